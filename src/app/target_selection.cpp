/*
 * Turns the selected item of the drive tree, plus the properties rows and range boxes that go with
 * it, into the session's scan target for the Basic, Deep or carving page. Basic takes the item's
 * own range and file system. Deep and carving check the user's start and end sectors, and Deep
 * also checks the chosen file system. A logical drive is remapped to the disk that holds it, and
 * the user's range inside the drive is shifted into disk sectors. The command-line entry points
 * build the tree without messages, select an item and fill the target by the Basic rules.
 */
#include "app/target_selection.h"

#include "platform/page.h"
#include "platform/null_page.h"
#include "drives/partition_table.h"
#include "app/session.h"
#include "drives/device_discovery.h"
#include "drives/drive_selection.h"
#include "results/fs_names.h"
#include "recovery/partitions/partition_search.h"

#include <iterator>
#include <optional>

namespace stelvoran {

namespace {

constexpr const char* kSelectDriveMessage
    = "First you need to select Physical or Logical Drive from the Tree, which you want to recover.";
constexpr const char* kEndSectorMessage
    = "The value of \xE2\x80\x98" "End Sector\xE2\x80\x99 cannot be less than or equal to the \xE2\x80\x98"
      "Start Sector\xE2\x80\x99 of the Drive.";
constexpr const char* kStartSectorMessage = "Please enter the \xE2\x80\x98" "Start Sector\xE2\x80\x99 of the Drive.";
constexpr const char* kSelectFsMessage = "Select file system type for recovery of selected drive.";

// The value of a drive properties row, or an empty string when the list has fewer rows.
std::string Row(const Session& session, std::size_t row)
{
    const auto& properties = session.drives.properties;
    return row < properties.size() ? properties[row].value : std::string();
}

std::uint64_t RowNumber(const Session& session, std::size_t row)
{
    return ParseUnsigned(Row(session, row));
}

// An empty box gives nullopt, so a box left blank is kept apart from one holding "0"; any other
// text is parsed.
std::optional<std::uint64_t> Field(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    return ParseUnsigned(text);
}

// A disk number outside 0..kMaxDisks-1, including the -1 that SelectedDiskNumber returns for no
// disk, gives an empty path instead of reading past diskPaths.
std::string DiskPath(const Session& session, int disk)
{
    if (disk < 0 || disk >= kMaxDisks)
        return {};
    return session.drives.diskPaths[static_cast<std::size_t>(disk)];
}

// True when the selected item lies under "Physical Drives" or "Logical
// Drives" of "My Computer".
bool SelectionInDriveGroups(const Session& session)
{
    const DriveState& drives = session.drives;
    TreeHandle item = drives.selectedItem;
    if (!drives.tree.Exists(item))
        return false;
    // The walk climbs at most 8 levels and stops at kNoItem. A group item counts only when its
    // parent is myComputer, so selecting the group itself also passes.
    for (int depth = 0; item != kNoItem && depth < 8; ++depth) {
        TreeHandle parent = drives.tree.Parent(item);
        if ((item == drives.physicalDrives || item == drives.logicalDrives) && parent == drives.myComputer)
            return true;
        item = parent;
    }
    return false;
}

// The disk a whole-disk selection names.
int SelectedDiskNumber(const Session& session)
{
    const DeviceEntry* entry = EntryOf(session, session.drives.selectedItem);
    // Returns -1 when the selection has no entry or is not a disk; callers then use drive index 0
    // and an empty path.
    return entry && entry->isDisk ? static_cast<int>(ParseUnsigned(entry->diskNumberText)) : -1;
}

// The volume-to-disk remap of a logical drive: the disk's path and figures.
// Returns the drive's entry, or null.
const DeviceEntry* RemapDrive(Session& session)
{
    const DeviceEntry* entry = EntryOf(session, session.drives.selectedItem);
    if (!entry || entry->isDisk)
        return nullptr;
    ScanTarget& target = session.target;
    // The drive's path and index are replaced by those of its disk, so the callers must give
    // ranges in disk sectors from here on.
    target.devicePath = DeviceCatalog::DiskPath(entry->diskNumber);
    target.driveIndex = static_cast<std::uint16_t>(entry->diskNumber);
    LoadDiskFigures(session, entry->diskNumber, session.drives.physicalDrives);
    return entry;
}

// The file system of a whole disk: that of its single partition, else the
// one all its partitions share, else a guess by size.
FsKind WholeDiskFsName(const Session& session, std::uint64_t rangeEnd)
{
    const DriveState& drives = session.drives;
    auto children = drives.tree.Children(drives.selectedItem);
    // Example: a single child's label decides alone. Children labelled FAT32 and FAT32 give FAT32,
    // while FAT32 and NTFS fall back to a guess from the whole disk's size. A disk with no
    // children is also guessed.
    if (children.size() == 1)
        return NormaliseFsName(FsNameFromLabel(drives.tree.Text(children[0])));
    std::string shared;
    for (TreeHandle child : children) {
        std::string fs = FsNameFromLabel(drives.tree.Text(child));
        if (shared.empty())
            shared = fs;
        else if (shared != fs)
            return GuessFsBySize(kWholeDiskStartSector, rangeEnd);
    }
    return shared.empty() ? GuessFsBySize(kWholeDiskStartSector, rangeEnd) : NormaliseFsName(shared);
}

// Basic page, the item's own range by the selection kind. On failure sets
// `error` (empty: refused without a message).
bool FillBasicRange(Session& session, std::string& error)
{
    ScanTarget& target = session.target;
    const SelectionKind kind = target.selectionKind;
    // A partition: disk number from row 0, file system from row 2, range from rows 4 and 5.
    if (kind == SelectionKind::Part) {
        int disk = static_cast<int>(RowNumber(session, 0));
        target.driveIndex = static_cast<std::uint16_t>(disk);
        target.rangeStart = RowNumber(session, 4);
        target.rangeEnd = RowNumber(session, 5);
        target.devicePath = DiskPath(session, disk);
        target.fileSystem = NormaliseFsName(Row(session, 2));
    } else if (kind == SelectionKind::HardDisk) {
        // The whole disk runs from kWholeDiskStartSector to the end in row 6.
        int disk = SelectedDiskNumber(session);
        target.driveIndex = static_cast<std::uint16_t>(disk < 0 ? 0 : disk);
        target.rangeStart = kWholeDiskStartSector;
        target.rangeEnd = RowNumber(session, 6);
        target.devicePath = DiskPath(session, disk);
        target.fileSystem = WholeDiskFsName(session, target.rangeEnd);
    } else if (kind == SelectionKind::Logical) {
        const DeviceEntry* entry = EntryOf(session, session.drives.selectedItem);
        if (!entry) {
            error = kSelectDriveMessage;
            return false;
        }
        // The file system is taken from the entry before RemapDrive loads the disk. The range is
        // the volume's place on the disk; an end past a known disk size is lowered, so a volume
        // end of 1000 on a 900-sector disk becomes 900.
        target.fileSystem = NormaliseFsName(entry->fileSystemName);
        RemapDrive(session);
        target.rangeStart = entry->volumeStartSector;
        target.rangeEnd = entry->volumeEndSector;
        if (session.drives.currentDiskSectors != 0 && target.rangeEnd > session.drives.currentDiskSectors)
            target.rangeEnd = session.drives.currentDiskSectors;
    } else {
        error = kSelectDriveMessage;
        return false;
    }
    // An end of 0 means the row was missing or held no number.
    if (target.rangeEnd == 0) {
        error = kEndSectorMessage;
        return false;
    }
    // FsKind::Unknown still passes. Any other unknown kind is refused with an empty error, so the
    // page shows nothing and the command line supplies its own text.
    if (!IsKnownFsKind(target.fileSystem) && target.fileSystem != FsKind::Unknown) {
        error.clear();
        return false;
    }
    return true;
}

bool FillDeepTarget(Session& session, Page& page)
{
    DriveState& drives = session.drives;
    ScanTarget& target = session.target;
    auto start = Field(drives.range.start);
    auto end = Field(drives.range.end);
    // Both boxes must be filled and the start must be below the end; an equal pair also gets the
    // end-sector message.
    if (!start || !end || *start >= *end) {
        page.ShowMessage(kEndSectorMessage);
        return false;
    }
    const FsKind choice = drives.fsChoice;
    if (!IsKnownFsKind(choice)) {
        page.ShowMessage(kSelectFsMessage);
        return false;
    }
    target.fileSystem = choice;
    target.startSector = *start;
    target.endSector = *end;
    const SelectionKind kind = target.selectionKind;
    if (kind == SelectionKind::HardDisk) {
        int disk = SelectedDiskNumber(session);
        target.driveIndex = static_cast<std::uint16_t>(disk < 0 ? 0 : disk);
        target.devicePath = DiskPath(session, disk);
        target.rangeStart = 0;
        target.rangeEnd = RowNumber(session, 6);
    } else if (kind == SelectionKind::Part) {
        int disk = static_cast<int>(RowNumber(session, 0));
        target.driveIndex = static_cast<std::uint16_t>(disk);
        target.devicePath = DiskPath(session, disk);
        target.rangeStart = RowNumber(session, 4);
        target.rangeEnd = RowNumber(session, 5);
    } else if (kind == SelectionKind::Recognised) {
        // The parent item's first two characters name the volume, and the path becomes "\\.\" plus
        // those. The start comes from the first recognised-partition row under that key whose
        // found file system equals the selection's name, and stays 0 when no row matches.
        std::string volume = drives.tree.Text(drives.tree.Parent(drives.selectedItem)).substr(0, 2);
        target.devicePath = "\\\\.\\" + volume;
        std::uint64_t sectors = 0;
        DriveSectorsFromList(session, volume, sectors);
        target.rangeEnd = sectors;
        target.rangeStart = 0;
        const ResultTable& table = session.results.recognisedPartitionTable;
        std::string key = RecognisedKey(target.devicePath);
        // FindFirst and FindNext return row indices and a negative number once no row is left.
        for (std::int64_t row = table.FindFirst(key); row >= 0; row = table.FindNext(key, static_cast<std::size_t>(row))) {
            auto r = static_cast<std::size_t>(row);
            if (table.GetCell(r, RecognisedCol::FoundFileSystem) == drives.selectionName) {
                target.rangeStart = table.GetNumber(r, RecognisedCol::StartSector);
                break;
            }
        }
    } else if (kind == SelectionKind::Logical) {
        const DeviceEntry* entry = RemapDrive(session);
        if (!entry) {
            page.ShowMessage(kSelectDriveMessage);
            return false;
        }
        target.rangeStart = 0;
        target.rangeEnd = entry->sectorCount;
        // The user's range inside the drive, carried over to the disk.
        std::uint64_t min = ParseUnsigned(drives.range.min);
        std::uint64_t max = ParseUnsigned(drives.range.max);
        std::uint64_t startOffset = *start > min ? *start - min : 0;
        std::uint64_t endCut = max > *end ? max - *end : 0;
        target.startSector = entry->volumeStartSector + startOffset;
        target.endSector = entry->volumeEndSector > endCut ? entry->volumeEndSector - endCut : 0;
        if (drives.currentDiskSectors != 0 && target.endSector > drives.currentDiskSectors)
            target.endSector = drives.currentDiskSectors;
    } else {
        page.ShowMessage(kSelectDriveMessage);
        return false;
    }
    // The byte end comes from the item's range end, not from the user's end sector.
    target.endByte = SectorBytes(target.rangeEnd);
    target.modeName = ModeName(PageKind::Deep);
    return true;
}

bool FillCarvingTarget(Session& session, Page& page)
{
    DriveState& drives = session.drives;
    ScanTarget& target = session.target;
    auto start = Field(drives.range.start);
    auto end = Field(drives.range.end);
    if (!start) {
        page.ShowMessage(kStartSectorMessage);
        return false;
    }
    // Unlike Deep, a start equal to the end is accepted; an end of 0 or below the start is
    // refused.
    if (!end || *end == 0 || *end < *start) {
        page.ShowMessage(kEndSectorMessage);
        return false;
    }
    const SelectionKind kind = target.selectionKind;
    // The disk defaults to the current one. Part and HardDisk store their disk as current, and
    // Part also loads that disk's figures.
    int disk = drives.currentDiskIndex;
    if (kind == SelectionKind::Part) {
        disk = static_cast<int>(RowNumber(session, 0));
        drives.currentDiskIndex = disk;
        LoadDiskFigures(session, disk, drives.physicalDrives);
    } else if (kind == SelectionKind::HardDisk) {
        disk = SelectedDiskNumber(session);
        drives.currentDiskIndex = disk;
    }
    // For a logical drive this path does not last, because RemapDrive below replaces it with the
    // disk's path.
    target.devicePath = kind == SelectionKind::Logical ? drives.currentLogicalDrivePath : DiskPath(session, disk);
    target.startSector = *start;
    target.endSector = *end;
    if (kind == SelectionKind::Logical) {
        const DeviceEntry* entry = RemapDrive(session);
        if (!entry) {
            page.ShowMessage(kSelectDriveMessage);
            return false;
        }
        std::uint64_t min = ParseUnsigned(drives.range.min);
        std::uint64_t max = ParseUnsigned(drives.range.max);
        target.startSector = entry->volumeStartSector + (*start > min ? *start - min : 0);
        std::uint64_t endCut = max > *end ? max - *end : 0;
        target.endSector = entry->volumeEndSector > endCut ? entry->volumeEndSector - endCut : 0;
        if (drives.currentDiskSectors != 0 && target.endSector > drives.currentDiskSectors)
            target.endSector = drives.currentDiskSectors;
    }
    return true;
}

// Selects `item` as the command line's target and fills it by the Basic rules.
bool SelectForCommandLine(Session& session, TreeHandle item, std::string* error)
{
    SelectDriveItem(session, item);
    std::string reason;
    if (!FillBasicRange(session, reason)) {
        if (error)
            *error = reason.empty() ? "the selection holds no FAT16, FAT32 or NTFS volume" : reason;
        return false;
    }
    return true;
}

}

void EnsureDriveTree(Session& session, Page& page)
{
    DriveState& drives = session.drives;
    // The tree is built once; it is rebuilt only when the "Physical Drives" group is gone. The
    // automatic search runs only for the Basic and Deep pages.
    if (drives.physicalDrives != kNoItem && drives.tree.Exists(drives.physicalDrives))
        return;
    RefreshDriveTree(session, page);
    if (drives.page == PageKind::Basic || drives.page == PageKind::Deep)
        RunAutomaticSearch(session, page);
}

bool FillScanTarget(Session& session, Page& page)
{
    DriveState& drives = session.drives;
    if (!SelectionInDriveGroups(session)) {
        page.ShowMessage(kSelectDriveMessage);
        return false;
    }
    switch (drives.page) {
    case PageKind::Basic: {
        // A whole disk on the Basic page needs the user's confirmation first.
        if (session.target.selectionKind == SelectionKind::HardDisk && !page.AskWholeDisk())
            return false;
        std::string error;
        if (!FillBasicRange(session, error)) {
            if (!error.empty())
                page.ShowMessage(error);
            return false;
        }
        // Only Basic sets start and end through PrepareScanRange; Deep and carving have already
        // set them from the boxes.
        PrepareScanRange(session, ModeName(PageKind::Basic));
        page.SetText(TextRole::Status, "Validating Partition ...");
        return true;
    }
    case PageKind::Deep:
        if (!FillDeepTarget(session, page))
            return false;
        page.SetText(TextRole::Status, "Validating Partition ...");
        return true;
    default:
        return FillCarvingTarget(session, page);
    }
}

bool SelectDriveTarget(Session& session, char letter, std::string* error)
{
    // A NullPage keeps the command line from showing any dialog while the tree is built.
    NullPage quiet;
    EnsureDriveTree(session, quiet);
    TreeHandle item = DriveItem(session, letter);
    if (item == kNoItem) {
        if (error) {
            *error = std::string("no logical drive ") + letter + ":";
            // A probe that could not read a disk may have missed the drive: say so.
            for (const PhysicalDisk& disk : session.catalog.Disks()) {
                // Only the first disk whose probe failed is named.
                if (!disk.probeError.empty()) {
                    *error += " (reading " + disk.file + " failed: " + disk.probeError + ")";
                    break;
                }
            }
        }
        return false;
    }
    return SelectForCommandLine(session, item, error);
}

bool SelectPartitionTarget(Session& session, int disk, int partition, std::string* error)
{
    NullPage quiet;
    EnsureDriveTree(session, quiet);
    const DriveState& drives = session.drives;
    if (disk < 0 || disk >= kMaxDisks || partition < 1
        || partition > drives.partitions[static_cast<std::size_t>(disk)].count || DiskItem(session, disk) == kNoItem) {
        if (error)
            *error = "no partition " + std::to_string(partition) + " on disk " + std::to_string(disk);
        return false;
    }
    TreeHandle item = drives.partitions[static_cast<std::size_t>(disk)].records[static_cast<std::size_t>(partition - 1)].item;
    return SelectForCommandLine(session, item, error);
}

bool SelectDiskTarget(Session& session, int disk, std::string* error)
{
    NullPage quiet;
    EnsureDriveTree(session, quiet);
    TreeHandle item = DiskItem(session, disk);
    if (item == kNoItem) {
        if (error)
            *error = "no disk " + std::to_string(disk);
        return false;
    }
    return SelectForCommandLine(session, item, error);
}

void PrepareScanRange(Session& session, const std::string& modeName)
{
    ScanTarget& target = session.target;
    target.startSector = target.rangeStart;
    target.endSector = target.rangeEnd;
    // An end beyond the disk is lowered to the disk's size.
    std::uint64_t diskSectors = session.drives.currentDiskSectors;
    // The catalog's sector count replaces currentDiskSectors only when its disk at this index has
    // the same path. Example: a range of 100..5000 on a 4000-sector disk spans 4900, so the end
    // becomes 4000.
    if (auto disk = session.catalog.Disk(target.driveIndex); disk && target.devicePath == disk->devicePath)
        diskSectors = disk->sectorCount;
    if (diskSectors != 0 && target.endSector > target.startSector && target.endSector - target.startSector > diskSectors)
        target.endSector = diskSectors;
    // The byte end is taken from rangeEnd, before any lowering of the end sector above.
    target.endByte = SectorBytes(target.rangeEnd);
    target.modeName = modeName;
    // A Basic scan never targets a numbered partition, so the number is reset to 0.
    if (modeName == ModeName(PageKind::Basic))
        target.partitionNumber = 0;
}

}
