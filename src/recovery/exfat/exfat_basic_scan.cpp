/*
 * Decodes an exFAT volume's boot region, then walks its directories breadth-first from the root
 * and adds each entry set that names a folder to the result tree. A queue of PendingFolder entries
 * holds the folders still to be read. A set of first clusters makes sure each directory is read
 * only once. A folder found inside a deleted folder is marked deleted as well.
 */
#include "recovery/exfat/exfat_basic_scan.h"

#include "formats/exfat/exfat_entry_set.h"
#include "formats/exfat/exfat_volume.h"
#include "recovery/exfat/exfat_volume_reading.h"
#include "recovery/folder_placement.h"
#include "platform/page.h"
#include "results/scan_context.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace stelvoran {

namespace {

// One directory waiting to be read: where to read it, the cluster its children record as their
// parent, its tree item, and whether it or an ancestor is deleted.
struct PendingFolder {
    std::optional<ExfatExtent> extent; // empty: the root directory
    std::uint32_t self { 0 };          // 0 for the root
    TreeHandle item { kNoItem };
    bool deleted { false };
};

}

bool RunExfatBasicScan(ScanContext& session, Page& page)
{
    session.results.folderTable.Clear();
    session.results.mftRecordTable.Clear();
    session.results.dirClusterTable.Clear();
    if (!DecodeExfatVolume(session))
        return false;
    session.scanParams = session.decodedParams;

    ResultStores& stores = session.results;
    TreeModel& tree = stores.resultTree;
    ResetResultTree(stores);
    TreeHandle root = tree.FirstRoot();
    if (root == kNoItem) {
        root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
        tree.SetExpanded(root, true);
    }

    page.SetText(TextRole::Status, "Searching Folders. Please wait...");
    // Each folder is read once, keyed by its first cluster, so the walk ends
    // however the directories point at each other.
    std::unordered_set<std::uint32_t> visited { session.scanParams.rootStart };
    std::deque<PendingFolder> queue;
    // The root has no extent, so ReadExfatDirectory reads it from the volume's own root start.
    queue.push_back({ std::nullopt, 0, root, false });
    std::uint64_t folders = 0;
    while (!queue.empty() && !page.StopRequested()) {
        PendingFolder folder = std::move(queue.front());
        queue.pop_front();
        std::vector<std::uint8_t> bytes = ReadExfatDirectory(session, folder.extent);
        std::vector<ExfatEntrySet> sets = DecodeExfatDirectory(bytes, true);
        // Live entries claim their folders before deleted ones that name
        // the same cluster.
        std::stable_partition(sets.begin(), sets.end(), [](const ExfatEntrySet& set) { return !set.deleted; });
        for (const ExfatEntrySet& set : sets) {
            session.resultsFound = true;
            // Every set marks results as found, files included. Only named directories whose first
            // cluster is 2 or more are followed, because the heap begins at cluster 2.
            if (!set.IsDirectory() || set.name.empty() || set.firstCluster < 2)
                continue;
            if (!visited.insert(set.firstCluster).second)
                continue;
            const bool deleted = set.deleted || folder.deleted;
            // These words also carry the data length and stream flags, and UnpackExfatFolderExtent
            // rebuilds the child's extent from them below.
            const std::uint64_t date = PackExfatFolderDate(set.modified.date, set.modified.utcOffset, set.dataLength);
            const std::uint64_t time = PackExfatFolderTime(set.modified.time, set.modified.tenMs, set.streamFlags);
            TreeHandle item = AddFolderNode(stores, folder.item, set.name, set.firstCluster, folder.self, date, time,
                deleted ? 1 : 0, 0);
            if (item == kNoItem)
                continue;
            ++folders;
            page.SetText(TextRole::Counter, std::to_string(folders) + " Folders");
            queue.push_back({ UnpackExfatFolderExtent(set.firstCluster, date, time, deleted), set.firstCluster, item,
                deleted });
        }
    }
    tree.SortChildren(root);
    return true;
}

}
