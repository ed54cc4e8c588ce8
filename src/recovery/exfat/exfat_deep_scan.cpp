#include "recovery/exfat/exfat_deep_scan.h"

#include "recovery/fat/boot_sector.h"
#include "formats/exfat/exfat_boot.h"
#include "formats/exfat/exfat_deep_sweep.h"
#include "formats/exfat/exfat_volume.h"
#include "recovery/folder_placement.h"
#include "platform/found_counter.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"
#include "io/sweep_read.h"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>

namespace stelvoran {

namespace {

// Entry types (in-use bit cleared) that can open a directory cluster: the
// bitmap, up-case table and label of a root, file sets, their secondaries
// continuing from the cluster before, and the GUID and padding entries.
bool CanOpenDirectoryCluster(std::uint8_t type)
{
    switch (type & 0x7F) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x40:
    case 0x41:
        return true;
    default:
        return false;
    }
}

// The sweep reads this many sectors (512 KiB) at a time.
constexpr std::uint64_t kSweepBlockSectors = 1024;
// How far before an inferred heap its FAT is looked for (32 MiB: the FAT of
// 2^22 clusters).
constexpr std::uint64_t kFatWindowSectors = 65536;
// An exFAT FAT opens with the media entry 0xFFFFFFF8 and entry 1 0xFFFFFFFF.
constexpr std::array<std::uint8_t, 8> kFatStart { 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

// Reads the target's range once: boot regions whose checksum holds, and the
// directory sectors and folder sets (exfat_deep_sweep.h).
ExfatSweepFindings SweepExfatRange(ScanContext& session, Page& page)
{
    ExfatSweepFindings findings;
    const ScanTarget& target = session.target;
    const std::uint64_t start = target.startSector;
    const std::uint64_t end = target.endSector;
    page.SetText(TextRole::CurrentSector, std::to_string(start));
    page.SetText(TextRole::TotalSectors, "sectors scanned of total " + std::to_string(end));
    DeviceHandle device = session.reader.OpenDevice(target.devicePath);
    if (!device.IsValid())
        return findings;
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, start, end, static_cast<std::int32_t>(kSweepBlockSectors), kSectorSize);
    std::vector<std::uint8_t> block(kSweepBlockSectors * kSectorSize + kExfatSweepOverlap);
    // The boot regions and named folders found so far, for the progress texts.
    FoundCounter found(page);
    auto showFound = [&] {
        found.Show({ { findings.boots.size(), "Boot Sectors" }, { findings.named.size(), "Folders" } });
    };
    showFound();
    for (std::uint64_t first = start; first < end; first += kSweepBlockSectors) {
        if (page.StopRequested())
            break;
        StepProgress(bar, start, end, first);
        page.SetText(TextRole::CurrentSector, std::to_string(first));
        // Sectors past the range are read only as the overlap of sets that
        // start inside it.
        const std::uint64_t wanted = std::min(kSweepBlockSectors, end - first);
        // A block that fails is read sector by sector; what stays unreadable
        // is zeros and counted.
        const std::size_t arrived = ReadSweepBlock(device, first, block, session.readDamage);
        if (arrived < block.size() / kSectorSize && first + arrived < end)
            session.readDamage.NoteEnded(first + arrived, end);
        if (arrived == 0)
            break;
        const std::size_t transferred = arrived * kSectorSize;
        Bytes bytes(block.data(), transferred);
        const std::size_t sectors = std::min<std::size_t>(static_cast<std::size_t>(wanted), transferred / kSectorSize);
        ExamineExfatBlock(bytes, first, sectors, findings);
        for (std::size_t s = 0; s < sectors; ++s) {
            Bytes sector = bytes.subspan(s * kSectorSize, kSectorSize);
            if (!HasExfatName(sector))
                continue;
            auto fields = DecodeExfatBootSector(sector);
            if (!fields)
                continue;
            std::vector<std::uint8_t> region(static_cast<std::size_t>(kExfatBootRegionSectors) << fields->bytesPerSectorShift);
            if (device.ReadAt(first + s, region) && ExfatBootRegionValid(region, fields->bytesPerSectorShift))
                findings.boots.push_back({ first + s, *fields });
        }
        showFound();
    }
    return findings;
}

// Finds the FAT of a volume known only by its heap: the last sector within
// kFatWindowSectors before the heap (and inside the range) that opens like a
// FAT. Sets fatSector and sectorsPerFat (the sectors up to the heap).
void FindExfatFat(ScanContext& session, ExfatDeepVolume& volume)
{
    const std::uint64_t to = volume.heapStart;
    const std::uint64_t floor = session.target.startSector;
    const std::uint64_t from = to > floor + kFatWindowSectors ? to - kFatWindowSectors : floor;
    if (from >= to)
        return;
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid())
        return;
    std::vector<std::uint8_t> block(kSweepBlockSectors * kSectorSize);
    // From the heap backwards, a block at a time.
    for (std::uint64_t blockEnd = to; blockEnd > from;) {
        const std::uint64_t blockStart = blockEnd - std::min(kSweepBlockSectors, blockEnd - from);
        std::span<std::uint8_t> buffer(block.data(), static_cast<std::size_t>(blockEnd - blockStart) * kSectorSize);
        if (device.ReadAt(blockStart, buffer)) {
            for (std::uint64_t s = blockEnd - blockStart; s-- > 0;) {
                if (std::equal(kFatStart.begin(), kFatStart.end(), buffer.begin() + static_cast<std::ptrdiff_t>(s * kSectorSize))) {
                    volume.params.fatSector = blockStart + s;
                    volume.params.sectorsPerFat = static_cast<std::uint32_t>(std::min<std::uint64_t>(to - (blockStart + s), UINT32_MAX));
                    return;
                }
            }
        }
        blockEnd = blockStart;
    }
}

// The directory clusters of a volume, read and decoded, in cluster order.
std::vector<ExfatDirCluster> ReadDirClusters(ScanContext& session, Page& page, const ExfatDeepVolume& volume)
{
    std::vector<ExfatDirCluster> found;
    const VolumeParams& params = volume.params;
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid() || params.sectorsPerCluster == 0 || params.sectorsPerCluster > kExfatMaxClusterUnits)
        return found;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(params.ClusterBytes()));
    for (std::uint32_t cluster : volume.dirClusters) {
        if (page.StopRequested())
            break;
        if (ReadSweepBlock(device, params.ClusterSector(cluster), bytes, session.readDamage) * kSectorSize < bytes.size())
            continue;
        if (auto dir = DecodeExfatDirCluster(bytes, cluster))
            found.push_back(std::move(*dir));
    }
    return found;
}

}

std::optional<ExfatDirCluster> DecodeExfatDirCluster(Bytes bytes, std::uint32_t cluster)
{
    if (bytes.empty() || !CanOpenDirectoryCluster(bytes[0]))
        return std::nullopt;
    ExfatDirCluster dir;
    dir.cluster = cluster;
    dir.sets = DecodeExfatDirectory(bytes, true);
    const bool valid = std::any_of(dir.sets.begin(), dir.sets.end(), [](const ExfatEntrySet& set) { return set.checksumOk; });
    if (!valid)
        return std::nullopt;
    for (std::size_t offset = 0; offset + kExfatEntrySize <= bytes.size(); offset += kExfatEntrySize) {
        if (bytes[offset] == kExfatEndOfDirectory) {
            dir.endsDirectory = true;
            break;
        }
    }
    return dir;
}

std::vector<ExfatDeepFolder> RebuildExfatFolders(const std::vector<ExfatDirCluster>& found, std::uint32_t rootCluster,
    std::uint64_t clusterBytes)
{
    std::vector<ExfatDeepFolder> folders;
    if (clusterBytes == 0)
        return folders;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(found.size());
    for (const ExfatDirCluster& dir : found)
        numbers.push_back(dir.cluster);
    std::sort(numbers.begin(), numbers.end());

    // Which folder's directory each found cluster belongs to (0: the root).
    std::unordered_map<std::uint32_t, std::uint32_t> owner;
    owner[rootCluster] = 0;
    std::unordered_map<std::uint32_t, std::size_t> bySelf;
    // The folders named by sets, live sets first, with the cluster that holds
    // each naming set.
    struct Named {
        const ExfatEntrySet* set;
        std::uint32_t holder;
    };
    std::vector<Named> named;
    for (const ExfatDirCluster& dir : found) {
        for (const ExfatEntrySet& set : dir.sets) {
            if (set.IsDirectory() && set.checksumOk && !set.name.empty() && set.firstCluster >= 2
                && set.firstCluster != rootCluster)
                named.push_back({ &set, dir.cluster });
        }
    }
    std::stable_partition(named.begin(), named.end(), [](const Named& n) { return !n.set->deleted; });
    std::vector<std::uint32_t> holders;
    const std::uint64_t maxClusters = std::max<std::uint64_t>(1, kExfatMaxDirectoryBytes / clusterBytes);
    for (const Named& n : named) {
        const ExfatEntrySet& set = *n.set;
        if (bySelf.count(set.firstCluster))
            continue;
        const std::uint64_t length = std::min(set.dataLength, kExfatMaxDirectoryBytes);
        const std::uint64_t clusters = std::clamp<std::uint64_t>((length + clusterBytes - 1) / clusterBytes, 1, maxClusters);
        ExfatDeepFolder folder;
        folder.self = set.firstCluster;
        folder.name = set.name;
        folder.clusters = clusters;
        folder.noFatChain = set.NoFatChain();
        folder.deleted = set.deleted;
        folder.modified = set.modified;
        bySelf.emplace(folder.self, folders.size());
        folders.push_back(std::move(folder));
        holders.push_back(n.holder);
        // The found clusters inside its extent (as a run: a lost volume's FAT
        // no longer tells) are its directory's.
        const std::uint64_t end = static_cast<std::uint64_t>(set.firstCluster) + clusters;
        for (auto it = std::lower_bound(numbers.begin(), numbers.end(), set.firstCluster);
             it != numbers.end() && *it < end; ++it)
            owner.emplace(*it, set.firstCluster);
    }

    // Runs of found clusters that no set names: folders of unknown parent. A
    // run goes on into the next cluster while no end-of-directory entry
    // closed the one before.
    std::uint32_t runStart = 0;
    std::uint32_t previous = 0;
    bool previousOpen = false;
    for (const ExfatDirCluster& dir : found) {
        if (owner.count(dir.cluster)) {
            previousOpen = false;
            continue;
        }
        if (previousOpen && dir.cluster == previous + 1 && bySelf.count(runStart)) {
            ExfatDeepFolder& run = folders[bySelf[runStart]];
            if (run.clusters < maxClusters) {
                ++run.clusters;
                owner.emplace(dir.cluster, runStart);
                previous = dir.cluster;
                previousOpen = !dir.endsDirectory;
                continue;
            }
        }
        runStart = dir.cluster;
        ExfatDeepFolder folder;
        folder.self = dir.cluster;
        folder.parent = kMiscellaneousSelf;
        folder.clusters = 1;
        bySelf.emplace(folder.self, folders.size());
        folders.push_back(std::move(folder));
        holders.push_back(0);
        owner.emplace(dir.cluster, dir.cluster);
        previous = dir.cluster;
        previousOpen = !dir.endsDirectory;
    }

    // A named folder's parent owns the cluster that holds its set.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].parent == kMiscellaneousSelf && holders[i] == 0)
            continue;
        auto it = owner.find(holders[i]);
        folders[i].parent = it != owner.end() ? it->second : kMiscellaneousSelf;
        if (folders[i].parent == folders[i].self)
            folders[i].parent = kMiscellaneousSelf;
    }
    return folders;
}

namespace {

// Places one volume's rebuilt folders in the tree, breadth-first from the
// root and from "QZR_Miscellaneous"; folders that no placed folder leads to
// (a loop of parents) go under "QZR_Miscellaneous" too.
void PlaceVolumeFolders(ScanContext& session, Page& page, std::vector<ExfatDeepFolder>& folders, const VolumeParams& params,
    TreeHandle& misc)
{
    ResultStores& stores = session.results;
    TreeModel& tree = stores.resultTree;
    const TreeHandle root = tree.FirstRoot();
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < folders.size(); ++i)
        children[folders[i].parent].push_back(i);
    std::vector<bool> placed(folders.size(), false);
    auto miscItem = [&] {
        if (misc == kNoItem)
            misc = AddFolderNode(stores, root, kMiscellaneousName, kMiscellaneousSelf, 0, 0, 0, 0, params.cluster0Start);
        return misc;
    };
    std::deque<std::pair<std::uint32_t, TreeHandle>> queue;
    auto place = [&](std::size_t i, TreeHandle parentItem) {
        ExfatDeepFolder& folder = folders[i];
        placed[i] = true;
        std::string name = folder.name.empty() ? "DIR_" + std::to_string(session.unnamedFolderCounter++) : folder.name;
        const std::uint64_t date
            = PackExfatFolderDate(folder.modified.date, folder.modified.utcOffset, folder.clusters * params.ClusterBytes());
        const std::uint64_t time = PackExfatFolderTime(folder.modified.time, folder.modified.tenMs,
            folder.noFatChain || folder.name.empty() ? kExfatNoFatChain : 0);
        const std::uint32_t parent = parentItem == root ? 0 : tree.Folder(parentItem) ? tree.Folder(parentItem)->self : 0;
        TreeHandle item = AddFolderNode(stores, parentItem, name, folder.self, parent, date, time, folder.deleted ? 1 : 0,
            params.cluster0Start);
        if (item != kNoItem)
            queue.emplace_back(folder.self, item);
    };
    for (std::size_t i : children[0])
        place(i, root);
    for (std::size_t i : children[kMiscellaneousSelf])
        place(i, miscItem());
    auto drain = [&] {
        while (!queue.empty() && !page.StopRequested()) {
            auto [self, item] = queue.front();
            queue.pop_front();
            auto it = children.find(self);
            if (it == children.end() || self == 0 || self == kMiscellaneousSelf)
                continue;
            for (std::size_t i : it->second) {
                if (!placed[i])
                    place(i, item);
            }
        }
    };
    drain();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!placed[i]) {
            place(i, miscItem());
            drain();
        }
    }
}

// A VolumeTable row for a volume, so that listing and saving read each
// folder with its own volume's parameters: "Sector" the boot region (0 when
// inferred), "SPF" and "firstFAT" the FAT, "Root Start" the root cluster.
void AppendVolumeRow(ResultTable& table, const ExfatDeepVolume& volume)
{
    const VolumeParams& params = volume.params;
    const std::size_t row = table.AppendRow(std::to_string(volume.bootSector));
    table.SetCell(row, BootCol::Spf, params.sectorsPerFat);
    table.SetCell(row, BootCol::Spc, params.sectorsPerCluster);
    table.SetCell(row, BootCol::RootSectors, 0);
    table.SetCell(row, BootCol::RootStart, params.rootStart);
    table.SetCell(row, BootCol::ReserveSectors, 0);
    table.SetCell(row, BootCol::Cluster0Start, params.cluster0Start);
    table.SetCell(row, BootCol::FirstFat, params.fatSector);
    table.SetCell(row, BootCol::SecondFat, 0);
    table.SetCell(row, BootCol::TotalSectors, volume.heapEnd);
    table.SetCell(row, BootCol::PartType, FsKindText(params.fileSystem));
}

}

void RunExfatDeepScan(ScanContext& session, Page& page)
{
    page.SetText(TextRole::Status, "");
    ResultStores& stores = session.results;
    // The boot sector at the target's start is kept as the decoded
    // parameters (the recovery log's medium check compares them); the
    // volumes come from what the sweep finds.
    DecodeBootSector(session);
    stores.bootSectorTable.Clear();
    stores.volumeTable.Clear();
    ResetResultTree(stores);
    TreeModel& tree = stores.resultTree;
    TreeHandle root = tree.FirstRoot();
    if (root == kNoItem) {
        root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
        tree.SetExpanded(root, true);
    }

    page.SetText(TextRole::Status, "Searching Lost Directories. Please wait...");
    const ExfatSweepFindings findings = SweepExfatRange(session, page);
    std::vector<ExfatDeepVolume> volumes = AssignExfatVolumes(findings, session.target.endSector);
    session.scanParams = VolumeParams {};
    session.scanParams.fileSystem = FsKind::ExFat;
    if (volumes.empty()) {
        page.SetText(TextRole::Counter, "0 Folders, 0 Files");
        page.ShowNothingFound(true);
        return;
    }

    page.SetText(TextRole::Status, "Storing Directory Information. Please wait...");
    TreeHandle misc = kNoItem;
    for (ExfatDeepVolume& volume : volumes) {
        if (!volume.fromBoot)
            FindExfatFat(session, volume);
        AppendVolumeRow(stores.volumeTable, volume);
        std::vector<ExfatDirCluster> found = ReadDirClusters(session, page, volume);
        std::vector<ExfatDeepFolder> folders
            = RebuildExfatFolders(found, volume.params.rootStart, volume.params.ClusterBytes());
        if (!found.empty())
            session.resultsFound = true;
        PlaceVolumeFolders(session, page, folders, volume.params, misc);
    }
    session.scanParams = volumes.front().params;
    tree.SortChildren(root);
    if (!session.resultsFound && tree.Children(root).empty())
        page.ShowNothingFound(true);
}

}
