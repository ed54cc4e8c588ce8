/*
 * Builds the drive tree that search pages show, from the device catalog: removable and external
 * physical disks under "Physical Drives", and the volumes on those disks under "Logical Drives".
 * Each tree item stores a 1-based index into drives.entries, and EntryOf turns an item back into
 * its DeviceEntry, so the tree and the entry list are always cleared and filled together.
 * RefreshDriveTree rebuilds both lists, and ListDevicesOrAsk repeats that until something is
 * listed or the user gives up. The Show and Load functions copy a chosen entry's figures into
 * DriveState's current-disk fields and its label/value property list.
 */
#include "drives/device_discovery.h"

#include "platform/format_size.h"
#include "platform/page.h"
#include "results/scan_context.h"
#include "io/byte_reader.h"
#include "results/fs_names.h"
#include "formats/mbr_gpt/gpt_entries.h"
#include "drives/partition_table.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

namespace stelvoran {

// Index i labels entry.properties[i] of a disk entry, so the order must match the properties list
// built in ListPhysicalDisks; index 3 is the capacity text and index 6 the sector count.
const std::array<const char*, 13> kDiskPropertyLabels = { "1. Model :", "2. MediaType :", "3. Interface Type :",
    "4. Capacity(size) :", "5. Cylinders :", "6. Heads :", "7. Sectors :", "8. Bytes per Sector :",
    "9. Sector per Track :", "10. Firmware Revision ID :", "11. Serial Number :", "12. System Name :",
    "13. Physical Device ID :" };
// Paired by position with the nine values built in ShowDriveProperties.
const std::array<const char*, 9> kDrivePropertyLabels = { "1. Start Sector :", "2. End Sector : ",
    "3. Partition Type : ", "4. Volume : ", "5. Label : ", "6. Size : ", "7. Free Space : ", "8. Search Mode : ",
    "9. Serial Number : " };

// Gives the search-mode name stored in each entry; an unlisted kind gives an empty name.
const char* ModeName(PageKind kind)
{
    switch (kind) {
    case PageKind::Basic:
        return "Basic Search";
    case PageKind::Deep:
        return "Deep Search";
    case PageKind::Photo:
        return "Photo Search";
    case PageKind::Signature:
        return "Signature Search";
    case PageKind::Video:
        return "Video Search";
    }
    return "";
}

namespace {

// The buffer is zeroed and gethostname may fill at most all but its last byte, so the name always
// ends in a NUL even when it is truncated; on failure the name is empty.
std::string ComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return std::string(name).substr(0, 255);
}

// Characters go through unsigned char, because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The LDM data partition type {AF9B60A0-1431-4F62-BC68-3311714A69AD} as stored.
constexpr std::array<std::uint8_t, 16> kLdmDataType = { 0xA0, 0x60, 0x9B, 0xAF, 0x31, 0x14, 0x62, 0x4F, 0xBC, 0x68,
    0x33, 0x11, 0x71, 0x4A, 0x69, 0xAD };

// True when the disk holds a dynamic-disk partition: an MBR entry of type
// 0x42, or a GPT entry of the LDM data type.
bool HasDynamicPartition(const ScanContext& session, const std::string& diskPath)
{
    // The MBR's four partition entries start at byte 446 and are 16 bytes each, with the type byte
    // at offset 4 of an entry.
    std::array<std::uint8_t, 512> mbr {};
    if (!session.reader.ReadSectors(diskPath, 0, mbr))
        return false;
    bool gpt = false;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint8_t type = mbr[446 + 16 * i + 4];
        if (type == 0x42)
            return true;
        // Type 0xEE is the protective entry of a GPT disk, so only then is the GPT array searched.
        gpt = gpt || type == 0xEE;
    }
    if (!gpt)
        return false;
    DeviceHandle device = session.reader.OpenDevice(diskPath);
    bool dynamic = false;
    // The flag is rewritten at each entry, so it ends true only if the walk stops on a matching
    // entry; returning false on a match asks the walk to stop there.
    ForEachGptEntry(device, LocateGptEntries(device, device.ByteLength() / kSectorSize), [&](Bytes entry) {
        dynamic = std::equal(kLdmDataType.begin(), kLdmDataType.end(), entry.begin());
        return !dynamic;
    });
    return dynamic;
}

// The entry is taken by value and moved into the list; the item's data is the new list size, which
// is the entry's 1-based index, so 0 never names an entry.
TreeHandle AddEntryItem(ScanContext& session, TreeHandle parent, DeviceEntry entry, int image)
{
    DriveState& drives = session.drives;
    TreeHandle item = drives.tree.InsertItem(parent, entry.label, image, image);
    drives.entries.push_back(std::move(entry));
    drives.tree.SetData(item, static_cast<std::int64_t>(drives.entries.size()));
    return item;
}

// Reads leading decimal digits and stops at the first other character, so "123 MB" gives 123 and
// "" gives 0. It also stops before a step whose result could exceed UINT64_MAX, returning the
// digits read so far.
std::uint64_t ParseNumber(const std::string& text)
{
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return value;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}

// Only the two media texts other than "Fixed hard disk media" get a disk into the tree, because
// the listing functions search these texts for "Removable" and "External". An image has no bus
// name, so it counts as fixed unless it is marked removable.
std::string MediaText(const PhysicalDisk& disk)
{
    if (disk.removable)
        return "Removable Media";
    return DiskBusName(disk) == "USB" ? "External hard disk media" : "Fixed hard disk media";
}

std::string DiskBusName(const PhysicalDisk& disk)
{
    return disk.isImage ? std::string() : disk.bus;
}

// With vendor "ACME", model "X1" and bus "USB" this gives "ACME X1 USB Device"; an empty vendor
// adds no leading space.
std::string DiskModelText(const PhysicalDisk& disk)
{
    std::string text = disk.vendor.empty() ? std::string() : disk.vendor + " ";
    text += disk.model + " " + DiskBusName(disk) + " Device";
    return Trim(text);
}

// Fields are joined with "||" and the disk number comes last, so a search for the suffix "||" plus
// the number finds one disk: "||1" does not match a string ending in "||11".
std::string IdentityString(const PhysicalDisk& disk)
{
    return Trim(DiskModelText(disk) + "||" + Trim(FormatSize(SectorBytes(disk.sectorCount))) + "||"
        + std::to_string(disk.sectorCount) + "||" + std::to_string(disk.number));
}

// Keeps the uuid's hex digits in upper case, takes the last eight and drops leading zeros.
// "0000-00ff" gives "FF", all zeros give "0", and a uuid without hex digits gives an empty text.
std::string VolumeSerialText(const std::string& uuid)
{
    std::string hex;
    for (char c : uuid) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // The low 32 bits: FAT keeps a 32-bit serial, NTFS a 64-bit one of which
    // the low half is the volume serial.
    if (hex.size() > 8)
        hex = hex.substr(hex.size() - 8);
    auto first = hex.find_first_not_of('0');
    return first == std::string::npos ? (hex.empty() ? std::string() : "0") : hex.substr(first);
}

// Item data outside 1 to entries.size() gives null, covering group items and items whose entries
// were cleared.
DeviceEntry* EntryOf(ScanContext& session, TreeHandle item)
{
    auto info = session.drives.tree.Info(item);
    if (!info || info->data <= 0 || static_cast<std::size_t>(info->data) > session.drives.entries.size())
        return nullptr;
    return &session.drives.entries[static_cast<std::size_t>(info->data - 1)];
}

// Reuses the non-const lookup; the result is handed back as const.
const DeviceEntry* EntryOf(const ScanContext& session, TreeHandle item)
{
    return EntryOf(const_cast<ScanContext&>(session), item);
}

// The listing flag is held for the whole rebuild. Tree and entries are cleared together because
// item data are indices into the entry list.
void RefreshDriveTree(ScanContext& session, Page& page)
{
    DriveState& drives = session.drives;
    drives.listing = true;
    if (drives.listHardware)
        session.catalog.RefreshBlockDevices(drives.hardware);
    drives.tree.Clear();
    drives.entries.clear();
    drives.selectedItem = kNoItem;
    // The root and the two group items are created before the lists are filled, since both listing
    // functions insert under these handles.
    drives.myComputer = drives.tree.InsertItem(kNoItem, "My Computer", kImageComputer, kImageComputer);
    drives.physicalDrives = drives.tree.InsertItem(drives.myComputer, "Physical Drives", kImageDisk, kImageDisk);
    drives.logicalDrives
        = drives.tree.InsertItem(drives.myComputer, "Logical Drives", kImageLogicalGroup, kImageLogicalGroup);
    drives.tree.SetExpanded(drives.myComputer, true);
    drives.diskList.clear();
    ListPhysicalDisks(session, page);
    session.target.selectionKind = SelectionKind::Logical;
    // Every refresh lists the drives again, so a refresh never leaves
    // "Logical Drives" empty.
    drives.logicalDrivesListed = false;
    ListLogicalDrives(session, "ALL");
    drives.listing = false;
}

// Disks outside 0 to kProbedDisks are skipped so that disk.number can index diskPaths. Every
// remaining disk enters diskList, but only removable and external ones get a tree item, properties
// and an identity.
void ListPhysicalDisks(ScanContext& session, Page&)
{
    DriveState& drives = session.drives;
    drives.properties.clear();
    drives.searchQueue.clear();
    drives.identityList.clear();
    for (const auto& disk : session.catalog.Disks()) {
        if (disk.number < 0 || disk.number >= kProbedDisks)
            continue;
        std::string media = MediaText(disk);
        drives.diskList.emplace_back(std::to_string(disk.number), media);
        std::string capacity = Trim(FormatSize(SectorBytes(disk.sectorCount)));
        std::string label = media + " (Disk" + std::to_string(disk.number) + " - " + capacity + ")";
        if (media.find("Removable") == std::string::npos && media.find("External") == std::string::npos)
            continue;

        DeviceEntry entry;
        entry.isDisk = true;
        entry.label = label;
        entry.parentKind = media;
        entry.modeName = ModeName(drives.page);
        entry.diskNumberText = std::to_string(disk.number);
        entry.diskName = "Disk" + entry.diskNumberText;
        entry.model = DiskModelText(disk);
        entry.sizeAndMedia = media.empty() ? std::string() : capacity + " - " + media;
        // Whole mebibytes: the byte count shifted right by 20.
        entry.sizeMegabytes = SectorBytes(disk.sectorCount) >> 20;
        entry.cylinders = disk.cylinders;
        entry.heads = disk.heads;
        entry.sectorsPerTrack = disk.sectorsPerTrack;
        entry.sectorCount = disk.sectorCount;
        entry.devicePath = disk.devicePath;
        entry.properties = { entry.model, media, DiskBusName(disk), capacity, std::to_string(disk.cylinders),
            std::to_string(disk.heads), std::to_string(disk.sectorCount), "512", std::to_string(disk.sectorsPerTrack),
            disk.revision, disk.serial, ComputerName(), Upper(disk.devicePath) };

        drives.diskPaths[static_cast<std::size_t>(disk.number)] = disk.devicePath;
        // These current-disk fields are overwritten for each listed disk, so after the loop they
        // describe the last one.
        drives.currentDiskSectors = disk.sectorCount;
        drives.currentDiskIndex = DiskNumberFromLabel(label);
        TreeHandle item = AddEntryItem(session, drives.physicalDrives, entry, kImageDisk);
        drives.tree.SetExpanded(drives.physicalDrives, true);
        drives.tree.SortChildren(drives.physicalDrives);
        // Adds the disk's partitions as children of its item. A Basic or Deep page queues a disk
        // for a search only when this added no children.
        ReadPartitionTable(session, 0, disk.sectorCount, item);

        if ((drives.page == PageKind::Basic || drives.page == PageKind::Deep) && drives.tree.Children(item).empty()) {
            drives.searchQueue.push_back({ disk.cylinders, disk.heads, disk.sectorsPerTrack, item, disk.sectorCount,
                disk.devicePath, disk.number });
        }
        drives.identityList.push_back(IdentityString(disk));
    }
}

namespace {

// The drive's file system by the rule the disk walk uses for its partitions,
// so both lists agree; the probe's name when the first sector tells nothing.
std::string DriveFileSystem(ScanContext& session, const LogicalDrive& drive)
{
    std::array<std::uint8_t, 512> first {};
    // The boot sector is recognised first so the name matches what the disk walk shows for the
    // same partition.
    if (session.reader.ReadSectors(DeviceCatalog::DrivePath(drive.letter), 0, first)) {
        std::string recognised = RecogniseBootSignature(first);
        if (!recognised.empty())
            return recognised;
    }
    return drive.fileSystem.empty() ? std::string("Unknown") : drive.fileSystem;
}

}

// Returns at once after one listing until logicalDrivesListed is cleared again. "ALL" lists every
// drive; any other text lists the drives whose letters it contains, so "EF" lists E: and F:.
void ListLogicalDrives(ScanContext& session, const std::string& letters)
{
    DriveState& drives = session.drives;
    if (drives.logicalDrivesListed)
        return;
    drives.logicalDrivesListed = true;
    drives.logicalDriveList.clear();
    auto disks = session.catalog.Disks();
    auto catalogDrives = session.catalog.Drives();
    // Catalog order is not by letter, so drives are sorted to appear as C:, D:, E: in the tree.
    std::sort(catalogDrives.begin(), catalogDrives.end(),
        [](const LogicalDrive& a, const LogicalDrive& b) { return a.letter < b.letter; });
    for (const auto& drive : catalogDrives) {
        if (letters != "ALL" && letters.find(drive.letter) == std::string::npos)
            continue;
        // Only volumes of the listed (removable or external) disks.
        auto disk = std::find_if(disks.begin(), disks.end(), [&](const PhysicalDisk& d) { return d.number == drive.disk; });
        // A drive whose disk is not in the catalog has no media to test and is left out.
        if (disk == disks.end())
            continue;
        std::string media = MediaText(*disk);
        if (media.find("Removable") == std::string::npos && media.find("External") == std::string::npos)
            continue;

        std::string volume = std::string(1, drive.letter) + ":";
        std::string root = volume + "\\";
        // The size comes from the disk positions, so an end that is not past the start gives 0
        // sectors rather than a wrapped count.
        std::uint64_t sectors = drive.endSector > drive.startSector ? drive.endSector - drive.startSector : 0;
        DeviceEntry entry;
        entry.label = root; // completed below
        entry.parentKind = "Logical Drives";
        entry.modeName = ModeName(drives.page);
        entry.startText = "0";
        entry.sectorsText = std::to_string(sectors);
        entry.fileSystemName = DriveFileSystem(session, drive);
        entry.volume = volume;
        entry.volumeLabel = drive.label;
        entry.totalBytes = SectorBytes(sectors);
        entry.sizeText = Trim(FormatSize(entry.totalBytes));
        // No free-space figure gives "Unknown Size "; zero free bytes sets no free text at all.
        auto free = BlockDeviceSource::FreeBytes(drive.mountPoint);
        if (!free)
            entry.freeText = "Unknown Size ";
        else if (*free != 0)
            entry.freeText = Trim(FormatSize(*free));
        entry.serialText = VolumeSerialText(drive.serial);
        entry.sectorCount = sectors;
        entry.devicePath = DeviceCatalog::DrivePath(drive.letter);
        entry.label = root + " (" + entry.sizeText + " - " + entry.volumeLabel + " - " + entry.fileSystemName + ")";

        drives.currentLogicalDrivePath = entry.devicePath;
        drives.logicalDriveList.push_back(entry.devicePath + "|" + std::to_string(sectors));
        // Called before AddEntryItem, which moves the entry into the list.
        MapVolumeToDisk(session, entry, drive);
        AddEntryItem(session, drives.logicalDrives, entry, kImageVolume);
    }
}

// The fields are reset first, so a drive whose disk is not in the catalog ends with disk 0,
// sectors 0 and no dynamic flag.
void MapVolumeToDisk(ScanContext& session, DeviceEntry& entry, const LogicalDrive& drive)
{
    entry.diskNumber = 0;
    entry.volumeStartSector = 0;
    entry.volumeEndSector = 0;
    entry.onDynamicDisk = 0;
    auto disk = session.catalog.Disk(drive.disk);
    if (!disk)
        return;
    entry.diskNumber = disk->number;
    entry.volumeStartSector = drive.startSector;
    entry.volumeEndSector = drive.endSector;
    entry.onDynamicDisk = HasDynamicPartition(session, disk->devicePath) ? 1 : 0;
}

bool HasDevices(const ScanContext& session)
{
    const DriveState& drives = session.drives;
    return !drives.tree.Children(drives.physicalDrives).empty() || !drives.tree.Children(drives.logicalDrives).empty();
}

// Each round clears logicalDrivesListed again and rebuilds the tree; the loop ends when a disk or
// drive is listed, or with false when the user declines to retry.
bool ListDevicesOrAsk(ScanContext& session, Page& page)
{
    RefreshDriveTree(session, page);
    while (!HasDevices(session)) {
        if (!page.AskNoDevice())
            return false;
        session.drives.logicalDrivesListed = false;
        RefreshDriveTree(session, page);
    }
    return true;
}

// Does nothing for a group item or a volume. The thirteen labels take entry->properties in order,
// so that list must hold at least thirteen values.
void ShowDiskProperties(ScanContext& session, TreeHandle diskItem)
{
    DriveState& drives = session.drives;
    const DeviceEntry* entry = EntryOf(session, diskItem);
    if (!entry || !entry->isDisk)
        return;
    drives.properties.clear();
    for (std::size_t i = 0; i < kDiskPropertyLabels.size(); ++i)
        drives.properties.push_back({ kDiskPropertyLabels[i], entry->properties[i] });
    drives.currentDiskSectors = entry->sectorCount;
    drives.currentDiskMegabytes = entry->sizeMegabytes;
    drives.currentDiskIndex = static_cast<int>(ParseNumber(entry->diskNumberText));
    // Scans the whole list, so if several identities share the suffix the last one wins.
    for (const auto& identity : drives.identityList) {
        if (identity.ends_with("||" + entry->diskNumberText))
            drives.currentIdentity = identity;
    }
    drives.figures = { entry->properties[3], entry->cylinders, entry->heads, entry->sectorsPerTrack, entry->model };
}

// The start is always shown as "0" and the end as the sector count, so positions are relative to
// the volume, not the disk.
void ShowDriveProperties(ScanContext& session, TreeHandle driveItem)
{
    DriveState& drives = session.drives;
    const DeviceEntry* entry = EntryOf(session, driveItem);
    if (!entry || entry->isDisk)
        return;
    const std::string values[9] = { "0", entry->sectorsText, entry->fileSystemName, entry->volume, entry->volumeLabel,
        entry->sizeText, entry->freeText, entry->modeName, entry->serialText };
    drives.properties.clear();
    for (std::size_t i = 0; i < kDrivePropertyLabels.size(); ++i)
        drives.properties.push_back({ kDrivePropertyLabels[i], values[i] });
    drives.currentDiskSectors = entry->sectorCount;
    drives.currentDiskMegabytes = entry->driveMegabytes;
}

void LoadDiskFigures(ScanContext& session, int diskNumber, TreeHandle parentItem)
{
    DriveState& drives = session.drives;
    // The trailing " - " keeps Disk1 from matching a label for Disk12.
    std::string key = " (Disk" + std::to_string(diskNumber) + " - ";
    for (TreeHandle child : drives.tree.Children(parentItem)) {
        if (drives.tree.Text(child).find(key) == std::string::npos)
            continue;
        const DeviceEntry* entry = EntryOf(session, child);
        if (!entry || !entry->isDisk)
            continue;
        // The sector count is read back from its property text, index 6.
        drives.currentDiskSectors = ParseNumber(entry->properties[6]);
        drives.currentDiskMegabytes = entry->sizeMegabytes;
        drives.currentDiskIndex = diskNumber;
        drives.figures = { entry->properties[3], entry->cylinders, entry->heads, entry->sectorsPerTrack, entry->model };
        for (const auto& identity : drives.identityList) {
            if (identity.ends_with("||" + entry->diskNumberText))
                drives.currentIdentity = identity;
        }
        return;
    }
}

// Finds the disk by comparing its number text, so kNoItem comes back when the disk was not listed.
TreeHandle DiskItem(const ScanContext& session, int diskNumber)
{
    const DriveState& drives = session.drives;
    for (TreeHandle child : drives.tree.Children(drives.physicalDrives)) {
        const DeviceEntry* entry = EntryOf(session, child);
        if (entry && entry->isDisk && entry->diskNumberText == std::to_string(diskNumber))
            return child;
    }
    return kNoItem;
}

TreeHandle DriveItem(const ScanContext& session, char letter)
{
    const DriveState& drives = session.drives;
    // The letter is upper-cased, so 'e' and 'E' find the same item.
    std::string volume = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":";
    for (TreeHandle child : drives.tree.Children(drives.logicalDrives)) {
        const DeviceEntry* entry = EntryOf(session, child);
        if (entry && !entry->isDisk && entry->volume == volume)
            return child;
    }
    return kNoItem;
}

}
