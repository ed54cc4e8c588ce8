#include "recovery/ntfs/ntfs_basic_scan.h"

#include "recovery/fat/boot_sector.h"
#include "recovery/folder_placement.h"
#include "formats/ntfs/ntfs_attributes.h"
#include "recovery/ntfs/ntfs_file_records.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "platform/found_counter.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

namespace stelvoran {

namespace {

// Records are read in chunks of up to this many sectors (64 KiB).
constexpr std::uint64_t kSweepChunkSectors = 128;
// The counter text is refreshed every this many records.
constexpr std::uint64_t kCounterInterval = 64;

// The tree item of folder `self`, or kNoItem when it is not placed yet.
TreeHandle FolderItem(ResultStores& stores, std::uint32_t self)
{
    if (self == kNtfsRootRecordNumber)
        return stores.resultTree.FirstRoot();
    if (stores.lastFolderItem != kNoItem && stores.lastFolderSelf == self)
        return stores.lastFolderItem;
    std::int64_t found = stores.folderItemMap.FindFirst(std::to_string(self));
    if (found < 0)
        return kNoItem;
    return static_cast<TreeHandle>(stores.folderItemMap.GetNumber(static_cast<std::size_t>(found), ItemMapCol::TreeItem));
}

// A file row: parent|sector|, the parent, and the name and creation time
// when they were decoded now. Returns the row.
std::size_t AddFileRow(ResultStores& stores, const NtfsFileName& name, std::uint64_t sector, bool decoded)
{
    std::size_t row = stores.mftRecordTable.AppendRow(std::to_string(name.parent) + "|" + std::to_string(sector) + "|");
    if (decoded && !name.name.empty()) {
        stores.mftRecordTable.SetCell(row, MftCol::Name, name.name);
        stores.mftRecordTable.SetCell(row, MftCol::Date, std::to_string(static_cast<std::int64_t>(name.creationTime)));
    }
    stores.mftRecordTable.SetCell(row, MftCol::Type, std::uint64_t { name.parent });
    return row;
}

// Places a directory record under its parent, or keeps it as a FolderTable
// row while the parent is not placed.
void HandleDirectory(ResultStores& stores, const NtfsFileName& name, std::uint64_t number, std::uint8_t flags)
{
    if (stores.folderNodes.Empty())
        AddNtfsMiscellaneous(stores);
    if (number == kNtfsRootRecordNumber || name.name == ".")
        return;
    // Record numbers above 32 bits cannot be parent references.
    if (number > 0xFFFFFFFFULL)
        return;
    const std::uint32_t deleted = flags == kRecordDirectory ? 1 : 0;
    TreeHandle parentItem = FolderItem(stores, name.parent);
    if (parentItem != kNoItem) {
        AddFolderNode(stores, parentItem, name.name, number, name.parent, name.creationTime, 0, deleted, 0);
        return;
    }
    ResultTable& table = stores.folderTable;
    std::size_t row = table.AppendRow(name.name);
    table.SetCell(row, FolderCol::Self, number);
    table.SetCell(row, FolderCol::Parent, std::uint64_t { name.parent });
    table.SetCell(row, FolderCol::Date, name.creationTime);
    table.SetCell(row, FolderCol::Type, "FOLDER");
    table.SetCell(row, FolderCol::Deleted, deleted ? "1" : "0");
}

void HandleRecord(ScanContext& session, std::span<std::uint8_t> record, std::uint64_t number, std::uint64_t sector)
{
    ApplyFixups(record);
    auto header = ReadRecordHeader(record);
    if (!header)
        return;
    const std::uint8_t flags = static_cast<std::uint8_t>(header->flags & 0xFF);
    const bool directory = flags == kRecordDirectory || flags == (kRecordDirectory | kRecordInUse);
    const bool file = flags == 0 || flags == kRecordInUse;
    if (!directory && !file)
        return;
    // An extension record's attributes belong to its base record.
    if (header->baseRecord != 0)
        return;
    ResultStores& stores = session.results;
    const bool decode = directory || session.decodeAllNames;
    // One walk of the record's attributes serves every question below.
    const AttributeWalk walk = WalkAttributes(record);
    if (HasAttributeList(walk) || (file && HasSeveralLinks(record, walk))) {
        // Names in extension records, or hard links: each link is a row of
        // its own, its name decoded now.
        NtfsFileView view = ReadNtfsFile(session, record, sector, number, true);
        std::vector<NtfsFileName> links = DistinctLinks(view.names);
        if (links.empty())
            return;
        if (directory) {
            HandleDirectory(stores, links.front(), number, flags);
            return;
        }
        for (const NtfsFileName& link : links)
            AddFileRow(stores, link, sector, true);
        return;
    }
    if (file) {
        // A file held whole in its own record is described now, while its
        // bytes are at hand: name, date, size and, for a live one, its state.
        // The folder listing then reads no record again except those of
        // deleted files, whose state needs the cluster bitmap. A name that
        // cannot be decoded leaves the row to the listing, as before.
        std::optional<NtfsFileName> name = FindAnyFileName(record, walk, true, true);
        if (!name)
            return;
        std::size_t row = AddFileRow(stores, *name, sector, true);
        if (!name->name.empty()) {
            stores.mftRecordTable.SetCell(row, MftCol::Size, NtfsFileSize(walk).value_or(0));
            if ((header->flags & kRecordInUse) != 0)
                stores.ntfsFileStates[sector] = FileState::Live;
        }
        return;
    }
    auto name = FindAnyFileName(record, walk, decode, !directory);
    if (!name)
        return;

    HandleDirectory(stores, *name, number, flags);
}

}

std::uint64_t SweepMftRecords(ScanContext& session, Page& page, const MftRunTable& runs, std::uint32_t recordSectors)
{
    const std::uint64_t total = MftRunSectors(runs);
    if (total == 0 || recordSectors == 0)
        return 0;
    page.SetText(TextRole::TotalSectors, "sectors scanned of total " + std::to_string(total));
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, 0, total, static_cast<std::int32_t>(recordSectors), kSectorSize);
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);

    std::vector<std::uint8_t> chunk;
    std::uint64_t chunkStart = 0; // device sector of chunk[0]
    std::vector<std::uint8_t> record(recordSectors * kSectorSize);
    std::vector<std::uint8_t> oneSector(kSectorSize);

    // Sectors past the device's end cannot hold records; a run that lies
    // there (a damaged or hostile run list can claim terabytes) is passed
    // over whole, so the work follows the device, not the claim.
    const std::uint64_t deviceSectors = device.ByteLength() / kSectorSize;
    // Room for a state per record the device can hold, so the map is not
    // rebuilt as it grows; capped, since a hostile run list decides `total`.
    constexpr std::uint64_t kMaxReservedStates = 1u << 20;
    const std::uint64_t recordsOnDevice = std::min(total, deviceSectors != 0 ? deviceSectors : total) / recordSectors;
    session.results.ntfsFileStates.reserve(static_cast<std::size_t>(std::min(recordsOnDevice, kMaxReservedStates)));
    std::size_t runIndex = 0;
    std::uint64_t runBase = 0; // MFT sector index where runs[runIndex] begins
    std::uint64_t counter = 0;
    FoundCounter found(page);
    for (std::uint64_t position = 0; position + recordSectors <= total; position += recordSectors) {
        if (page.StopRequested())
            break;
        ++counter;
        if (counter % kCounterInterval == 1) {
            page.SetText(TextRole::CurrentSector, std::to_string(counter));
            ShowNtfsFound(found, session.results);
        }
        StepProgress(bar, 0, total, position);
        if (!device.IsValid())
            break;
        while (runIndex < runs.size() && position >= runBase + runs[runIndex].lengthSectors) {
            runBase += runs[runIndex].lengthSectors;
            ++runIndex;
        }
        if (runIndex >= runs.size())
            break;
        const MftRun& run = runs[runIndex];
        if (run.sparse || (deviceSectors != 0 && run.startSector + (position - runBase) >= deviceSectors)) {
            // Skip to the last record that starts in this run; the loop's
            // step then leaves it. Record numbers keep counting.
            const std::uint64_t runEnd = runBase + run.lengthSectors;
            const std::uint64_t records = (runEnd - position - 1) / recordSectors;
            position += records * recordSectors;
            counter += records;
            continue;
        }
        const std::uint64_t number = counter - 1;
        const std::uint64_t inRun = position - runBase;
        const std::uint64_t sector = run.startSector + inRun;
        bool read = true;
        if (inRun + recordSectors <= run.lengthSectors) {
            // The whole record lies in this run: serve it from the chunk.
            if (chunk.empty() || sector < chunkStart || sector + recordSectors > chunkStart + chunk.size() / kSectorSize) {
                std::uint64_t sectors = std::min(kSweepChunkSectors, run.lengthSectors - inRun);
                sectors = std::max<std::uint64_t>(sectors, recordSectors);
                chunk.assign(sectors * kSectorSize, 0);
                chunkStart = sector;
                if (!device.ReadAt(sector, chunk)) {
                    // Fall back to reading this record alone, so one bad
                    // sector costs only its own record.
                    chunk.clear();
                    read = device.ReadAt(sector, record);
                    if (!read)
                        session.readDamage.AddUnreadable(sector, recordSectors);
                }
            }
            if (!chunk.empty()) {
                std::size_t from = (sector - chunkStart) * kSectorSize;
                std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(from), record.size(), record.begin());
            }
        } else {
            // The record straddles runs (clusters smaller than records): read
            // it sector by sector.
            for (std::uint32_t s = 0; s < recordSectors && read; ++s) {
                auto at = MftSectorToDevice(runs, position + s);
                read = at && device.ReadAt(*at, oneSector);
                if (at && !read)
                    session.readDamage.AddUnreadable(*at, 1);
                if (read)
                    std::copy(oneSector.begin(), oneSector.end(), record.begin() + s * kSectorSize);
            }
        }
        if (!read || !HasFileSignature(record))
            continue;
        HandleRecord(session, record, number, sector);
    }
    page.SetText(TextRole::CurrentSector, std::to_string(counter));
    ShowNtfsFound(found, session.results);
    if (session.results.resultTree.FirstRoot() != kNoItem)
        AddNtfsMiscellaneous(session.results);
    return counter;
}

void AddLostParentFolders(ResultStores& stores)
{
    std::unordered_set<std::uint64_t> known { 0, kNtfsRootRecordNumber };
    for (const FolderNode& node : stores.folderNodes)
        known.insert(node.self);
    ResultTable& folders = stores.folderTable;
    for (std::size_t row = 0; row < folders.RowCount(); ++row)
        known.insert(folders.GetNumber(row, FolderCol::Self));
    std::set<std::uint64_t> lost;
    const ResultTable& files = stores.mftRecordTable;
    for (std::size_t row = 0; row < files.RowCount(); ++row) {
        std::uint64_t parent = files.GetNumber(row, MftCol::Type);
        if (!known.count(parent))
            lost.insert(parent);
    }
    for (std::uint64_t parent : lost) {
        std::size_t row = folders.AppendRow("");
        folders.SetCell(row, FolderCol::Self, parent);
        folders.SetCell(row, FolderCol::Parent, std::uint64_t { kMiscellaneousSelf });
        folders.SetCell(row, FolderCol::Type, "FOLDER");
        folders.SetCell(row, FolderCol::Deleted, "0");
    }
}

void ShowNtfsFound(FoundCounter& counter, const ResultStores& stores)
{
    // The folder nodes hold the placed folders and, once there is one,
    // QZR_Miscellaneous, which no record gave.
    const std::uint64_t placed = stores.folderNodes.Empty() ? 0 : stores.folderNodes.Size() - 1;
    counter.Show({ { placed + stores.folderTable.RowCount(), "Folders" },
        { stores.mftRecordTable.RowCount(), "Files" } });
}

void AddNtfsMiscellaneous(ResultStores& stores)
{
    AddFolderNode(stores, stores.resultTree.FirstRoot(), kMiscellaneousName, kMiscellaneousSelf,
        kNtfsRootRecordNumber, 0, CurrentFatTime(), 0, 0);
}

void PlaceRemainingFolders(ScanContext& session, Page& page, bool deepPage)
{
    ResultStores& stores = session.results;
    ResultTable& table = stores.folderTable;
    TreeModel& tree = stores.resultTree;

    if (stores.mftRecordTable.RowCount() >= 2)
        session.resultsFound = true;
    ProgressBar& bar = page.Bar(BarRole::Main);
    if (!deepPage) {
        page.SetText(TextRole::CurrentSector, "");
        page.SetText(TextRole::Status, "Searching Lost Directories. Please wait...");
        SetProgressRange(bar, 0, 1, 1);
        page.SetText(TextRole::Status, "Storing Directory Information. Please wait...");
    }
    if (table.RowCount() >= 2)
        session.resultsFound = true;

    TreeHandle root = tree.FirstRoot();
    if (root == kNoItem) {
        ResetResultTree(stores);
        root = tree.FirstRoot();
    }
    if (stores.folderNodes.FindByName(kMiscellaneousName) == nullptr)
        AddNtfsMiscellaneous(stores);

    std::vector<FolderRow> rows = ReadFolderRows(table);

    // A parent is known when it is a row of the table or a folder the sweep
    // placed already (a folder read before its parent, whose parent then went
    // straight into the tree). Any other parent is lost.
    std::vector<std::uint64_t> known;
    known.reserve(rows.size() + stores.folderNodes.Size());
    for (const FolderRow& row : rows)
        known.push_back(row.self);
    for (const FolderNode& node : stores.folderNodes)
        known.push_back(node.self);
    std::sort(known.begin(), known.end());
    for (FolderRow& row : rows) {
        if (row.parent == kNtfsRootRecordNumber)
            continue;
        if (!std::binary_search(known.begin(), known.end(), row.parent))
            row.parent = kMiscellaneousSelf;
        if (row.parent == kMiscellaneousSelf && row.self == kMiscellaneousSelf)
            row.parent = kNtfsRootRecordNumber;
    }
    SortRowsByParent(rows);

    // Breadth-first from every folder in the tree, the root and
    // "QZR_Miscellaneous" included; each row is placed at most once.
    std::vector<std::pair<std::uint64_t, TreeHandle>> queue;
    queue.emplace_back(kNtfsRootRecordNumber, root);
    for (const FolderNode& node : stores.folderNodes)
        queue.emplace_back(node.self, node.item);
    SetProgressRange(bar, 0, rows.size(), 1);
    std::vector<std::size_t> placedRows = PlaceFolderRows(session, rows, queue, kNtfsRootRecordNumber,
        [&](std::size_t, std::size_t remaining, bool placed) {
            if (placed)
                StepProgress(bar, 0, rows.size(), rows.size() - remaining);
        });
    table.DeleteRows(placedRows);

    // Rows no expansion reached (a cycle of parent numbers) go under
    // "QZR_Miscellaneous".
    AttachTableFolders(stores, false);
    tree.SortChildren(root);
}

void RunNtfsBasicScan(ScanContext& session, Page& page)
{
    DecodeBootSector(session);
    session.scanParams = session.decodedParams;
    session.scanParams.fileSystem = FsKind::Ntfs;

    MftLayout layout = LoadMftRuns(session.reader, session.target.devicePath, session.scanParams);
    NtfsRecordPlaces& places = session.results.ntfsPlaces;
    places.Clear();
    places.mftRuns = layout.runs;
    places.recordSectors = layout.recordSectors;
    places.mftRunsLoaded = true;
    ResetResultTree(session.results);
    page.SetText(TextRole::Status, "Searching Folders...");
    SweepMftRecords(session, page, layout.runs, layout.recordSectors);
    AddLostParentFolders(session.results);
    PlaceRemainingFolders(session, page);
    page.SetText(TextRole::Status, "");
    // A run list that claims more than the device holds was searched only
    // where it lies on the device: say so, since records may be missing.
    const std::uint64_t deviceSectors = session.reader.OpenDevice(session.target.devicePath).ByteLength() / kSectorSize;
    const std::uint64_t claimed = MftRunSectors(layout.runs);
    if (deviceSectors != 0 && claimed > deviceSectors)
        page.SetText(TextRole::Status, "The MFT claims " + std::to_string(claimed) + " sectors, more than the "
            + std::to_string(deviceSectors) + " the device holds; only the records on the device were searched.");

    // Empty: only "Root", or "Root" and "QZR_Miscellaneous", and no file.
    const TreeModel& tree = session.results.resultTree;
    bool empty = !session.resultsFound && session.results.mftRecordTable.RowCount() == 0;
    if (empty) {
        std::size_t items = tree.ItemCount();
        empty = items <= 1
            || (items == 2 && tree.Text(tree.Children(tree.FirstRoot()).front()) == kMiscellaneousName);
    }
    if (empty)
        page.ShowNothingFound(false);
}

}
