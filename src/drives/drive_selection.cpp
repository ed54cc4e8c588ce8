/*
 * Handles a selection in the drive tree. The item's depth and its parent decide whether it is a
 * group, a disk, a logical drive, a partition or a recognised entry. Each case fills the shared
 * DriveState (selected item, name, properties, range, file-system choice) and sets the scan
 * target's selection kind. The helpers find a partition record by its tree item, read a drive's
 * sector count from the logical-drive list, and build the recognised-table key.
 */
#include "drives/drive_selection.h"

#include "platform/format_size.h"
#include "results/scan_context.h"
#include "drives/device_discovery.h"
#include "results/fs_names.h"
#include "drives/partition_table.h"

#include <algorithm>
#include <cctype>

namespace stelvoran {

namespace {

// The char goes through unsigned char first, because tolower is undefined for negative values
// other than EOF.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Rebuilds diskRows from the children of "Physical Drives". Numbers are given in tree order before
// sorting, and a child without an entry is skipped without using up a number.
void ListDisksOfGroup(ScanContext& session)
{
    DriveState& drives = session.drives;
    drives.diskRows.clear();
    int row = 1;
    for (TreeHandle child : drives.tree.Children(drives.physicalDrives)) {
        const DeviceEntry* entry = EntryOf(session, child);
        if (!entry)
            continue;
        drives.diskRows.push_back({ std::to_string(row++), entry->diskName, entry->model, entry->sizeAndMedia });
    }
    // Sorted by "Disk number" as text: Disk10 comes before Disk2.
    std::stable_sort(drives.diskRows.begin(), drives.diskRows.end(),
        [](const auto& a, const auto& b) { return Lower(a[1]) < Lower(b[1]); });
}

}

std::string RecognisedKey(const std::string& drivePath)
{
    return "Log|" + drivePath + "|";
}

// The first entry containing the volume text decides the result, so a matching entry with nothing
// after its last "|" returns false without searching further. On false, sectors is left untouched.
// For example, an entry ending "|1024" gives 1024.
bool DriveSectorsFromList(const ScanContext& session, const std::string& volume, std::uint64_t& sectors)
{
    for (const auto& entry : session.drives.logicalDriveList) {
        if (entry.find(volume) == std::string::npos)
            continue;
        auto bar = entry.rfind('|');
        if (bar == std::string::npos || bar + 1 >= entry.size())
            return false;
        sectors = ParseUnsigned(std::string_view(entry).substr(bar + 1));
        return true;
    }
    return false;
}

// Linear search over every disk and each recorded slot; the first match wins, and the outputs stay
// unchanged on false.
bool FindPartitionOfItem(const ScanContext& session, TreeHandle item, int& disk, int& partitionIndex)
{
    const DriveState& drives = session.drives;
    for (int d = 0; d < kMaxDisks; ++d) {
        const DiskPartitions& row = drives.partitions[static_cast<std::size_t>(d)];
        for (int i = 0; i < row.count && i < kMaxPartitions; ++i) {
            if (row.records[static_cast<std::size_t>(i)].item == item) {
                disk = d;
                partitionIndex = i;
                return true;
            }
        }
    }
    return false;
}

void SelectDriveItem(ScanContext& session, TreeHandle item)
{
    DriveState& drives = session.drives;
    TreeModel& tree = drives.tree;
    // An item that no longer exists leaves the whole selection as it was.
    if (!tree.Exists(item))
        return;
    drives.selectedItem = item;
    std::string text = tree.Text(item);
    drives.selectionName = text;
    if (item == drives.physicalDrives) {
        drives.properties.clear();
        ListDisksOfGroup(session);
        // The selection kind is parsed from the group's label, with None when the label names no
        // kind.
        session.target.selectionKind = ParseSelectionKind(text).value_or(SelectionKind::None);
        return;
    }
    if (item == drives.logicalDrives || item == drives.myComputer) {
        drives.properties.clear();
        session.target.selectionKind = ParseSelectionKind(text).value_or(SelectionKind::None);
        return;
    }
    // Depth: the number of ancestors up to the top-level item.
    int ancestors = 0;
    // The walk is capped at 8 steps. Under "My Computer" a disk or drive item has 2 ancestors and
    // a partition or recognised entry has 3.
    for (TreeHandle p = tree.Parent(item); p != kNoItem && ancestors < 8; p = tree.Parent(p))
        ++ancestors;
    TreeHandle parent = tree.Parent(item);
    // Basic Search never touches the range fields.
    bool rangePage = drives.page != PageKind::Basic;
    if (ancestors == 2 && parent == drives.physicalDrives) {
        ShowDiskProperties(session, item);
        session.target.selectionKind = SelectionKind::HardDisk;
        // currentDiskSectors is read only after ShowDiskProperties has run for this item. The
        // range then spans the whole disk: 1000 sectors gives {0, 0, 1000, 1000}.
        std::string count = std::to_string(drives.currentDiskSectors);
        if (rangePage)
            drives.range = { "0", "0", count, count };
        if (drives.page == PageKind::Deep) {
            auto children = tree.Children(item);
            // A file system is taken only when the disk has exactly one child item; otherwise the
            // choice becomes Unknown.
            std::string fs = children.size() == 1 ? FsNameFromLabel(tree.Text(children[0])) : std::string();
            const FsKind kind = FsKindOrUnknown(fs);
            drives.fsChoice = IsKnownFsKind(kind) ? kind : FsKind::Unknown;
        }
    } else if (ancestors == 2 && parent == drives.logicalDrives) {
        ShowDriveProperties(session, item);
        session.target.selectionKind = SelectionKind::Logical;
        const DeviceEntry* entry = EntryOf(session, item);
        // Without an entry the range fields keep their previous values.
        if (rangePage && entry)
            drives.range = { "0", "0", entry->sectorsText, entry->sectorsText };
        if (drives.page == PageKind::Deep && entry)
            drives.fsChoice = FsChoiceFor(entry->fileSystemName);
    } else if (ancestors == 3) {
        if (text.find("Recognised") != std::string::npos) {
            SelectRecognisedItem(session, item);
            return;
        }
        int disk = 0;
        int index = 0;
        // An unrecorded item returns here with the selected item and name already updated but the
        // selection kind unchanged.
        if (!FindPartitionOfItem(session, item, disk, index))
            return;
        LoadDiskFigures(session, disk, drives.physicalDrives);
        drives.currentDiskIndex = disk;
        ShowPartitionProperties(session, drives.partitions[static_cast<std::size_t>(disk)].names[static_cast<std::size_t>(index)],
            index, disk);
        session.target.selectionKind = SelectionKind::Part;
    }
}

void SelectRecognisedItem(ScanContext& session, TreeHandle item)
{
    DriveState& drives = session.drives;
    TreeModel& tree = drives.tree;
    std::string text = tree.Text(item);
    // The parent's label starts with the drive letter, so "C:" gives the key "Log|\\.\C:|".
    std::string volume = tree.Text(tree.Parent(item)).substr(0, 2);
    std::string key = RecognisedKey("\\\\.\\" + volume);
    drives.selectedItem = item;
    drives.recognisedKey = key;
    session.target.selectionKind = SelectionKind::Recognised;

    const ResultTable& table = session.results.recognisedPartitionTable;
    std::vector<std::size_t> rows;
    for (std::int64_t row = table.FindFirst(key); row >= 0;
         row = table.FindNext(key, static_cast<std::size_t>(row)))
        rows.push_back(static_cast<std::size_t>(row));

    // For "Recognised 2 - ... - NTFS", head is "Recognised 2 ", the entry number is 2 (skipping
    // the 10 letters of "Recognised"), and the text after the last dash gives "NTFS". With no
    // dash, head is the whole label.
    auto dash = text.find('-');
    std::string head = text.substr(0, dash);
    drives.selectionName = Trim(head);
    std::uint64_t entry = 0;
    if (auto at = head.find("Recognised"); at != std::string::npos)
        entry = ParseUnsigned(Trim(head.substr(at + 10)));
    auto lastDash = text.rfind('-');
    drives.fsChoice = FsChoiceFor(lastDash == std::string::npos ? std::string() : Trim(text.substr(lastDash + 1)));

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // The entry number counts from 1. A 0 or a number past the matching rows leaves start and end
    // at 0.
    if (entry >= 1 && entry - 1 < rows.size()) {
        start = table.GetNumber(rows[entry - 1], RecognisedCol::StartSector);
        end = table.GetNumber(rows[entry - 1], RecognisedCol::EndSector);
    }
    // When the list lacks the drive, total stays at end. The end is then clamped to the listed
    // total: end 2000 with total 1500 gives {0, start, 1500, 1500}.
    std::uint64_t total = end;
    if (!DriveSectorsFromList(session, volume, total))
        total = end;
    end = std::min(end, total);
    drives.range = { "0", std::to_string(start), std::to_string(end), std::to_string(total) };
}

}
