/*
 * Recovers the folder tree of an exFAT volume whose file system structures may be lost.
 * RunExfatDeepScan first sweeps the target for a boot sector whose boot region validates and
 * stores the geometry derived from it in session.scanParams. It then sweeps the cluster heap for
 * clusters that decode as directories. RebuildExfatFolders turns those clusters into folders,
 * linking each one to a parent through the cluster that holds its naming entry set. The scan then
 * places the folders into the result tree breadth-first, putting folders it cannot link under a
 * miscellaneous node. Both sweeps share the page's main progress bar and stop request and note
 * short reads in session.readDamage.
 */
#include "fs/exfat_deep_scan.h"

#include "fs/exfat_boot.h"
#include "fs/exfat_volume.h"
#include "fs/folder_placement.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/session.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace stelvoran {

namespace {

// The boot sweep reads this many sectors (256 KiB) at a time; the heap sweep
// about 1 MiB of clusters.
constexpr std::uint64_t kBootBlockSectors = 512;
// kHeapBlockBytes divided by the cluster size gives the clusters per read, at least one. A 4 KiB
// cluster gives 256 clusters per block; a cluster of 1 MiB or more gives one.
constexpr std::uint64_t kHeapBlockBytes = 1024 * 1024;

// Entry types (in-use bit cleared) that can open a directory cluster: the
// bitmap, up-case table and label of a root, file sets, their secondaries
// continuing from the cluster before, and the GUID and padding entries.
bool CanOpenDirectoryCluster(std::uint8_t type)
{
    // The in-use bit 0x80 is masked off, so deleted entries of these types can also open a
    // cluster.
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

// The first exFAT boot sector in the target's range whose boot region checks
// out, with its sector.
std::optional<std::pair<ExfatBootFields, std::uint64_t>> FindBootRegion(Session& session, Page& page)
{
    const ScanTarget& target = session.target;
    DeviceHandle device = session.reader.OpenDevice(target.devicePath);
    if (!device.IsValid())
        return std::nullopt;
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, target.startSector, target.endSector, static_cast<std::int32_t>(kBootBlockSectors));
    std::vector<std::uint8_t> block(kBootBlockSectors * kSectorSize);
    for (std::uint64_t start = target.startSector; start < target.endSector; start += kBootBlockSectors) {
        if (page.StopRequested())
            return std::nullopt;
        StepProgress(bar, target.startSector, target.endSector, start);
        page.SetText(TextRole::CurrentSector, std::to_string(start));
        // arrived counts the sectors actually read. Fewer than a full block marks the rest of the
        // range as ended in readDamage, and none at all ends the sweep.
        const std::size_t arrived = ReadSweepBlock(device, start, block, session.readDamage);
        if (arrived < kBootBlockSectors)
            session.readDamage.NoteEnded(start + arrived, target.endSector);
        if (arrived == 0)
            break;
        // The second test stops a last block that runs past endSector from examining sectors
        // outside the target.
        for (std::size_t s = 0; s < arrived && start + s < target.endSector; ++s) {
            Bytes sector(block.data() + s * kSectorSize, kSectorSize);
            // The cheap name check runs first; only sectors that pass it are decoded, and only a
            // decoded sector costs a second read of its whole boot region.
            if (!HasExfatName(sector))
                continue;
            auto fields = DecodeExfatBootSector(sector);
            if (!fields)
                continue;
            // The region size follows the decoded sector size. A volume with 4,096-byte sectors
            // (shift 12) gets a buffer eight times larger than one with 512-byte sectors (shift
            // 9).
            std::vector<std::uint8_t> region(static_cast<std::size_t>(kExfatBootRegionSectors) << fields->bytesPerSectorShift);
            // A failed read or a failed region check moves on to the next sector rather than
            // ending the search.
            if (device.ReadAt(start + s, region) && ExfatBootRegionValid(region, fields->bytesPerSectorShift))
                return std::make_pair(*fields, start + s);
        }
    }
    return std::nullopt;
}

// Every directory cluster of the volume's heap inside the target's range.
std::vector<ExfatDirCluster> SweepHeap(Session& session, Page& page, std::uint32_t clusterCount)
{
    std::vector<ExfatDirCluster> found;
    const VolumeParams& params = session.scanParams;
    const std::uint64_t clusterBytes = params.ClusterBytes();
    const std::uint64_t perBlock = std::max<std::uint64_t>(1, kHeapBlockBytes / clusterBytes);
    // Heap clusters are numbered from 2, so clusterCount clusters run from 2 to clusterCount + 1,
    // and lastCluster is one past the end.
    const std::uint64_t lastCluster = static_cast<std::uint64_t>(clusterCount) + 2;
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid())
        return found;
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, 2, lastCluster, static_cast<std::int32_t>(perBlock));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(perBlock * clusterBytes));
    for (std::uint64_t first = 2; first < lastCluster; first += perBlock) {
        if (page.StopRequested())
            break;
        const std::uint64_t sector = params.ClusterSector(first);
        // Clusters that start at or beyond the target's end are not read.
        if (sector >= session.target.endSector)
            break;
        StepProgress(bar, 2, lastCluster, first);
        page.SetText(TextRole::CurrentSector, std::to_string(sector));
        const std::size_t arrived = ReadSweepBlock(device, sector, block, session.readDamage);
        if (arrived < block.size() / kSectorSize)
            session.readDamage.NoteEnded(sector + arrived, session.target.endSector);
        if (arrived == 0)
            break;
        // Only whole clusters that arrived, and only clusters before lastCluster, are decoded.
        // With 8-sector clusters and 20 sectors arrived, that is 2 clusters.
        const std::uint64_t count = std::min<std::uint64_t>(arrived * kSectorSize / clusterBytes, lastCluster - first);
        for (std::uint64_t k = 0; k < count; ++k) {
            Bytes bytes(block.data() + k * clusterBytes, static_cast<std::size_t>(clusterBytes));
            auto dir = DecodeExfatDirCluster(bytes, static_cast<std::uint32_t>(first + k));
            if (dir)
                found.push_back(std::move(*dir));
        }
    }
    return found;
}

}

std::optional<ExfatDirCluster> DecodeExfatDirCluster(Bytes bytes, std::uint32_t cluster)
{
    // An empty cluster, or one whose first entry has any other type, is rejected without decoding.
    if (bytes.empty() || !CanOpenDirectoryCluster(bytes[0]))
        return std::nullopt;
    ExfatDirCluster dir;
    dir.cluster = cluster;
    dir.sets = DecodeExfatDirectory(bytes, true);
    // At least one set with a correct checksum is required, so data that merely begins with an
    // accepted type byte is rejected.
    const bool valid = std::any_of(dir.sets.begin(), dir.sets.end(), [](const ExfatEntrySet& set) { return set.checksumOk; });
    if (!valid)
        return std::nullopt;
    // The flag records whether an end-of-directory entry appears anywhere in the cluster;
    // RebuildExfatFolders uses it to stop joining the next cluster to a run.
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
    // A cluster size of zero would divide by zero below, so no folders are built.
    if (clusterBytes == 0)
        return folders;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(found.size());
    for (const ExfatDirCluster& dir : found)
        numbers.push_back(dir.cluster);
    // The sorted cluster numbers let each named folder find the found clusters inside its extent
    // by binary search.
    std::sort(numbers.begin(), numbers.end());

    // Which folder's directory each found cluster belongs to (0: the root).
    std::unordered_map<std::uint32_t, std::uint32_t> owner;
    // The root cluster's owner is 0, so sets found in the root cluster get parent 0, which is the
    // root.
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
            // A set names a folder only if it is a directory with a good checksum, a name, and a
            // first cluster of 2 or more that is not the root.
            if (set.IsDirectory() && set.checksumOk && !set.name.empty() && set.firstCluster >= 2
                && set.firstCluster != rootCluster)
                named.push_back({ &set, dir.cluster });
        }
    }
    // Live sets are moved ahead of deleted ones, so when both name the same first cluster the live
    // set becomes the folder; stable_partition keeps found order within each group.
    std::stable_partition(named.begin(), named.end(), [](const Named& n) { return !n.set->deleted; });
    std::vector<std::uint32_t> holders;
    const std::uint64_t maxClusters = std::max<std::uint64_t>(1, kExfatMaxDirectoryBytes / clusterBytes);
    for (const Named& n : named) {
        const ExfatEntrySet& set = *n.set;
        // The first set that names a cluster wins; later sets naming the same cluster are skipped.
        if (bySelf.count(set.firstCluster))
            continue;
        const std::uint64_t length = std::min(set.dataLength, kExfatMaxDirectoryBytes);
        // The data length gives a cluster count, rounded up and kept within 1..maxClusters. For
        // example, 10,000 bytes with 4,096-byte clusters gives 3 clusters.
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
        // A cluster that is already owned, by a named folder or by the root, breaks any run.
        if (owner.count(dir.cluster)) {
            previousOpen = false;
            continue;
        }
        // A cluster extends the current run only if it directly follows the previous one, the
        // previous cluster did not end its directory, and the run is still below maxClusters. For
        // example, found clusters 50, 51 and 53 give one 2-cluster folder and another folder for
        // 53.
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
        // An unnamed run has holder 0 and keeps kMiscellaneousSelf as its parent in the linking
        // loop below.
        holders.push_back(0);
        owner.emplace(dir.cluster, dir.cluster);
        previous = dir.cluster;
        previousOpen = !dir.endsDirectory;
    }

    // A named folder's parent owns the cluster that holds its set.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].parent == kMiscellaneousSelf && holders[i] == 0)
            continue;
        // The owner of the holder cluster becomes the parent, so a set held in the root cluster
        // gives parent 0. A holder that no folder owns, or a folder that holds its own set, falls
        // back to kMiscellaneousSelf.
        auto it = owner.find(holders[i]);
        folders[i].parent = it != owner.end() ? it->second : kMiscellaneousSelf;
        if (folders[i].parent == folders[i].self)
            folders[i].parent = kMiscellaneousSelf;
    }
    return folders;
}

void RunExfatDeepScan(Session& session, Page& page)
{
    page.SetText(TextRole::Status, "");
    ResultStores& stores = session.results;
    // Every result store and the tree are reset, so results of an earlier scan do not mix with
    // this one.
    stores.folderTable.Clear();
    stores.mftRecordTable.Clear();
    stores.dirClusterTable.Clear();
    stores.bootSectorTable.Clear();
    stores.volumeTable.Clear();
    ResetResultTree(stores);
    TreeModel& tree = stores.resultTree;
    TreeHandle root = tree.FirstRoot();
    if (root == kNoItem) {
        root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
        tree.SetExpanded(root, true);
    }

    page.SetText(TextRole::Status, "Searching exFAT boot sectors. Please wait...");
    auto boot = FindBootRegion(session, page);
    // Without a boot region nothing else can be located, so the scan ends here after resetting the
    // geometry.
    if (!boot) {
        session.scanParams = VolumeParams {};
        session.scanParams.fileSystem = "exFAT";
        page.ShowNothingFound(true);
        return;
    }
    session.scanParams = ExfatParams(boot->first, boot->second);
    // decodedParams keeps its own copy of the geometry as decoded from the boot sector.
    session.decodedParams = session.scanParams;
    const VolumeParams& params = session.scanParams;

    page.SetText(TextRole::Status, "Searching Lost Directories. Please wait...");
    std::vector<ExfatDirCluster> found = SweepHeap(session, page, boot->first.clusterCount);
    page.SetText(TextRole::Status, "Storing Directory Information. Please wait...");
    std::vector<ExfatDeepFolder> folders = RebuildExfatFolders(found, params.rootStart, params.ClusterBytes());
    if (!found.empty())
        session.resultsFound = true;

    // Place the folders breadth-first from the root and from
    // "QZR_Miscellaneous"; folders that no placed folder leads to (a loop of
    // parents) go under "QZR_Miscellaneous" too.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> children;
    // Children are keyed by parent cluster: 0 for the root, kMiscellaneousSelf for the
    // miscellaneous node.
    for (std::size_t i = 0; i < folders.size(); ++i)
        children[folders[i].parent].push_back(i);
    std::vector<bool> placed(folders.size(), false);
    TreeHandle misc = kNoItem;
    // The miscellaneous node is created only when the first folder is placed under it.
    auto miscItem = [&] {
        if (misc == kNoItem)
            misc = AddFolderNode(stores, root, kMiscellaneousName, kMiscellaneousSelf, 0, 0, 0, 0, params.cluster0Start);
        return misc;
    };
    std::deque<std::pair<std::uint32_t, TreeHandle>> queue;
    auto place = [&](std::size_t i, TreeHandle parentItem) {
        ExfatDeepFolder& folder = folders[i];
        placed[i] = true;
        // An unnamed folder gets "DIR_" plus the session counter, which rises with each such
        // folder.
        std::string name = folder.name.empty() ? "DIR_" + std::to_string(session.unnamedFolderCounter++) : folder.name;
        // The modified date is packed together with the folder's size in bytes (clusters × cluster
        // size). A folder with no FAT chain or no name carries kExfatNoFatChain with its time.
        const std::uint64_t date
            = PackExfatFolderDate(folder.modified.date, folder.modified.utcOffset, folder.clusters * params.ClusterBytes());
        const std::uint64_t time = PackExfatFolderTime(folder.modified.time, folder.modified.tenMs,
            folder.noFatChain || folder.name.empty() ? kExfatNoFatChain : 0);
        const std::uint32_t parent = parentItem == root ? 0 : tree.Folder(parentItem) ? tree.Folder(parentItem)->self : 0;
        TreeHandle item = AddFolderNode(stores, parentItem, name, folder.self, parent, date, time, folder.deleted ? 1 : 0,
            params.cluster0Start);
        // A folder is queued only when its node was added, so its children are later placed under
        // that node.
        if (item != kNoItem)
            queue.emplace_back(folder.self, item);
    };
    for (std::size_t i : children[0])
        place(i, root);
    for (std::size_t i : children[kMiscellaneousSelf])
        place(i, miscItem());
    auto drain = [&] {
        // A stop request ends the draining; folders still unplaced are then put under the
        // miscellaneous node by the loop below.
        while (!queue.empty() && !page.StopRequested()) {
            auto [self, item] = queue.front();
            queue.pop_front();
            auto it = children.find(self);
            // Keys 0 and kMiscellaneousSelf hold the children already placed under the root and
            // the miscellaneous node, so those children are never expanded again here.
            if (it == children.end() || self == 0 || self == kMiscellaneousSelf)
                continue;
            for (std::size_t i : it->second) {
                if (!placed[i])
                    place(i, item);
            }
        }
    };
    drain();
    // Folders left unplaced form parent loops. Placing one of them under the miscellaneous node
    // and draining again brings in the rest of its loop: with A under B and B under A, A goes
    // under the miscellaneous node and B under A.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!placed[i]) {
            place(i, miscItem());
            drain();
        }
    }
    tree.SortChildren(root);
    // The nothing-found view is shown only when no directory cluster was found and the root has no
    // children.
    if (!session.resultsFound && tree.Children(root).empty())
        page.ShowNothingFound(true);
}

}
