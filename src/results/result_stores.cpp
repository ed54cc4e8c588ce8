/*
 * Builds and resets the stores a scan fills. The constructor fixes each table's column names, and
 * these must match the position enums in the header. AddFolderNode puts a folder into the result
 * tree once per self number: folderItemMap maps the self text to a tree item, and folderNodes owns
 * the node that item points at. AttachTableFolders feeds the leftover FolderTable rows through it
 * under the Miscellaneous folder, so that folder's node must be added first. ClearTables and
 * ClearResults empty the stores, and AppendMiscellaneousRow writes the placeholder row with a FAT
 * time from CurrentFatTime.
 */
#include "results/result_stores.h"

#include <ctime>

namespace stelvoran {

ResultStores::ResultStores()
    : folderTable({ "Name", "sector", "self", "parent", "date", "time", "size", "attr", "sysID", "Type", "Deleted",
        "Cluster0Start" })
    , mftRecordTable({ "Sector", "name", "size", "date", "time", "type" })
    , bootSectorTable({ "Sector", "SPF", "SPC", "Root Sectors", "Root Start", "Reserve Sectors", "Cluster0Start",
          "firstFAT", "secondFAT", "TotalSectors", "PartType" })
    , dirClusterTable({ "Sector", "Self Cluster", "Parent Cluster", "File System", "Date", "Time", "First Run",
          "Cluster0Start" })
    , volumeTable({ "Sector", "SPF", "SPC", "Root Sectors", "Root Start", "Reserve Sectors", "Cluster0Start",
          "firstFAT", "secondFAT", "TotalSectors", "PartType", "End Sector" })
    , diskPartitionTable({ "Drive", "Part", "St_Sec", "End_Sec", "Clus0", "Drive_E_Sec" })
    , folderItemMap({ "Self_Clu", "TreeItem" })
    , recognisedPartitionTable({ "SNo", "Found File System", "File System Name", "Start Sector", "End Sector", "Size",
          "SPF", "SPC", "RootSec", "RootStartSec", "ReserveSecStart", "Cluster0Start", "firstFAT", "secondFAT",
          "Total Sectors", "partType" })
{
}

void ResultStores::ClearTables()
{
    folderTable.Clear();
    mftRecordTable.Clear();
    bootSectorTable.Clear();
    dirClusterTable.Clear();
    volumeTable.Clear();
    diskPartitionTable.Clear();
    folderItemMap.Clear();
    ntfsPlaces.Clear();
    ntfsFileStates.clear();
    clusterBitmap.clear();
    // With the flag and the key reset, the bitmap counts as unread and as belonging to no volume.
    clusterBitmapRead = false;
    clusterBitmapKey = 0;
}

TreeHandle AddFolderNode(ResultStores& stores, TreeHandle parentItem, std::string_view name, std::uint64_t self,
    std::uint32_t parent, std::uint64_t date, std::uint64_t time, std::uint32_t deleted, std::uint64_t cluster0Start)
{
    TreeModel& tree = stores.resultTree;
    TreeHandle firstRoot = tree.FirstRoot();

    // A folder without a parent goes under "Root", which is made when missing.
    if (parentItem == kNoItem || firstRoot == kNoItem) {
        // A new "Root" is made when no folder has been counted yet, when the tree is empty, or
        // when its first root is some other item. Otherwise the existing first root becomes the
        // parent.
        if (stores.folderCount == 0 || firstRoot == kNoItem || tree.Text(firstRoot) != kRootName) {
            TreeHandle root = tree.InsertItem(kNoItem, std::string(kRootName), 0);
            tree.SetExpanded(root, true);
            if (firstRoot == kNoItem)
                firstRoot = root;
            parentItem = root;
        } else {
            parentItem = firstRoot;
        }
    }

    std::string selfText = std::to_string(self);
    std::size_t mapRow = 0;
    if (!stores.loadingLog) {
        std::int64_t found = stores.folderItemMap.FindFirst(selfText);
        // The volumes of a Deep FAT scan number their clusters each from 2,
        // so one self number may stand for a folder of each volume: a folder
        // of another volume keeps its own item under the key "self|c0".
        if (found >= 0) {
            auto item = static_cast<TreeHandle>(stores.folderItemMap.GetNumber(static_cast<std::size_t>(found), ItemMapCol::TreeItem));
            const FolderNode* existing = tree.Folder(item);
            // Example: self 5 was first added with cluster0Start 2048. A call for self 5 with 4096
            // then looks up "5|4096" instead and, if that is missing, gets its own item under that
            // key. A mapped item without a folder node keeps the plain key.
            if (existing && existing->cluster0Start != cluster0Start) {
                selfText += "|" + std::to_string(cluster0Start);
                found = stores.folderItemMap.FindFirst(selfText);
            }
        }
        // A folder already present returns its item unchanged; the name, parent and dates given to
        // this call are ignored.
        if (found >= 0) {
            auto item = static_cast<TreeHandle>(stores.folderItemMap.GetNumber(static_cast<std::size_t>(found), ItemMapCol::TreeItem));
            stores.lastFolderSelf = static_cast<std::uint32_t>(self);
            stores.lastFolderItem = item;
            return item;
        }
        // The map row is added first, and its TreeItem cell is filled in once the new handle is
        // known.
        mapRow = stores.folderItemMap.AppendRow(selfText);
    }

    TreeHandle item = tree.InsertItem(parentItem, std::string(name), 1, 1);
    if (item == kNoItem)
        return kNoItem;
    if (!stores.loadingLog)
        stores.folderItemMap.SetCell(mapRow, ItemMapCol::TreeItem, std::to_string(item));
    stores.lastFolderSelf = static_cast<std::uint32_t>(self);
    stores.lastFolderItem = item;

    // Only a first root whose name starts with kRootName gets image 0; every other folder keeps
    // image 1 from InsertItem.
    if (name.starts_with(kRootName) && item == tree.FirstRoot())
        tree.SetImage(item, 0, 0);
    tree.SetState(item, StateImage::Unchecked);
    tree.SetState(tree.FirstRoot(), StateImage::Unchecked);

    FolderNode node;
    node.name = std::string(name);
    node.item = item;
    node.self = static_cast<std::uint32_t>(self);
    node.parent = parent;
    node.date = date;
    node.time = time;
    node.deleted = deleted;
    node.cluster0Start = cluster0Start;
    // The tree keeps a pointer to the node held in folderNodes, so the node must live as long as
    // its item. ClearResults empties the tree before it empties the nodes.
    FolderNode& stored = stores.folderNodes.Append(std::move(node));
    tree.SetFolder(item, &stored);
    ++stores.folderCount;
    return item;
}

void AttachTableFolders(ResultStores& stores, bool deepPage)
{
    ResultTable& table = stores.folderTable;
    if (table.RowCount() == 0 || stores.folderNodes.Empty())
        return;
    FolderNode* misc = stores.folderNodes.FindByName(kMiscellaneousName);
    // Without a Miscellaneous node the parent is kNoItem, so these folders go under "Root".
    TreeHandle parent = misc ? misc->item : kNoItem;
    std::size_t rows = table.RowCount();
    for (std::size_t row = 0; row < rows; ++row) {
        std::string name = table.GetCell(row, FolderCol::Name);
        std::uint64_t self = table.GetNumber(row, FolderCol::Self);
        std::uint64_t date = table.GetNumber(row, FolderCol::Date);
        // Time is read as a signed 32-bit number and then taken as unsigned, so "-1" becomes
        // 4294967295.
        auto time = static_cast<std::uint64_t>(static_cast<std::uint32_t>(ParseInt32(table.GetCell(row, FolderCol::Time))));
        std::uint32_t deleted = table.GetCell(row, FolderCol::Deleted) == "1" ? 1 : 0;
        std::uint64_t cluster0Start = deepPage ? table.GetNumber(row, FolderCol::Cluster0Start) : 0;
        // Unless a log is loading, a row whose self number already has an item adds nothing new.
        AddFolderNode(stores, parent, name, self, kMiscellaneousSelf, date, time, deleted, cluster0Start);
    }
}

void ClearResults(ResultStores& stores)
{
    stores.ClearTables();
    stores.resultTree.Clear();
    stores.fileTicks.Clear();
    stores.fileDamage.Clear();
    stores.folderNodes.Clear();
    stores.folderCount = 0;
    stores.lastFolderSelf = 0;
    stores.lastFolderItem = kNoItem;
}

std::uint16_t CurrentFatTime()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // Hours fill bits 11 to 15, minutes bits 5 to 10, and two-second units bits 0 to 4. Example:
    // 13:45:30 gives 26624 + 1440 + 15 = 28079.
    return static_cast<std::uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

std::size_t AppendMiscellaneousRow(ResultTable& folderTable, std::uint16_t fatTimeNow, bool deep)
{
    std::size_t row = folderTable.AppendRow(kMiscellaneousName);
    folderTable.SetCell(row, FolderCol::Sector, "0");
    folderTable.SetCell(row, FolderCol::Self, std::to_string(kMiscellaneousSelf));
    folderTable.SetCell(row, FolderCol::Parent, "0");
    folderTable.SetCell(row, FolderCol::Date, "0");
    folderTable.SetCell(row, FolderCol::Time, std::to_string(fatTimeNow));
    folderTable.SetCell(row, FolderCol::Size, "0");
    // 16 is the FAT directory attribute bit.
    folderTable.SetCell(row, FolderCol::Attr, "16");
    if (deep)
        folderTable.SetCell(row, FolderCol::SysId, "0");
    folderTable.SetCell(row, FolderCol::Type, "FOLDER");
    return row;
}

}
