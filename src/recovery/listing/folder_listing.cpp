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

void ListFolderContents(ListingContext& context, TreeHandle item)
{
    ScanContext& session = context.session;
    TreeModel& tree = session.results.resultTree;
    if (!tree.Exists(item) || IsGroupItemText(tree.Text(item)))
        return;
    const bool ntfs = session.scanParams.fileSystem == FsKind::Ntfs;
    const bool fat = IsFat(session);
    const bool exfat = session.scanParams.fileSystem == FsKind::ExFat;
    const TreeHandle root = tree.FirstRoot();
    // Deep FAT and exFAT results may hold several volumes, each read with
    // its own parameters.
    const bool deepVolumes = context.deepPage && (fat || exfat);
    const bool deepFatRoot = deepVolumes && item == root;
    const std::size_t volumeRows = session.results.volumeTable.RowCount();
    // On the Deep page FAT files can be read only once a volume is known.
    const bool volumeKnown = !context.deepPage || volumeRows > 0;
    const std::size_t passes = deepFatRoot && volumeRows > 0 ? volumeRows : 1;

    for (std::size_t pass = 0; pass < passes; ++pass) {
        if (session.listingCancelled.load())
            break;
        std::uint32_t parentKey = ntfs ? kNtfsRootRecord : 0;
        bool listedDeleted = false;
        if (deepFatRoot && volumeRows > 0) {
            SelectVolumeByRow(session, pass);
        } else if (item != root) {
            FolderNode* node = tree.Folder(item);
            if (!node)
                return;
            parentKey = node->self;
            if (deepVolumes)
                SelectVolumeByCluster0(session, node->cluster0Start);
            if (fat && node->self != kMiscellaneousSelf && !tree.Children(item).empty())
                NameSubfoldersOf(session, *node);
            listedDeleted = node->deleted != 0;
        }

        for (TreeHandle child : tree.Children(item)) {
            if (session.listingCancelled.load())
                break;
            FolderNode* node = tree.Folder(child);
            if (!node || node->parent != parentKey)
                continue;
            // The Deep root lists each volume's own top-level folders in its
            // pass; folders of no volume ("QZR_Miscellaneous") in the first.
            if (deepFatRoot && volumeRows > 0 && node->cluster0Start != session.scanParams.cluster0Start
                && (pass != 0 || IsVolumeCluster0(session, node->cluster0Start)))
                continue;
            // A folder inside a deleted folder is deleted too.
            if (listedDeleted)
                node->deleted = 1;
            AddFolderRow(context, *node, ntfs);
        }

        if (session.listingCancelled.load())
            break;
        if (ntfs)
            ListNtfsFiles(context, parentKey);
        else if (exfat && parentKey != kMiscellaneousSelf)
            ListExfatFiles(context, item == root ? nullptr : tree.Folder(item), deepFatRoot ? static_cast<int>(pass) : -1);
        else if (fat && parentKey != kMiscellaneousSelf && volumeKnown)
            ListFatFiles(context, parentKey, listedDeleted, static_cast<int>(pass));
    }
    if (deepFatRoot && volumeRows > 0)
        LoadVolumeRow(session, 1);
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
