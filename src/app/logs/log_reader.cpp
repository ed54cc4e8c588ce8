// Loading the recovery log: the head and the mode, the medium check, the
// scan target and volume parameters, then the result tree and the tables,
// so that listing and saving work as they did after the scan. The loader
// reads the medium only to check that it holds the logged volume.

#include "app/logs/log_encoding.h"
#include "app/logs/log_format.h"
#include "app/logs/log_medium.h"
#include "app/logs/log_records.h"
#include "app/logs/log_volume_check.h"
#include "app/logs/recovery_log.h"

#include "platform/page.h"
#include "platform/progress.h"
#include "app/session.h"
#include "drives/device_discovery.h"
#include "recovery/basic_scan.h"

namespace stelvoran {

namespace {

// Sector numbers whose byte offsets do not fit in 64 bits cannot be read;
// a log that holds one is damaged.
constexpr std::uint64_t kMaxLogSector = UINT64_MAX >> 9;

// Marks the result stores as being filled from a log for as long as it lives.
class LoadingLogFlag {
public:
    explicit LoadingLogFlag(ResultStores& stores)
        : m_stores(stores)
    {
        m_stores.loadingLog = true;
    }
    ~LoadingLogFlag() { m_stores.loadingLog = false; }
    LoadingLogFlag(const LoadingLogFlag&) = delete;
    LoadingLogFlag& operator=(const LoadingLogFlag&) = delete;

private:
    ResultStores& m_stores;
};

std::size_t LeadingTabs(const std::string& line)
{
    std::size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t')
        ++tabs;
    return tabs;
}

// The fields of rows 7 to 16, read before any of them is applied.
struct LoggedTarget {
    std::uint16_t driveIndex { 0 };
    std::uint32_t partitionNumber { 0 };
    FsKind fileSystem { FsKind::None };
    std::string modeName;
    std::uint64_t startSector { 0 };
    std::uint64_t endSector { 0 };
    std::uint64_t rangeStart { 0 };
    std::uint64_t rangeEnd { 0 };
    VolumeParams decoded;
    VolumeParams scan;
};

// A file-system text the log holds: one no scan reads is Unknown, as it
// matches none of the scans' file systems.
bool ReadFsKind(LogReader& reader, FsKind& kind)
{
    std::string text;
    if (!reader.Text(text))
        return false;
    kind = FsKindOrUnknown(text);
    return true;
}

bool ReadLoggedTarget(LogReader& reader, LoggedTarget& logged)
{
    bool ok = reader.Word(logged.driveIndex) && reader.Dword(logged.partitionNumber)
        && ReadFsKind(reader, logged.fileSystem) && reader.Text(logged.modeName) && reader.Qword(logged.startSector)
        && reader.Qword(logged.endSector) && reader.Qword(logged.rangeStart) && reader.Qword(logged.rangeEnd)
        && ReadVolumeNumbers(reader, logged.decoded) && ReadVolumeNumbers(reader, logged.scan)
        && ReadFsKind(reader, logged.scan.fileSystem);
    if (ok && logged.scan.fileSystem == FsKind::ExFat) {
        ok = reader.Qword(logged.scan.fatSector) && logged.scan.fatSector <= kMaxLogSector
            && reader.Dword(logged.decoded.volumeSerial);
        // A boot sector that did not decode at scan time left the decoded
        // numbers all zero; they stay so.
        if (logged.decoded != VolumeParams {}) {
            logged.decoded.fatSector = logged.scan.fatSector;
            logged.decoded.fileSystem = logged.scan.fileSystem;
        }
    }
    return ok && logged.startSector <= kMaxLogSector && logged.endSector <= kMaxLogSector
        && logged.rangeStart <= kMaxLogSector && logged.rangeEnd <= kMaxLogSector;
}

// The tree section: "Root" from the first line, then one folder per line
// placed by its depth relative to the folder before it, up to the line that
// ends the tree. False when the file ends or breaks off first.
bool LoadTree(ResultStores& stores, Page& page, LogReader& reader, bool deep, std::uint64_t folderCount)
{
    TreeModel& tree = stores.resultTree;
    std::string line;
    if (!reader.Line(line))
        return false;
    TreeHandle root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
    LogFolderRecord record;
    if (line != "\t" && !ReadFolderRecord(reader, record, deep))
        return false;
    const std::size_t baseDepth = LeadingTabs(line);

    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, 0, folderCount, 1);
    TreeHandle previous = root;
    std::int64_t previousDepth = 0;
    std::uint64_t added = 0;
    for (;;) {
        // A file that ends before the closing line was cut short.
        if (!reader.Line(line))
            return false;
        if (line == kLogTerminator)
            return true;
        if (line.empty())
            continue;
        const std::int64_t depth = static_cast<std::int64_t>(LeadingTabs(line)) - static_cast<std::int64_t>(baseDepth);
        TreeHandle parent = previous;
        std::int64_t parentDepth = previousDepth;
        if (depth <= previousDepth) {
            // A sibling of the previous folder (one level up) or of one of
            // its ancestors. The climb ends at the top, so a depth far below
            // the first line's costs no more than the tree is deep.
            for (std::int64_t levels = previousDepth - depth + 1; levels > 0 && parent != kNoItem; --levels) {
                parent = tree.Parent(parent);
                --parentDepth;
            }
        }
        if (!ReadFolderRecord(reader, record, deep))
            return false;
        TreeHandle item = AddFolderNode(stores, parent, record.name, record.self, record.parent, record.date,
            record.time, record.deleted, record.cluster0Start);
        if (item == kNoItem)
            return false;
        // Without a parent the folder went under a top-level "Root".
        previousDepth = parent == kNoItem ? 1 : parentDepth + 1;
        previous = item;
        if (++added == 1)
            tree.SetExpanded(root, true);
        StepProgress(bar, 0, folderCount, added);
    }
}

// The optional record after the tables: what the scan could not read. Its
// absence (a scan that read everything, or a log from before the record
// existed) leaves no damage; bytes after the tables that do not open with
// the record's tag are left alone, as a reader that predates the record
// leaves them. A record that begins but breaks off is a damaged file.
bool ReadLoggedDamage(LogReader& reader, ReadDamage& damage)
{
    damage.Clear();
    std::string tag;
    if (reader.Remaining() == 0 || !reader.Text(tag) || tag != kLogReadDamageTag)
        return true;
    std::uint64_t unreadable = 0;
    std::uint64_t first = 0;
    std::uint64_t endedAt = 0;
    std::uint64_t plannedEnd = 0;
    if (!reader.Qword(unreadable) || !reader.Qword(first) || !reader.Qword(endedAt) || !reader.Qword(plannedEnd))
        return false;
    if (unreadable > 0)
        damage.AddUnreadable(first, unreadable);
    // All ones: the medium did not end early. An end at or past the planned
    // end says nothing and is dropped, as NoteEnded drops it.
    if (endedAt != UINT64_MAX)
        damage.NoteEnded(endedAt, plannedEnd);
    return true;
}

LogLoadResult LoadFromReader(Session& session, Page& page, LogReader& reader, LogMode pageMode)
{
    ScanTarget& target = session.target;
    DriveState& drives = session.drives;
    const SelectionKind previousKind = target.selectionKind;
    // The medium is checked against the devices of the drive tree.
    if (drives.physicalDrives == kNoItem || !drives.tree.Exists(drives.physicalDrives))
        RefreshDriveTree(session, page);
    target.selectionKind = previousKind;
    page.SetText(TextRole::Counter, "0 Folders, 0 Files");

    auto fail = [&](std::string_view message, LogLoadResult result) {
        target.selectionKind = previousKind;
        page.SetText(TextRole::Status, "");
        if (!message.empty())
            page.ShowMessage(message);
        return result;
    };
    auto invalid = [&] { return fail(kLogInvalidMessage, LogLoadResult::Invalid); };

    std::string kind;
    std::string magic;
    if (!reader.Text(kind))
        return invalid();
    // A kind the log names that no selection has matches none of them.
    target.selectionKind = ParseSelectionKind(kind).value_or(SelectionKind::None);
    if (!reader.Text(magic))
        return invalid();
    if (magic != kLogMagic)
        return fail(kLogInvalidSelectDriveMessage, LogLoadResult::Invalid);

    std::string model;
    std::uint32_t mode = 0;
    if (!reader.Text(model) || !reader.Dword(mode))
        return invalid();
    if (mode != static_cast<std::uint32_t>(LogMode::Basic) && mode != static_cast<std::uint32_t>(LogMode::Deep))
        return fail(kLogMediaMovedMessage, LogLoadResult::Invalid);
    if (mode != static_cast<std::uint32_t>(pageMode)) {
        const bool toDeep = pageMode == LogMode::Basic;
        bool yes = page.AskYesNo(toDeep ? kLogSwitchToDeepQuestion : kLogSwitchToBasicQuestion, "Message",
            MessageIcon::Question);
        target.selectionKind = previousKind;
        if (!yes)
            return LogLoadResult::Declined;
        return toDeep ? LogLoadResult::SwitchToDeep : LogLoadResult::SwitchToBasic;
    }
    const bool deep = pageMode == LogMode::Deep;

    // Row 6: the medium. The tag says which fields follow; anything else
    // leaves no device to read from and is a damaged file.
    std::string tag;
    if (!reader.Text(tag))
        return invalid();
    MediumCheck check;
    std::string loggedDrivePath;
    if (tag == kLogPhysicalTag) {
        std::string identity;
        if (!reader.Text(identity))
            return invalid();
        check = CheckLoggedDisk(session, page, identity);
        if (check.Usable()) {
            std::uint16_t loggedNumber = 0;
            if (!reader.Word(loggedNumber))
                return invalid();
        }
    } else if (tag == kLogLogicalTag) {
        std::uint64_t sectors = 0;
        if (!reader.Text(loggedDrivePath) || !reader.Qword(sectors))
            return invalid();
        check = CheckLoggedDrive(session, page, loggedDrivePath, sectors);
    } else {
        return invalid();
    }
    if (check.outcome == MediumCheck::Outcome::Declined)
        return fail({}, LogLoadResult::Declined);
    if (check.outcome == MediumCheck::Outcome::Missing)
        return fail(kLogMediaMovedMessage, LogLoadResult::MediaMissing);

    LoggedTarget logged;
    if (!ReadLoggedTarget(reader, logged))
        return invalid();
    // A disk or drive matched by its size and number or letter may still be
    // another medium: its volume must read as the log recorded it.
    const LoggedVolume volume { tag == kLogPhysicalTag ? DeviceCatalog::DiskPath(check.diskNumber) : check.drivePath,
        logged.fileSystem, logged.startSector, logged.endSector, logged.decoded, logged.scan };
    if (!LoggedBootMatches(session, volume))
        return fail(kLogMediaMovedMessage, LogLoadResult::MediaMissing);
    if (tag == kLogPhysicalTag) {
        target.devicePath = DeviceCatalog::DiskPath(check.diskNumber);
        drives.currentDiskIndex = check.diskNumber;
        LoadDiskFigures(session, check.diskNumber, drives.physicalDrives);
    } else {
        drives.currentLogicalDrivePath = loggedDrivePath;
        target.devicePath = check.drivePath;
    }
    target.driveIndex = logged.driveIndex;
    target.partitionNumber = static_cast<std::int32_t>(logged.partitionNumber);
    target.fileSystem = logged.fileSystem;
    target.modeName = logged.modeName;
    target.startSector = logged.startSector;
    target.endSector = logged.endSector;
    target.rangeStart = logged.rangeStart;
    target.rangeEnd = logged.rangeEnd;
    target.endByte = logged.rangeEnd << 9;
    session.decodedParams = logged.decoded;
    session.scanParams = logged.scan;

    // The results view: the stores are filled from the file alone.
    ResultStores& results = session.results;
    ClearResults(results);
    session.resultsFound = false;
    LoadingLogFlag loading(results);
    if (deep && target.fileSystem != FsKind::Ntfs) {
        std::uint64_t volumes = 0;
        if (!reader.Qword(volumes) || !ReadTableRows(reader, results.volumeTable, volumes, results.volumeTable.ColumnCount()))
            return invalid();
    }
    page.SetText(TextRole::Status, kLogLoadWaitText);
    std::uint64_t folderCount = 0;
    if (!reader.Qword(folderCount) || !LoadTree(results, page, reader, deep, folderCount))
        return invalid();

    if (session.scanParams.fileSystem == FsKind::Ntfs) {
        std::uint64_t records = 0;
        std::uint32_t reserved = 0;
        if (!reader.Qword(records) || !ReadTableRows(reader, results.mftRecordTable, records, results.mftRecordTable.ColumnCount())
            || !reader.Dword(reserved))
            return invalid();
        if (deep) {
            std::uint32_t partitions = 0;
            if (!reader.Dword(partitions)
                || !ReadTableRows(reader, results.diskPartitionTable, partitions, results.diskPartitionTable.ColumnCount()))
                return invalid();
        }
    }

    ReadDamage damage;
    if (!ReadLoggedDamage(reader, damage))
        return invalid();

    if (!LoggedFoldersMatch(session, volume, deep)) {
        ClearResults(results);
        return fail(kLogMediaMovedMessage, LogLoadResult::MediaMissing);
    }

    drives.startedWithLog = true;
    session.readDamage = damage;
    page.SetText(TextRole::Status, "");
    page.ShowMessage(kLogLoadedMessage);
    // The results are as incomplete as they were after the scan: say so again.
    ReportReadDamage(session, page);
    return LogLoadResult::Loaded;
}

}

LogLoadResult LoadRecoveryLog(Session& session, Page& page, const std::string& path, LogMode pageMode)
{
    auto reader = LogReader::OpenFile(path);
    if (!reader)
        return LogLoadResult::NotOpened;
    return LoadFromReader(session, page, *reader, pageMode);
}

LogLoadResult LoadRecoveryLogBytes(Session& session, Page& page, std::span<const std::uint8_t> bytes, LogMode pageMode)
{
    LogReader reader(bytes);
    return LoadFromReader(session, page, reader, pageMode);
}

int CheckStartupLog(const std::string& path, Page& page)
{
    auto reader = LogReader::OpenFile(path);
    if (!reader)
        return -1;
    std::string kind;
    std::string magic;
    std::string model;
    std::uint32_t mode = 0;
    bool ok = reader->Text(kind) && reader->Text(magic) && reader->Text(model) && reader->Dword(mode);
    if (!ok || magic != kLogMagic
        || (mode != static_cast<std::uint32_t>(LogMode::Basic) && mode != static_cast<std::uint32_t>(LogMode::Deep))) {
        page.ShowMessage(kLogInvalidMessage);
        return 0;
    }
    return static_cast<int>(mode);
}

}
