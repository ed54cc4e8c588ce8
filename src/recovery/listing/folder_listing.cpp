// Listing a folder of the result tree into the file list, expanding FAT
// folders, folder paths, and the nothing-found check.

#include "recovery/listing/folder_listing.h"

#include "platform/page.h"
#include "results/date_text.h"
#include "recovery/listing/exfat_file_list.h"
#include "recovery/fat/fat_directory.h"
#include "results/scan_context.h"
#include "results/fs_names.h"

#include <cstdio>
#include <optional>

namespace stelvoran {

namespace {

bool IsGroupItemText(const std::string& text)
{
    return text == "My Computer" || text == "Physical Drives" || text == "Logical Drives";
}

bool IsFat(const ScanContext& session)
{
    const FsKind fileSystem = session.scanParams.fileSystem;
    return IsFatKind(fileSystem);
}

// Reads a FAT folder's directory and names its subfolders from it.
void NameSubfoldersOf(ScanContext& session, const FolderNode& node)
{
    std::uint32_t self = node.self;
    TreeHandle item = node.item;
    VisitFatDirectory(session, self, [&](Bytes sector, std::uint64_t sectorNumber, const PrecedingSectorFetch& preceding) {
        return NameSubfolders(session, sector, sectorNumber, preceding, self, item);
    });
}

// True when a VolumeTable row has this cluster0Start.
bool IsVolumeCluster0(const ScanContext& session, std::uint64_t cluster0Start)
{
    const ResultTable& volumes = session.results.volumeTable;
    for (std::size_t row = 0; row < volumes.RowCount(); ++row) {
        if (volumes.GetNumber(row, BootCol::Cluster0Start) == cluster0Start)
            return true;
    }
    return false;
}

void AddFolderRow(ListingContext& context, const FolderNode& node, bool ntfs)
{
    std::vector<std::string> cells(ListCol::FileSys + 1);
    cells[ListCol::Name] = node.name;
    cells[ListCol::Type].assign(kFolderRowType);
    cells[ListCol::Size] = "0";
    if (ntfs) {
        DateTimeText text = FormatFileTime(node.date);
        cells[ListCol::Date] = text.date;
        cells[ListCol::Time] = text.time;
    } else {
        cells[ListCol::Date] = FormatFatDate(static_cast<std::uint16_t>(node.date & 0xFFFF));
        cells[ListCol::Time] = FormatFatTime(static_cast<std::uint16_t>(node.time & 0xFFFF));
    }
    if (node.self == kMiscellaneousSelf)
        cells[ListCol::Date] = TodayDateText();
    cells[ListCol::Debug1] = std::to_string(node.self);
    cells[ListCol::Debug2] = std::to_string(node.parent);
    cells[ListCol::Debug3] = std::to_string(node.item);
    // A folder is live or deleted; "QZR_Miscellaneous" is no folder of the volume.
    FileState state = node.deleted != 0 ? FileState::Deleted : FileState::Live;
    if (node.self == kMiscellaneousSelf)
        state = FileState::Unknown;
    context.list.AddRow(std::move(cells), {}, state);
    ++context.folders;
    context.ShowCounters();
}

}

void ListingContext::ShowCounters() const
{
    if (!page)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "%llu Folders, %llu Files", static_cast<unsigned long long>(folders),
        static_cast<unsigned long long>(files));
    page->SetText(TextRole::Counter, text);
}

namespace {

// How a folder's listing goes: which file system lists its files, and
// whether the Deep root lists each volume in a pass of its own.
struct ListingShape {
    bool ntfs { false };
    bool fat { false };
    bool exfat { false };
    bool deepVolumes { false };  // Deep FAT or exFAT results: each folder read with its volume's parameters
    bool deepFatRoot { false };  // ... and this is their root, listed volume by volume
    std::size_t volumeRows { 0 };
    bool volumeKnown { true };   // on the Deep page FAT files can be read only once a volume is known
    std::size_t passes { 1 };
};

ListingShape ShapeOf(const ListingContext& context, TreeHandle item)
{
    const ScanContext& session = context.session;
    ListingShape shape;
    shape.ntfs = session.scanParams.fileSystem == FsKind::Ntfs;
    shape.fat = IsFat(session);
    shape.exfat = session.scanParams.fileSystem == FsKind::ExFat;
    shape.deepVolumes = context.deepPage && (shape.fat || shape.exfat);
    shape.deepFatRoot = shape.deepVolumes && item == session.results.resultTree.FirstRoot();
    shape.volumeRows = session.results.volumeTable.RowCount();
    shape.volumeKnown = !context.deepPage || shape.volumeRows > 0;
    shape.passes = shape.deepFatRoot && shape.volumeRows > 0 ? shape.volumeRows : 1;
    return shape;
}

// The folder whose file rows one pass lists, once its folder rows are in.
struct PassFolderRows {
    std::uint32_t parentKey { 0 };
    bool listedDeleted { false };
};

// The first half of one pass: selects the pass's volume, names the item's
// subfolders from its directory and adds their rows. Empty when the item has
// no folder node.
std::optional<PassFolderRows> ListPassFolders(ListingContext& context, TreeHandle item, const ListingShape& shape,
    std::size_t pass)
{
    ScanContext& session = context.session;
    TreeModel& tree = session.results.resultTree;
    PassFolderRows folder;
    folder.parentKey = shape.ntfs ? kNtfsRootRecord : 0;
    if (shape.deepFatRoot && shape.volumeRows > 0) {
        SelectVolumeByRow(session, pass);
    } else if (item != tree.FirstRoot()) {
        FolderNode* node = tree.Folder(item);
        if (!node)
            return std::nullopt;
        folder.parentKey = node->self;
        if (shape.deepVolumes)
            SelectVolumeByCluster0(session, node->cluster0Start);
        if (shape.fat && node->self != kMiscellaneousSelf && !tree.Children(item).empty())
            NameSubfoldersOf(session, *node);
        folder.listedDeleted = node->deleted != 0;
    }

    for (TreeHandle child : tree.Children(item)) {
        if (session.listingCancelled.load())
            break;
        FolderNode* node = tree.Folder(child);
        if (!node || node->parent != folder.parentKey)
            continue;
        // The Deep root lists each volume's own top-level folders in its
        // pass; folders of no volume ("QZR_Miscellaneous") in the first.
        if (shape.deepFatRoot && shape.volumeRows > 0 && node->cluster0Start != session.scanParams.cluster0Start
            && (pass != 0 || IsVolumeCluster0(session, node->cluster0Start)))
            continue;
        // A folder inside a deleted folder is deleted too.
        if (folder.listedDeleted)
            node->deleted = 1;
        AddFolderRow(context, *node, shape.ntfs);
    }
    return folder;
}

// True when the item is one whose rows a listing shows at all.
bool IsListable(const TreeModel& tree, TreeHandle item)
{
    return tree.Exists(item) && !IsGroupItemText(tree.Text(item));
}

}

void ListFolderContents(ListingContext& context, TreeHandle item)
{
    ScanContext& session = context.session;
    TreeModel& tree = session.results.resultTree;
    if (!IsListable(tree, item))
        return;
    const ListingShape shape = ShapeOf(context, item);
    for (std::size_t pass = 0; pass < shape.passes; ++pass) {
        if (session.listingCancelled.load())
            break;
        const std::optional<PassFolderRows> folder = ListPassFolders(context, item, shape, pass);
        if (!folder)
            return;
        if (session.listingCancelled.load())
            break;
        if (shape.ntfs)
            ListNtfsFiles(context, folder->parentKey);
        else if (shape.exfat && folder->parentKey != kMiscellaneousSelf)
            ListExfatFiles(context, item == tree.FirstRoot() ? nullptr : tree.Folder(item),
                shape.deepFatRoot ? static_cast<int>(pass) : -1);
        else if (shape.fat && folder->parentKey != kMiscellaneousSelf && shape.volumeKnown)
            ListFatFiles(context, folder->parentKey, folder->listedDeleted, static_cast<int>(pass));
    }
    if (shape.deepFatRoot && shape.volumeRows > 0)
        LoadVolumeRow(session, 1);
}

bool CanListFatFilesApart(const ScanContext& session, bool deepPage)
{
    return !deepPage && IsFat(session);
}

std::optional<FatFilesToList> ListFolderRows(ListingContext& context, TreeHandle item)
{
    ScanContext& session = context.session;
    if (!IsListable(session.results.resultTree, item) || session.listingCancelled.load())
        return std::nullopt;
    const ListingShape shape = ShapeOf(context, item);
    const std::optional<PassFolderRows> folder = ListPassFolders(context, item, shape, 0);
    if (!folder || session.listingCancelled.load() || folder->parentKey == kMiscellaneousSelf)
        return std::nullopt;
    return FatFilesToList { folder->parentKey, folder->listedDeleted };
}

void PopulateFolderList(ListingContext& context, TreeHandle item)
{
    ScanContext& session = context.session;
    TreeModel& tree = session.results.resultTree;
    session.listingCancelled = false;
    context.folders = 0;
    context.files = 0;
    context.ShowCounters();
    context.list.Clear();
    if (context.page)
        context.page->SetText(TextRole::CurrentFolder, item == tree.FirstRoot() ? std::string(kRootName)
                                                                                : FolderPath(tree, item));
    ListFolderContents(context, item);
    context.ShowCounters();
    if (context.page)
        CheckNothingFound(session, *context.page, context.deepPage);
}

void ExpandFolderItem(ScanContext& session, TreeHandle item, bool deepPage)
{
    if (!IsFat(session) || session.results.folderNodes.Empty())
        return;
    TreeModel& tree = session.results.resultTree;
    if (item == tree.FirstRoot()) {
        // The root item has no folder node of its own; its folders are named
        // from the root directory by the scan.
        if (deepPage && session.results.volumeTable.RowCount() > 0)
            LoadVolumeRow(session, 1);
        return;
    }
    FolderNode* node = tree.Folder(item);
    if (!node)
        return;
    if (deepPage)
        SelectVolumeByCluster0(session, node->cluster0Start);
    if (node->self == kMiscellaneousSelf) {
        node->expanded = true;
        return;
    }
    if (node->expanded)
        return;
    node->expanded = true;
    NameSubfoldersOf(session, *node);
}

std::string FolderPath(const TreeModel& tree, TreeHandle item)
{
    std::string path = tree.Text(item);
    const TreeHandle firstRoot = tree.FirstRoot();
    if (item == firstRoot)
        return path;
    for (TreeHandle ancestor = tree.Parent(item); ancestor != kNoItem && ancestor != firstRoot;
         ancestor = tree.Parent(ancestor)) {
        std::string text = tree.Text(ancestor);
        if (text.empty() || text.back() != '\\')
            text += " \\";
        path = text + path;
    }
    return path;
}

std::vector<std::string> FolderPathParts(const TreeModel& tree, TreeHandle item)
{
    std::vector<std::string> parts;
    const TreeHandle firstRoot = tree.FirstRoot();
    for (TreeHandle current = item; current != kNoItem && current != firstRoot; current = tree.Parent(current))
        parts.push_back(tree.Text(current));
    return { parts.rbegin(), parts.rend() };
}

bool IsResultEmpty(const ScanContext& session)
{
    if (session.resultsFound)
        return false;
    const TreeModel& tree = session.results.resultTree;
    std::size_t count = tree.ItemCount();
    if (count <= 1)
        return true;
    if (count == 2) {
        auto order = tree.PreOrder();
        return order.size() == 2 && tree.Text(order[1].first) == kMiscellaneousName;
    }
    return false;
}

bool CheckNothingFound(ScanContext& session, Page& page, bool deepPage)
{
    bool& shown = session.nothingFoundShown[deepPage ? 1 : 0];
    if (shown || !IsResultEmpty(session))
        return false;
    shown = true;
    page.ShowNothingFound(deepPage);
    return true;
}

}
