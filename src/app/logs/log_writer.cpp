// Writing the recovery log: the scan target and medium, both sets of volume
// parameters, the tables of a Deep FAT scan, the result tree in pre-order
// with a record per folder, and the NTFS file records.

#include "app/logs/log_encoding.h"
#include "app/logs/log_format.h"
#include "app/logs/log_records.h"
#include "app/logs/recovery_log.h"

#include "platform/page.h"
#include "app/session.h"

#include <sys/stat.h>

namespace stelvoran {

namespace {

// True when the target is read through a logical drive's own path ("\\.\X:").
bool IsDrivePath(const std::string& path)
{
    return path.size() == 6 && path.starts_with("\\\\.\\") && path[5] == ':';
}

// True when `path` names the file or device of an attached disk or drive,
// or any block device: the log must never be written over a source.
bool IsSourcePath(const Session& session, const std::string& path)
{
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return false; // a new file
    if (S_ISBLK(target.st_mode))
        return true;
    auto same = [&](const std::string& file) {
        struct stat source {};
        return !file.empty() && ::stat(file.c_str(), &source) == 0 && source.st_dev == target.st_dev
            && source.st_ino == target.st_ino;
    };
    for (const auto& disk : session.catalog.Disks()) {
        if (same(disk.file))
            return true;
    }
    for (const auto& drive : session.catalog.Drives()) {
        if (same(drive.file))
            return true;
    }
    return false;
}

// A tree line holds the item's depth in leading tabs; the name itself is in
// the record. Tabs and line ends inside the text would change the depth or
// split the line, so they become blanks; a depth-0 text that would read as
// an empty line or as the end of the tree gets a blank added.
std::string TreeLine(int depth, const std::string& text)
{
    std::string clean = text;
    for (char& c : clean) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    if (depth == 0 && (clean.empty() || clean == kLogTerminator))
        clean += ' ';
    return std::string(static_cast<std::size_t>(depth), '\t') + clean;
}

void WriteHead(LogWriter& writer, const Session& session, LogMode mode)
{
    const ScanTarget& target = session.target;
    const DriveState& drives = session.drives;
    writer.Text(SelectionKindText(target.selectionKind));
    writer.Text(kLogMagic);
    writer.Text(drives.figures.model);
    writer.Dword(static_cast<std::uint32_t>(mode));

    const bool deep = mode == LogMode::Deep;
    const bool driveKind = target.selectionKind == SelectionKind::Logical
        || (deep && target.selectionKind == SelectionKind::Recognised);
    if (driveKind && IsDrivePath(target.devicePath)) {
        // The path the scan read: the drive that the log is checked against.
        writer.Text(kLogLogicalTag);
        writer.Text(target.devicePath);
        writer.Qword(target.rangeEnd);
    } else {
        writer.Text(kLogPhysicalTag);
        writer.Text(drives.currentIdentity);
        writer.Word(static_cast<std::uint16_t>(drives.currentDiskIndex));
    }

    writer.Word(target.driveIndex);
    writer.Dword(static_cast<std::uint32_t>(target.partitionNumber));
    writer.Text(FsKindText(target.fileSystem));
    writer.Text(target.modeName);
    writer.Qword(target.startSector);
    writer.Qword(target.endSector);
    writer.Qword(target.rangeStart);
    writer.Qword(target.rangeEnd);
    WriteVolumeNumbers(writer, session.decodedParams);
    WriteVolumeNumbers(writer, session.scanParams);
    writer.Text(FsKindText(session.scanParams.fileSystem));
    // exFAT logs (which no older reader knew) add the FAT's 64-bit position
    // and the volume serial of the boot sector, which tells a card formatted
    // since with the same geometry from the one scanned.
    if (session.scanParams.fileSystem == FsKind::ExFat) {
        writer.Qword(session.scanParams.fatSector);
        writer.Dword(session.decodedParams.volumeSerial);
    }

    if (deep && target.fileSystem != FsKind::Ntfs) {
        const ResultTable& volumes = session.results.volumeTable;
        writer.Qword(volumes.RowCount());
        WriteTableRows(writer, volumes);
    }
    writer.Qword(session.results.folderCount);
}

void WriteTree(LogWriter& writer, const Session& session, bool deep)
{
    const TreeModel& tree = session.results.resultTree;
    const LogFolderRecord rootRecord { std::string(kLogRootRecordName) };
    auto order = tree.PreOrder();
    if (order.empty()) {
        // A tree never shown still loads as an empty "Root".
        writer.Line(kRootName);
        WriteFolderRecord(writer, rootRecord, deep);
        return;
    }
    bool first = true;
    for (const auto& [item, depth] : order) {
        writer.Line(TreeLine(depth, tree.Text(item)));
        const FolderNode* node = first ? nullptr : tree.Folder(item);
        if (first) {
            WriteFolderRecord(writer, rootRecord, deep);
        } else if (node) {
            WriteFolderRecord(writer,
                { node->name, node->self, node->parent, node->date, node->time, node->deleted, node->cluster0Start },
                deep);
        } else {
            // An item without a folder (a second "Root" included) still gets
            // a record, as the reader reads one after every line.
            WriteFolderRecord(writer, {}, deep);
        }
        first = false;
        if (writer.Failed())
            return;
    }
}

void WriteTail(LogWriter& writer, const Session& session, bool deep)
{
    writer.Line(kLogTerminator);
    if (session.scanParams.fileSystem != FsKind::Ntfs)
        return;
    const ResultStores& results = session.results;
    writer.Qword(results.mftRecordTable.RowCount());
    WriteTableRows(writer, results.mftRecordTable);
    writer.Dword(0);
    if (deep) {
        writer.Dword(static_cast<std::uint32_t>(results.diskPartitionTable.RowCount()));
        WriteTableRows(writer, results.diskPartitionTable);
    }
}

// After everything else, so that a reader that knows nothing of it has
// read all it needs before: the sectors the scan could not read, and where
// the medium ended when it ended early (all ones when it did not).
void WriteReadDamage(LogWriter& writer, const ReadDamage& damage)
{
    if (!damage.Any())
        return;
    writer.Text(kLogReadDamageTag);
    writer.Qword(damage.unreadableSectors);
    writer.Qword(damage.firstUnreadable);
    writer.Qword(damage.endedAt.value_or(UINT64_MAX));
    writer.Qword(damage.plannedEnd);
}

}

bool SaveRecoveryLog(Session& session, Page& page, const std::string& path, LogMode mode)
{
    if (IsSourcePath(session, path)) {
        page.ShowMessage(kLogOverSourceMessage);
        return false;
    }
    LogWriter writer;
    if (!writer.Open(path)) {
        page.ShowMessage(writer.ErrorText());
        return false;
    }
    page.SetText(TextRole::Status, kLogSaveWaitText);
    const bool deep = mode == LogMode::Deep;
    WriteHead(writer, session, mode);
    WriteTree(writer, session, deep);
    WriteTail(writer, session, deep);
    WriteReadDamage(writer, session.readDamage);
    bool ok = writer.Close();
    page.SetText(TextRole::Status, "");
    if (!ok) {
        // The partial file stays; the error says why it is incomplete.
        page.ShowMessage(writer.ErrorText());
        return false;
    }
    page.ShowMessage(kLogSavedMessage);
    return true;
}

}
