#include "recovery/listing/list_selection.h"

#include "recovery/listing/exfat_file_list.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/listing/listing_in_order.h"
#include "results/fs_names.h"
#include "results/result_table.h"
#include "results/scan_context.h"

namespace stelvoran {

namespace {

// Whether a file row is of a deleted file, by the marks each file system's
// listing leaves: FAT writes a mark into Debug2, exFAT a flag bit there; an
// NTFS row is deleted when its folder is.
bool RowIsDeleted(const ScanContext& session, const FileList& list, std::size_t row, TreeHandle listedItem)
{
    const FsKind fileSystem = session.scanParams.fileSystem;
    if (fileSystem == FsKind::ExFat)
        return (ParseUnsigned(list.Cell(row, ListCol::Debug2)) & kExfatRowDeleted) != 0;
    if (fileSystem == FsKind::Ntfs) {
        const FolderNode* node = session.results.resultTree.Folder(listedItem);
        return node && node->deleted != 0;
    }
    return list.Cell(row, ListCol::Debug2) == kFatDeletedRowMark;
}

}

std::string RowTickKey(const FileList& list, std::size_t row)
{
    // Folder rows are named by their tree item; file rows by what tells two
    // entries of one folder apart. The unit separator cannot occur in a cell
    // that matters here (names have their control characters replaced).
    if (list.IsFolderRow(row))
        return "D" + list.Cell(row, ListCol::Debug3);
    std::string key = "F";
    for (std::size_t column : { ListCol::Name, ListCol::Size, ListCol::Debug1, ListCol::Debug2, ListCol::FileSys }) {
        key += list.Cell(row, column);
        key += '\x1f';
    }
    return key;
}

bool RowPassesFilter(const ScanContext& session, const FileList& list, std::size_t row, TreeHandle listedItem,
    const FileFilter& filter)
{
    if (row >= list.RowCount() || list.IsFolderRow(row))
        return false;
    if (filter.Empty())
        return true;
    const std::string name = list.Cell(row, ListCol::Name);
    const std::string date = list.Cell(row, ListCol::Date);
    FileFacts facts;
    facts.name = name;
    facts.size = ParseUnsigned(list.Cell(row, ListCol::Size));
    facts.date = date;
    facts.deleted = filter.deletedOnly && RowIsDeleted(session, list, row, listedItem);
    return filter.Matches(facts);
}

void TickRow(ScanContext& session, FileList& list, std::size_t row, TreeHandle listedItem, bool ticked)
{
    if (row >= list.RowCount())
        return;
    list.SetChecked(row, ticked);
    session.results.fileTicks.Set(session.results.resultTree, listedItem, RowTickKey(list, row), ticked);
}

void RestoreDamage(const ScanContext& session, FileList& list, TreeHandle listedItem)
{
    const auto marks = session.results.fileDamage.MarksOf(listedItem);
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
        if (list.IsFolderRow(row))
            continue;
        auto found = marks.find(RowTickKey(list, row));
        list.SetDamage(row, found == marks.end() ? std::string() : found->second);
    }
}

void RestoreTicks(const ScanContext& session, FileList& list, TreeHandle listedItem)
{
    const auto keys = session.results.fileTicks.KeysOf(listedItem);
    if (keys.empty())
        return;
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
        if (keys.count(RowTickKey(list, row)) != 0)
            list.SetChecked(row, true);
    }
}

FilterMatches FindFilterMatches(ScanContext& session, const FileFilter& filter, bool deepPage)
{
    FilterMatches matches;
    const TreeModel& tree = session.results.resultTree;
    std::vector<TreeHandle> items;
    for (const auto& [item, depth] : tree.PreOrder())
        items.push_back(item);
    ListFoldersInOrder(session, deepPage, items, [&](TreeHandle item, FileList& list, const std::string&) {
        if (session.listingCancelled.load())
            return false;
        std::uint64_t found = 0;
        for (std::size_t row = 0; row < list.RowCount(); ++row) {
            if (RowPassesFilter(session, list, row, item, filter))
                ++found;
        }
        if (found == 0)
            return true;
        matches.files += found;
        matches.direct.insert(item);
        // Each ancestor once: the walk up stops at one already shown.
        for (TreeHandle up = item; up != kNoItem && matches.shown.insert(up).second; up = tree.Parent(up)) {
        }
        return true;
    });
    // The listings chose each folder's volume; the first one is current
    // again, as after any listing.
    const FsKind fileSystem = session.scanParams.fileSystem;
    if (deepPage && (IsFatKind(fileSystem) || fileSystem == FsKind::ExFat) && session.results.volumeTable.RowCount() > 0)
        LoadVolumeRow(session, 1);
    return matches;
}

}
