#include "recovery/fat/fat_basic_scan.h"

#include "recovery/fat/fat_chain.h"
#include "recovery/fat/fat_entries.h"
#include "recovery/fat/fat_folder_loops.h"
#include "recovery/folder_placement.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"
#include "io/byte_reader.h"
#include "io/sector_reader.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace stelvoran {

namespace {

bool IsFat32(const ScanContext& session)
{
    return session.scanParams.fileSystem == FsKind::Fat32;
}

// Phase 3: gives top-level folder rows the names and deleted flags of their
// root-directory entries. `topLevel` maps a self cluster to its first
// top-level row.
// `preceding` gives the root's sector before `firstSector`, where a long name
// may begin.
void NameFromRootSector(ScanContext& session, Bytes buffer, std::uint64_t firstSector, const PrecedingSectorFetch& preceding,
    const std::unordered_map<std::uint64_t, std::size_t>& topLevel)
{
    ResultTable& table = session.results.folderTable;
    const bool fat32 = IsFat32(session);
    const std::size_t sectors = buffer.size() / kSectorSize;
    for (std::size_t s = 0; s < sectors; ++s) {
        for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
            const std::size_t offset = s * kSectorSize + e * kDirEntrySize;
            Bytes entry = buffer.subspan(offset, kDirEntrySize);
            if (entry[0] == 0x00)
                break; // the rest of this sector is unused
            if ((entry[0] == '.' && entry[3] == ' ') || entry[11] == kLongNameAttribute)
                continue;
            if (entry[8] != ' ')
                session.resultsFound = true;
            ShortName shortName = DecodeShortName(entry);
            std::string name = EntryDisplayName(buffer, offset, firstSector, shortName, preceding);
            if (name.empty())
                continue;
            session.resultsFound = true;
            auto found = topLevel.find(EntryFirstCluster(entry, fat32));
            if (found == topLevel.end())
                continue;
            table.SetCell(found->second, FolderCol::Name, name);
            if (shortName.deleted)
                table.SetCell(found->second, FolderCol::Deleted, "1");
        }
    }
}

// Phase 3 over the whole root directory. False when a FAT16 root sector
// cannot be read.
bool NameTopLevelFolders(ScanContext& session)
{
    ResultTable& table = session.results.folderTable;
    const VolumeParams& params = session.scanParams;
    const std::string& device = session.target.devicePath;

    // Rows with parent 0 come first in the parent-sorted table. The
    // placeholder row is not a folder of the volume and keeps its name.
    std::unordered_map<std::uint64_t, std::size_t> topLevel;
    for (std::size_t row = 0; row < table.RowCount() && table.GetNumber(row, FolderCol::Parent) == 0; ++row) {
        std::uint64_t self = table.GetNumber(row, FolderCol::Self);
        if (self != kMiscellaneousSelf)
            topLevel.emplace(self, row);
    }

    std::vector<std::uint8_t> buffer(kSectorSize);
    if (!IsFat32(session)) {
        // The fixed root is one run of sectors: a long name goes on in the
        // physically preceding one, never before the root's start.
        const PrecedingSectorFetch preceding = [&](std::uint64_t number, std::span<std::uint8_t> into, std::uint64_t& before) {
            if (number <= params.rootStart || !session.reader.ReadSectors(device, number - 1, into))
                return false;
            before = number - 1;
            return true;
        };
        for (std::uint32_t k = 0; k < params.rootSectors; ++k) {
            const std::uint64_t sector = static_cast<std::uint64_t>(params.rootStart) + k;
            if (!session.reader.ReadSectors(device, sector, buffer)) {
                session.readDamage.AddUnreadable(sector, 1);
                return false;
            }
            NameFromRootSector(session, buffer, sector, preceding, topLevel);
        }
        return true;
    }
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxFatSectorsPerCluster)
        return true;
    buffer.resize(params.ClusterBytes());
    // The root's clusters need not be adjacent: a long name that begins in
    // one goes on from the last sector of the cluster before it in the chain.
    std::vector<std::uint8_t> previousTail(kSectorSize);
    std::uint64_t previousTailNumber = 0;
    std::uint64_t currentStart = 0;
    bool havePrevious = false;
    const PrecedingSectorFetch preceding = [&](std::uint64_t number, std::span<std::uint8_t> into, std::uint64_t& before) {
        if (!havePrevious || number != currentStart || into.size() != previousTail.size())
            return false;
        std::copy(previousTail.begin(), previousTail.end(), into.begin());
        before = previousTailNumber;
        return true;
    };
    for (std::uint32_t cluster : FollowFatChain(session, params.rootStart)) {
        const std::uint64_t sector = params.ClusterSector(cluster);
        // A sector that cannot be read arrives as zeros and ends nothing.
        if (!session.reader.ReadSectors(device, sector, buffer))
            session.readDamage.AddUnreadable(sector, params.sectorsPerCluster);
        currentStart = sector;
        NameFromRootSector(session, buffer, sector, preceding, topLevel);
        std::copy(buffer.end() - kSectorSize, buffer.end(), previousTail.begin());
        previousTailNumber = sector + params.sectorsPerCluster - 1;
        havePrevious = true;
    }
    return true;
}

}

void LinkFolderRows(ScanContext& session, Page& page, bool resetTree)
{
    ResultTable& table = session.results.folderTable;
    table.SortByColumn(FolderCol::Self, true, true);

    const std::size_t rows = table.RowCount();
    std::vector<std::uint64_t> selfs(rows);
    for (std::size_t row = 0; row < rows; ++row)
        selfs[row] = table.GetNumber(row, FolderCol::Self);
    // The sort compares signed 32-bit values, which every real cluster number
    // and the placeholder's fit; sort the copy anyway so the search below
    // cannot be misled by a malformed cell.
    std::vector<std::uint64_t> sortedSelfs = selfs;
    std::sort(sortedSelfs.begin(), sortedSelfs.end());

    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, 0, rows, 1);
    for (std::size_t row = 0; row < rows; ++row) {
        StepProgress(bar, 0, rows, row);
        std::uint64_t parent = table.GetNumber(row, FolderCol::Parent);
        if (parent == 0)
            continue;
        if (!std::binary_search(sortedSelfs.begin(), sortedSelfs.end(), parent))
            table.SetCell(row, FolderCol::Parent, std::uint64_t { kMiscellaneousSelf });
    }
    CutFolderLoops(session);
    table.SortByColumn(FolderCol::Parent, true, true);

    // A fresh tree: the folders are placed again from the table.
    if (resetTree)
        ResetResultTree(session.results);
}

bool BuildFolderTree(ScanContext& session, Page& page, bool deep)
{
    ResultStores& stores = session.results;
    ResultTable& table = stores.folderTable;
    TreeModel& tree = stores.resultTree;

    if (table.RowCount() > 1)
        session.resultsFound = true;
    if (!NameTopLevelFolders(session))
        return false;

    TreeHandle root = tree.FirstRoot();
    if (root == kNoItem) {
        root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
        tree.SetExpanded(root, true);
    }

    // Work on a copy of the rows; placed rows leave the table in one pass at
    // the end, so placing n folders costs n binary searches, not n erasures.
    std::vector<FolderRow> rows = ReadFolderRows(table);
    // The table is sorted by parent; order the copy by the same key (it
    // already is, unless a cell was malformed) so a binary search finds runs.
    SortRowsByParent(rows);

    // Step 1: the top-level rows, which stay in the table.
    std::vector<std::pair<std::uint64_t, TreeHandle>> queue;
    std::size_t index = 0;
    for (; index < rows.size() && rows[index].parent == 0; ++index) {
        const FolderRow& row = rows[index];
        const std::size_t before = stores.folderCount;
        TreeHandle item = AddFolderNode(stores, root, row.name, row.self, 0, row.date, row.time, row.deleted,
            deep ? row.cluster0Start : 0);
        if (index >= 2)
            session.resultsFound = true;
        if (item != kNoItem && stores.folderCount > before)
            queue.emplace_back(row.self, item);
    }

    // Step 2: breadth-first, each folder takes the rows whose parent is its
    // self cluster. Each row is placed at most once, so this ends.
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, 1, rows.size(), 1);
    std::vector<std::size_t> placedRows = PlaceFolderRows(session, rows, queue, std::nullopt,
        [&](std::size_t queueIndex, std::size_t, bool placed) {
            if (!placed)
                StepProgress(bar, 1, rows.size(), queueIndex + 1);
        });
    table.DeleteRows(placedRows);

    // Step 3: whatever no expansion reached goes under "QZR_Miscellaneous".
    AttachTableFolders(stores, deep);
    tree.SortChildren(root);
    return true;
}

}
