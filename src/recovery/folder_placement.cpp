/*
 * Rebuilds the result tree from the folder table. ResetResultTree empties the tree and its folder
 * stores and inserts a fresh root item. ReadFolderRows copies each table row into a FolderRow,
 * SortRowsByParent orders the rows by parent number, and PlaceFolderRows attaches them breadth
 * first. The queue given to PlaceFolderRows is both its seed and its work list: each pair of self
 * number and tree item is expanded in order, and each folder it adds is appended, so that folder's
 * children are found in a later round. Rows must be sorted by parent before placement, because the
 * lookup is a binary search on parent.
 */
#include "recovery/folder_placement.h"

#include "results/scan_context.h"

#include <algorithm>
#include <cstdint>

namespace stelvoran {

void ResetResultTree(ResultStores& stores)
{
    stores.resultTree.Clear();
    stores.folderNodes.Clear();
    stores.folderItemMap.Clear();
    stores.folderCount = 0;
    stores.lastFolderSelf = 0;
    stores.lastFolderItem = kNoItem;
    TreeHandle root = stores.resultTree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
    stores.resultTree.SetExpanded(root, true);
    stores.resultTree.SetState(root, StateImage::Unchecked);
}

std::vector<FolderRow> ReadFolderRows(const ResultTable& table)
{
    std::vector<FolderRow> rows(table.RowCount());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FolderRow& row = rows[i];
        row.row = i;
        row.name = table.GetCell(i, FolderCol::Name);
        row.self = table.GetNumber(i, FolderCol::Self);
        row.parent = table.GetNumber(i, FolderCol::Parent);
        row.date = table.GetNumber(i, FolderCol::Date);
        row.time = table.GetNumber(i, FolderCol::Time);
        // Only a Deleted cell of exactly "1" counts as deleted; any other text, empty included,
        // reads as 0.
        row.deleted = table.GetCell(i, FolderCol::Deleted) == "1" ? 1 : 0;
        row.cluster0Start = table.GetNumber(i, FolderCol::Cluster0Start);
        row.folder = table.GetCell(i, FolderCol::Type) == "FOLDER";
    }
    return rows;
}

void SortRowsByParent(std::vector<FolderRow>& rows)
{
    // A stable sort keeps rows with the same parent in table order, so siblings are placed in the
    // order the table lists them.
    std::stable_sort(rows.begin(), rows.end(), [](const FolderRow& a, const FolderRow& b) { return a.parent < b.parent; });
}

std::vector<std::size_t> PlaceFolderRows(ScanContext& session, std::vector<FolderRow>& rows,
    std::vector<std::pair<std::uint64_t, TreeHandle>>& queue, std::optional<std::uint64_t> skipSelf,
    const std::function<void(std::size_t queueIndex, std::size_t remaining, bool placed)>& onStep)
{
    ResultStores& stores = session.results;
    std::vector<std::size_t> placedRows;
    std::size_t remaining = rows.size();
    // queue.size() is read again each round because placing rows appends to the queue; the walk
    // ends when the queue runs out or no rows remain.
    for (std::size_t next = 0; next < queue.size() && remaining > 0; ++next) {
        onStep(next, remaining, false);
        const auto [self, parentItem] = queue[next];
        // Finds the first row whose parent equals self, and the inner loop walks that run of rows;
        // with parents {0,0,5,5,9} and self 5 it starts at index 2 and stops at the row with
        // parent 9.
        auto first = std::lower_bound(rows.begin(), rows.end(), self,
            [](const FolderRow& row, std::uint64_t value) { return row.parent < value; });
        for (auto it = first; it != rows.end() && it->parent == self; ++it) {
            if (it->placed || !it->folder || it->self == skipSelf)
                continue;
            std::string name = it->name;
            if (name.empty())
                name = "DIR_" + std::to_string(session.unnamedFolderCounter++);
            const std::size_t before = stores.folderCount;
            // The parent number handed to the node is the queue entry's self, capped at UINT32_MAX
            // so it fits in 32 bits.
            TreeHandle item = AddFolderNode(stores, parentItem, name, it->self,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(self, UINT32_MAX)), it->date, it->time,
                it->deleted, it->cluster0Start);
            session.resultsFound = true;
            it->placed = true;
            placedRows.push_back(it->row);
            --remaining;
            onStep(next, remaining, true);
            // A folder joins the queue only when AddFolderNode returned an item and folderCount
            // grew; a row whose call added no node is still marked placed, but nothing is searched
            // beneath it.
            if (item != kNoItem && stores.folderCount > before)
                queue.emplace_back(it->self, item);
        }
    }
    return placedRows;
}

}
