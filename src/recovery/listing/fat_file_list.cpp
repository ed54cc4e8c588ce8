// The FAT side of the folder listing: naming subfolders from their parent's
// directory, and the file rows of a folder.

#include "recovery/fat/fat_entries.h"
#include "recovery/fat/fat_entry_check.h"
#include "recovery/fat/fat_file_state.h"
#include "recovery/saving/file_times.h"
#include "formats/fat/fat_table.h"
#include "recovery/listing/exfat_file_list.h"
#include "results/date_text.h"
#include "recovery/fat/fat_directory.h"
#include "results/file_types.h"
#include "recovery/listing/folder_listing.h"
#include "results/scan_context.h"

namespace stelvoran {

namespace {

// The "." and ".." entries: a first byte "." and a space as fourth byte.
bool IsDotEntry(Bytes entry)
{
    return entry[0] == '.' && entry[3] == ' ';
}


}

bool NameSubfolders(ScanContext& session, Bytes sector, std::uint64_t sectorNumber, const PrecedingSectorFetch& preceding,
    std::uint32_t folderSelf, TreeHandle folderItem)
{
    const bool fat32 = session.scanParams.fileSystem == FsKind::Fat32;
    const FatVolumeLimits limits = FatLimitsFor(session);
    TreeModel& tree = session.results.resultTree;
    for (std::size_t index = 0; index < kEntriesPerSector; ++index) {
        if (session.listingCancelled.load())
            return false;
        std::size_t offset = index * kDirEntrySize;
        if (!RangeFits(sector.size(), offset, kDirEntrySize))
            return false;
        Bytes entry = sector.subspan(offset, kDirEntrySize);
        if (entry[0] == 0)
            return false;
        std::uint8_t attributes = entry[11];
        if (IsDotEntry(entry) || attributes == kLongNameAttribute)
            continue;
        // Only folder entries name folders: a file whose first cluster was
        // taken over by a folder must not rename it.
        if ((attributes & kDirectoryAttribute) == 0 || !IsPlausibleShortEntry(entry, fat32, limits))
            continue;
        std::uint32_t cluster = EntryFirstCluster(entry, fat32);
        ShortName shortName = DecodeShortName(entry);
        std::string name = EntryDisplayName(sector, offset, sectorNumber, shortName, preceding);
        if (name.empty())
            continue;
        for (TreeHandle child : tree.Children(folderItem)) {
            FolderNode* node = tree.Folder(child);
            if (node && node->self == cluster && node->parent == folderSelf) {
                node->name = name;
                tree.SetText(child, name);
                if (shortName.deleted)
                    node->deleted = 1;
                break;
            }
        }
    }
    return true;
}

void ListFatFiles(ListingContext& context, std::uint32_t folderSelf, bool parentDeleted, int volume)
{
    ScanContext& session = context.session;
    const bool fat32 = session.scanParams.fileSystem == FsKind::Fat32;
    // In the fixed FAT16 root a 0 entry ends only its sector; in a chain it
    // ends the directory.
    const bool rootRegion = folderSelf == 0 && !fat32;
    const bool volumeColumn = context.deepPage && folderSelf == 0;
    const FatVolumeLimits limits = FatLimitsFor(session);
    const bool inRoot = folderSelf == 0 || (fat32 && folderSelf == session.scanParams.rootStart);

    // A deleted file is saved from its first cluster and the free clusters
    // after it; the FAT as it stands tells whether those are still its own.
    // Its type is marked when other files hold clusters in between.
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    FatTable table(session.scanParams, device, session.scanParams.firstFat);
    const std::uint64_t clusterBytes = session.scanParams.ClusterBytes();
    struct DeletedCheck {
        FileState state { FileState::Live };
        bool incompleteNote { false };
    };
    auto checkEntry = [&](Bytes entry, bool deleted) {
        DeletedCheck check;
        const std::uint64_t size = ReadU32(entry, 28).value_or(0);
        const std::uint32_t first = EntryFirstCluster(entry, fat32);
        // An entry whose first cluster the FAT calls free is no longer a file
        // of the volume (a quick format emptied the FAT, or a Deep search
        // found a lost volume's directory): it is judged as a deleted one.
        if (!deleted && (size == 0 || !table.IsFree(first)))
            return check;
        if (!device.IsValid() || clusterBytes == 0 || size == 0) {
            check.state = DeletedFatFileState(table, first, size, clusterBytes, limits.lastCluster);
            return check;
        }
        const std::uint64_t count = (size + clusterBytes - 1) / clusterBytes;
        FatClusterPlan plan = PlanUnchainedClusters(table, first, count, limits.lastCluster);
        check.state = DeletedFatFileState(table, plan, first, size, limits.lastCluster);
        check.incompleteNote = deleted && size > clusterBytes && plan.guess;
        return check;
    };

    FatTimeConverter times;
    const DirectorySectorVisitor visitor = [&](Bytes sector, std::uint64_t sectorNumber, const PrecedingSectorFetch& preceding) {
        for (std::size_t index = 0; index < kEntriesPerSector; ++index) {
            if (session.listingCancelled.load())
                return false;
            std::size_t offset = index * kDirEntrySize;
            Bytes entry = sector.subspan(offset, kDirEntrySize);
            if (entry[0] == 0)
                return rootRegion;
            std::uint8_t attributes = entry[11];
            if (IsDotEntry(entry) || attributes == kLongNameAttribute || (attributes & kDirectoryAttribute) != 0)
                continue;
            // The volume label is not a file; an entry that other label-like
            // bits mark, or one in a subfolder, still names one.
            if (IsVolumeLabelEntry(entry, inRoot) || !IsPlausibleShortEntry(entry, fat32, limits))
                continue;
            ShortName shortName = DecodeShortName(entry);
            std::string name = EntryDisplayName(sector, offset, sectorNumber, shortName, preceding);
            if (name.empty())
                continue;
            std::vector<std::string> cells(ListCol::FileSys + 1);
            cells[ListCol::Name] = name;
            cells[ListCol::Type] = FileTypeDescription(ExtensionOf(name));
            const DeletedCheck check = checkEntry(entry, shortName.deleted || parentDeleted);
            if (check.incompleteNote)
                cells[ListCol::Type] += kExfatIncompleteNote;
            cells[ListCol::Size] = std::to_string(ReadU32(entry, 28).value_or(0));
            cells[ListCol::Date] = FormatFatDate(ReadU16(entry, 24).value_or(0));
            cells[ListCol::Time] = FormatFatTime(ReadU16(entry, 22).value_or(0));
            cells[ListCol::Debug1] = std::to_string(EntryFirstCluster(entry, fat32));
            cells[ListCol::Sfn] = shortName.text;
            if (shortName.deleted || parentDeleted)
                cells[ListCol::Debug2] = kFatDeletedRowMark;
            if (volumeColumn)
                cells[ListCol::FileSys] = std::to_string(volume);
            context.list.AddRow(std::move(cells), times.EntryTimes(entry), check.state);
            ++context.files;
            context.ShowCounters();
        }
        return true;
    };
    VisitFatDirectory(session, folderSelf, visitor, context.damage ? *context.damage : session.readDamage);
    context.ShowCounters();
}

}
