// The saving walk: which folders and files a save takes, and where they go
// below the destination.

#include "recovery/saving/save_walk.h"

#include "platform/error_text.h"
#include "recovery/listing/exfat_file_list.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/listing/list_selection.h"
#include "results/result_table.h"
#include "recovery/saving/safe_path.h"
#include "results/scan_context.h"
#include "results/fs_names.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>

namespace stelvoran {

namespace {

struct FolderPlan {
    TreeHandle item { kNoItem };
    std::vector<std::string> parts; // path below the destination
    std::vector<SaveRequest> files; // target paths are filled when the folder exists
    // Deep FAT: the VolumeTable row each file belongs to (parallel to files).
    std::vector<std::optional<std::size_t>> volumeRows;
};

// A Deep FAT result: its folders belong to the volumes of the VolumeTable,
// and each file must be read with its own volume's parameters.
bool IsDeepFat(const ScanContext& session)
{
    const FsKind fileSystem = session.scanParams.fileSystem;
    return (IsFatKind(fileSystem) || fileSystem == FsKind::ExFat) && session.results.volumeTable.RowCount() > 0;
}

// The VolumeTable row of a volume's cluster0Start.
std::optional<std::size_t> VolumeRowOf(const ScanContext& session, std::uint64_t cluster0Start)
{
    const ResultTable& volumes = session.results.volumeTable;
    for (std::size_t row = 0; row < volumes.RowCount(); ++row) {
        if (volumes.GetNumber(row, BootCol::Cluster0Start) == cluster0Start)
            return row;
    }
    return std::nullopt;
}

// The volume of one listed file row: the Deep root lists each volume in its
// own pass (the row's volume column), any other folder is of one volume.
std::optional<std::size_t> VolumeOfListRow(ScanContext& session, const FileList& list, std::size_t row, TreeHandle listedItem)
{
    if (!IsDeepFat(session))
        return std::nullopt;
    const TreeModel& tree = session.results.resultTree;
    if (listedItem == tree.FirstRoot()) {
        const std::string pass = list.Cell(row, ListCol::FileSys);
        if (pass.empty())
            return std::nullopt;
        return static_cast<std::size_t>(ParseUnsigned(pass));
    }
    const FolderNode* node = tree.Folder(listedItem);
    return node ? VolumeRowOf(session, node->cluster0Start) : std::nullopt;
}

}

SaveRequest RequestFromRow(const ScanContext& session, const FileList& list, std::size_t row)
{
    SaveRequest request;
    request.name = list.Cell(row, ListCol::Name);
    request.size = ParseUnsigned(list.Cell(row, ListCol::Size));
    request.times = list.Times(row);
    request.rowKey = RowTickKey(list, row);
    std::uint64_t location = ParseUnsigned(list.Cell(row, ListCol::Debug1));
    if (session.scanParams.fileSystem == FsKind::Ntfs)
        request.recordSector = location;
    else if (location <= UINT32_MAX) // FAT cluster numbers are 32-bit; anything wider is not one
        request.firstCluster = static_cast<std::uint32_t>(location);
    if (session.scanParams.fileSystem != FsKind::Ntfs && session.scanParams.fileSystem != FsKind::ExFat)
        request.deleted = list.Cell(row, ListCol::Debug2) == kFatDeletedRowMark;
    if (session.scanParams.fileSystem == FsKind::ExFat)
        {
        request.exfatFlags = static_cast<std::uint32_t>(ParseUnsigned(list.Cell(row, ListCol::Debug2)) & 0xFF);
        request.validLength = ExfatRowValidLength(list.Cell(row, ListCol::Sfn), request.size);
    }
    return request;
}

namespace {

// Gives the item and its ancestors their names from their parents'
// directories (once per folder), so the path below the destination uses the
// names the medium holds.
void NameAncestry(ScanContext& session, TreeHandle item)
{
    TreeModel& tree = session.results.resultTree;
    std::vector<TreeHandle> chain;
    for (TreeHandle current = tree.Parent(item); current != kNoItem; current = tree.Parent(current))
        chain.push_back(current);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        ExpandFolderItem(session, *it, IsDeepFat(session));
}

// Which rows of a folder's listing a plan takes; none given takes every file.
using RowChoice = std::function<bool(const FileList& list, std::size_t row)>;

// Lists a folder silently and plans its files (those `choose` takes).
FolderPlan PlanFolder(ScanContext& session, TreeHandle item, const RowChoice& choose = {})
{
    NameAncestry(session, item);
    const bool deep = IsDeepFat(session);
    FileList list(deep);
    ListingContext listing { session, list };
    // A save takes the files the listing shows: after a Deep search of FAT
    // that accepted no volume, the listing shows none, so none is saved
    // (the parameters of a rejected boot sector are not a volume).
    const FsKind fileSystem = session.scanParams.fileSystem;
    const bool fat = IsFatKind(fileSystem);
    listing.deepPage = deep || (fat && session.drives.page == PageKind::Deep);
    ListFolderContents(listing, item);
    FolderPlan plan;
    plan.item = item;
    plan.parts = FolderPathParts(session.results.resultTree, item);
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
        if (!list.IsFolderRow(row) && (!choose || choose(list, row))) {
            plan.files.push_back(RequestFromRow(session, list, row));
            plan.volumeRows.push_back(VolumeOfListRow(session, list, row, item));
        }
    }
    return plan;
}

// Items in pre-order: each given item, with its whole subtree when asked;
// every item once.
std::vector<TreeHandle> OrderItems(const TreeModel& tree, const std::vector<TreeHandle>& items, bool withSubtrees)
{
    std::vector<TreeHandle> ordered;
    std::unordered_set<TreeHandle> seen;
    for (TreeHandle item : items) {
        std::vector<TreeHandle> pending { item };
        while (!pending.empty()) {
            TreeHandle current = pending.back();
            pending.pop_back();
            if (!tree.Exists(current) || !seen.insert(current).second)
                continue;
            ordered.push_back(current);
            if (!withSubtrees)
                continue;
            auto children = tree.Children(current);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(*it);
        }
    }
    return ordered;
}

// Keeps the verdict of a file's content check for its folder's listings:
// the reason when it was found damaged, no mark when it was saved whole.
void MarkDamage(SaveContext& context, TreeHandle item, const SaveRequest& request, bool damaged)
{
    if (request.rowKey.empty())
        return;
    const std::vector<FileOutcome>& outcomes = context.totals.outcomes;
    std::string reason;
    if (damaged)
        reason = !outcomes.empty() && !outcomes.back().damage.empty() ? outcomes.back().damage : "damaged";
    context.session.results.fileDamage.Set(item, request.rowKey, reason);
}

void ExecutePlans(SaveContext& context, const std::string& destination, std::vector<FolderPlan>& plans)
{
    SaveTotals& totals = context.totals;
    totals.foldersTotal += plans.size();
    for (const auto& plan : plans) {
        totals.filesTotal += plan.files.size();
        for (const SaveRequest& request : plan.files)
            totals.bytesTotal += request.size;
    }
    context.ShowFileCount();

    for (auto& plan : plans) {
        if (context.StopAll())
            return;
        std::string folder = CreateFoldersBelow(destination, plan.parts);
        if (folder.empty()) {
            // The folder cannot exist below the destination: its files fail.
            const std::string reason = "its folder cannot be created: " + ErrorText(errno);
            const std::string below = JoinBelow(destination, plan.parts);
            for (const SaveRequest& request : plan.files)
                totals.outcomes.push_back({ below + "/" + SafeComponent(request.name), reason, 0, {} });
            totals.filesFailed += plan.files.size();
            totals.filesDone += plan.files.size();
            context.ShowFileCount();
            continue;
        }
        ++totals.foldersDone;
        context.ShowFileCount();
        for (std::size_t f = 0; f < plan.files.size(); ++f) {
            SaveRequest& request = plan.files[f];
            // Each file is read with its own volume's parameters.
            if (f < plan.volumeRows.size() && plan.volumeRows[f])
                SelectVolumeByRow(context.session, *plan.volumeRows[f]);
            request.targetPath = folder + "/" + SafeComponent(request.name);
            const std::uint64_t damagedBefore = totals.filesDamaged;
            const SaveStatus status = SaveRecoveredFile(context, request);
            if (status == SaveStatus::Saved && !context.privateTargets)
                MarkDamage(context, plan.item, request, totals.filesDamaged > damagedBefore);
            if (status == SaveStatus::Stopped || context.StopAll())
                return;
        }
    }
}

// Executes the plans, then makes the first volume of a Deep FAT result
// current again, as after a listing.
void ExecutePlansAndRestore(SaveContext& context, const std::string& destination, std::vector<FolderPlan>& plans)
{
    // Files are written on a thread of their own while the next are read;
    // every one is written, and its failure counted, before the save ends.
    // Open's private copies are written by the save itself.
    TargetWriter writer;
    if (!context.privateTargets)
        context.writer = &writer;
    ExecutePlans(context, destination, plans);
    writer.Drain();
    CollectWriteFailures(context);
    context.writer = nullptr;
    if (IsDeepFat(context.session))
        LoadVolumeRow(context.session, 1);
}

}

void SaveFolderItems(SaveContext& context, const std::string& destination, const std::vector<TreeHandle>& items,
    bool withSubtrees)
{
    ScanContext& session = context.session;
    std::vector<FolderPlan> plans;
    for (TreeHandle item : OrderItems(session.results.resultTree, items, withSubtrees)) {
        if (context.StopAll())
            return;
        plans.push_back(PlanFolder(session, item));
    }
    ExecutePlansAndRestore(context, destination, plans);
}

void SaveCheckedItems(SaveContext& context, const std::string& destination)
{
    const TreeModel& tree = context.session.results.resultTree;
    std::vector<TreeHandle> checked;
    for (const auto& [item, depth] : tree.PreOrder()) {
        if (tree.State(item) == StateImage::Checked)
            checked.push_back(item);
    }
    SaveFolderItems(context, destination, checked, false);
}

void SaveAllItems(SaveContext& context, const std::string& destination)
{
    const TreeModel& tree = context.session.results.resultTree;
    std::vector<TreeHandle> all;
    for (const auto& [item, depth] : tree.PreOrder())
        all.push_back(item);
    SaveFolderItems(context, destination, all, false);
}

void SaveListRows(SaveContext& context, const std::string& destination, const FileList& list,
    const std::vector<std::size_t>& rows, TreeHandle listedItem)
{
    ScanContext& session = context.session;
    TreeModel& tree = session.results.resultTree;
    std::vector<FolderPlan> plans;
    FolderPlan own;
    own.item = listedItem;
    std::vector<TreeHandle> folderItems;
    for (std::size_t row : rows) {
        if (row >= list.RowCount())
            continue;
        if (list.IsFolderRow(row))
            folderItems.push_back(static_cast<TreeHandle>(ParseUnsigned(list.Cell(row, ListCol::Debug3))));
        else {
            own.files.push_back(RequestFromRow(session, list, row));
            own.volumeRows.push_back(VolumeOfListRow(session, list, row, listedItem));
        }
    }
    if (!own.files.empty()) {
        NameAncestry(session, listedItem);
        own.parts = FolderPathParts(tree, listedItem);
        plans.push_back(std::move(own));
    }
    for (TreeHandle item : OrderItems(tree, folderItems, true))
        plans.push_back(PlanFolder(session, item));
    ExecutePlansAndRestore(context, destination, plans);
}

void SaveMatchingItems(SaveContext& context, const std::string& destination, const FileFilter& filter)
{
    ScanContext& session = context.session;
    const TreeModel& tree = session.results.resultTree;
    std::vector<FolderPlan> plans;
    for (const auto& [item, depth] : tree.PreOrder()) {
        if (context.StopAll())
            return;
        const TreeHandle listed = item;
        FolderPlan plan = PlanFolder(session, item, [&](const FileList& list, std::size_t row) {
            return RowPassesFilter(session, list, row, listed, filter);
        });
        // Folders without a matching file are not created.
        if (!plan.files.empty())
            plans.push_back(std::move(plan));
    }
    ExecutePlansAndRestore(context, destination, plans);
}

void SaveCheckedAndTicked(SaveContext& context, const std::string& destination)
{
    ScanContext& session = context.session;
    TreeModel& tree = session.results.resultTree;
    std::vector<FolderPlan> plans;
    std::unordered_set<TreeHandle> whole; // folders planned with all their files
    for (const auto& [item, depth] : tree.PreOrder()) {
        if (tree.State(item) != StateImage::Checked)
            continue;
        if (context.StopAll())
            return;
        whole.insert(item);
        plans.push_back(PlanFolder(session, item));
    }
    // Ticked folder rows bring their whole subtrees; ticked file rows their
    // own files, unless their folder is taken whole already.
    std::vector<TreeHandle> tickedFolders;
    for (TreeHandle folder : session.results.fileTicks.Folders()) {
        if (context.StopAll())
            return;
        const auto keys = session.results.fileTicks.KeysOf(folder);
        for (const std::string& key : keys) {
            if (key.starts_with('D'))
                tickedFolders.push_back(static_cast<TreeHandle>(ParseUnsigned(std::string_view(key).substr(1))));
        }
        if (whole.count(folder) != 0 || !tree.Exists(folder))
            continue;
        FolderPlan plan = PlanFolder(session, folder, [&keys](const FileList& list, std::size_t row) {
            return keys.count(RowTickKey(list, row)) != 0;
        });
        if (!plan.files.empty())
            plans.push_back(std::move(plan));
    }
    for (TreeHandle item : OrderItems(tree, tickedFolders, true)) {
        if (whole.insert(item).second)
            plans.push_back(PlanFolder(session, item));
    }
    // A folder planned for some ticked files and later taken whole keeps
    // only its whole plan.
    std::vector<FolderPlan> kept;
    std::unordered_set<TreeHandle> planned;
    for (auto it = plans.rbegin(); it != plans.rend(); ++it) {
        if (planned.insert(it->item).second)
            kept.push_back(std::move(*it));
    }
    std::reverse(kept.begin(), kept.end());
    ExecutePlansAndRestore(context, destination, kept);
}

}
