#include "drives/partition_table.h"

#include "platform/format_size.h"
#include "results/scan_context.h"
#include "drives/device_discovery.h"
#include "results/fs_names.h"
#include "formats/fs_recognition.h"
#include "devices/device_catalog.h"
#include "formats/mbr_gpt/disk_sector_size.h"
#include "formats/mbr_gpt/gpt_entries.h"
#include "formats/mbr_gpt/mbr_table.h"

#include <algorithm>
#include <array>
#include <span>

namespace stelvoran {

namespace {

using Sector = std::array<std::uint8_t, 512>;

// The current disk's device path, empty when the index is out of range.
std::string CurrentDiskPath(const ScanContext& session)
{
    int disk = session.drives.currentDiskIndex;
    if (disk < 0 || disk >= kMaxDisks)
        return {};
    return session.drives.diskPaths[static_cast<std::size_t>(disk)];
}

// Reads one sector; a failed read leaves zeros, which no test accepts.
Sector ReadOne(const ScanContext& session, const std::string& path, std::uint64_t sector)
{
    Sector buffer {};
    if (!path.empty())
        session.reader.ReadSectors(path, sector, buffer);
    return buffer;
}

// File system named by the type byte of a primary entry; empty: not listed.
std::string PrimaryTypeName(std::uint8_t type)
{
    switch (type) {
    case 0x04:
    case 0x06:
    case 0x0E:
        return "FAT16";
    case 0x0B:
    case 0x0C:
        return "FAT32";
    case 0x07:
        return "NTFS";
    default:
        return {};
    }
}

// Inside an EBR, type 0x01 (a small FAT) is listed as FAT16 too.
std::string LogicalTypeName(std::uint8_t type)
{
    return type == 0x01 ? std::string("FAT16") : PrimaryTypeName(type);
}

// The Microsoft reserved partition type {E3C9E316-0B5C-4DB8-817D-F92DF00215AE}
// as it is stored on disk.
constexpr std::array<std::uint8_t, 16> kMsrType = { 0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D, 0x81, 0x7D,
    0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE };

// The current disk's own sector size: the catalog's for a disk it lists,
// else what the disk's tables tell.
std::uint32_t CurrentDiskSectorBytes(const ScanContext& session, const std::string& path)
{
    if (auto disk = session.catalog.Disk(session.drives.currentDiskIndex))
        return disk->sectorBytes;
    if (path.empty())
        return kSectorSize;
    DeviceHandle device = session.reader.OpenDevice(path);
    return DetectDiskSectorBytes([&](std::uint64_t byteOffset, std::span<std::uint8_t> buffer) {
        return byteOffset % kSectorSize == 0 && device.ReadAt(byteOffset / kSectorSize, buffer);
    });
}

// Records the logical partitions of the extended partition at `chainBase`
// (in the disk's sectors of `units` 512-byte units), each named by its first
// sector or else by its type.
void WalkEbrChain(ScanContext& session, const std::string& path, std::uint64_t chainBase, std::uint64_t diskSectorCount,
    std::uint32_t units, TreeHandle diskItem)
{
    int disk = session.drives.currentDiskIndex;
    auto read = [&](std::uint64_t sector, std::span<std::uint8_t> buffer) {
        if (!path.empty())
            session.reader.ReadSectors(path, sector * units, buffer);
    };
    for (const LogicalPartition& logical : DecodeEbrChain(read, chainBase, diskSectorCount / units)) {
        // Inside the disk, whose units fit 64 bits: no product overflows.
        const std::uint64_t start = logical.start * units;
        Sector first = ReadOne(session, path, start);
        std::string fs = RecogniseBootSignature(first);
        if (fs.empty())
            fs = LogicalTypeName(logical.entry.type);
        if (fs.empty())
            continue;
        if (!RecordPartition(session, disk, fs, start, start + std::uint64_t { logical.entry.size } * units, diskItem,
                false))
            return;
    }
}

}

std::string RecogniseBootSignature(Bytes sector)
{
    return FsKindText(RecogniseFileSystem(sector));
}

void ReadPartitionTable(ScanContext& session, std::uint64_t tableSector, std::uint64_t diskSectorCount,
    TreeHandle diskTreeItem)
{
    int disk = session.drives.currentDiskIndex;
    if (disk < 0 || disk >= kMaxDisks)
        return;
    // The row is refilled from partition 1 each time the disk is listed.
    session.drives.partitions[static_cast<std::size_t>(disk)] = DiskPartitions {};
    std::string path = CurrentDiskPath(session);
    // The tables count in the disk's own sectors; the list keeps 512-byte units.
    const std::uint32_t units = UnitsPerDiskSector(CurrentDiskSectorBytes(session, path));
    const MbrTable table = DecodeMbr(ReadOne(session, path, tableSector * units));
    // The sector counts as a table when either signature byte is in place.
    if (!table.SignatureLow() && !table.SignatureHigh())
        return;

    bool haveExtended = false;
    std::uint64_t chainBase = 0;
    for (const MbrEntry& entry : table.entries) {
        if (entry.type == 0)
            continue;
        // Every partition that starts inside the disk is listed, up to its
        // last sector; an entry past the end holds no volume of this disk.
        const std::uint64_t start = std::uint64_t { entry.start } * units;
        if (start >= diskSectorCount)
            continue;
        Sector first = ReadOne(session, path, start);
        std::string fs = RecogniseBootSignature(first);
        if (fs.empty() && ByteReader(first).Matches(0, "EFI")) {
            ReadGptEntries(session, diskSectorCount, diskTreeItem);
            break;
        }
        if (fs.empty()) {
            if (IsExtendedType(entry.type)) {
                // Both extended types, 0x05 (CHS) and 0x0F (LBA), lead to a chain.
                haveExtended = true;
                chainBase = entry.start;
                continue;
            }
            fs = PrimaryTypeName(entry.type);
            if (fs.empty())
                continue;
        }
        // 64-bit end: start + size of two 32-bit fields may pass 2^32.
        if (!RecordPartition(session, disk, fs, start, start + std::uint64_t { entry.size } * units, diskTreeItem,
                false))
            return;
    }
    if (haveExtended)
        WalkEbrChain(session, path, chainBase, diskSectorCount, units, diskTreeItem);
}

void ReadGptEntries(ScanContext& session, std::uint64_t diskSectorCount, TreeHandle diskTreeItem)
{
    int disk = session.drives.currentDiskIndex;
    if (disk < 0 || disk >= kMaxDisks)
        return;
    std::string path = CurrentDiskPath(session);
    const std::uint32_t sectorBytes = CurrentDiskSectorBytes(session, path);
    const std::uint64_t units = UnitsPerDiskSector(sectorBytes);
    DeviceHandle device = session.reader.OpenDevice(path);
    const GptEntryArray array = LocateGptEntries(device, diskSectorCount, sectorBytes);
    std::uint64_t used = 0;
    ForEachGptEntry(device, array, [&](Bytes entry) {
        const GptEntry decoded = DecodeGptEntry(entry);
        // Unused entries may sit between used ones: skip them and go on.
        if (decoded.IsUnused() || decoded.type == kMsrType)
            return true;
        // Each used entry costs a read: a bounded number of them is examined.
        if (++used > kMaxGptUsedEntries)
            return false;
        std::uint64_t firstLba = decoded.firstLba;
        std::uint64_t lastLba = decoded.lastLba;
        if (lastLba == 0 || lastLba < firstLba || (diskSectorCount != 0 && firstLba >= diskSectorCount / units))
            return true;
        // Past every disk; kept below it, the products below cannot wrap.
        constexpr std::uint64_t kLbaLimit = UINT64_MAX / 16;
        if (firstLba >= kLbaLimit)
            return true;
        lastLba = std::min(lastLba, kLbaLimit);
        Sector first = ReadOne(session, path, firstLba * units);
        std::string fs = RecogniseBootSignature(first);
        if (fs.empty())
            return true;
        // The list keeps GPT's inclusive end: the last unit of the last sector.
        return RecordPartition(session, disk, fs, firstLba * units, (lastLba + 1) * units - 1, diskTreeItem, false);
    });
}

TreeHandle AddPartitionItem(ScanContext& session, const std::string& label, TreeHandle parentItem)
{
    TreeModel& tree = session.drives.tree;
    std::string parentText = tree.Text(parentItem);
    if (parentText.find("Partition") != std::string::npos)
        return parentItem;
    TreeHandle item = tree.InsertItem(parentItem, label, kImageVolume, kImageVolume);
    tree.SetExpanded(parentItem, true);
    LoadDiskFigures(session, DiskNumberFromLabel(parentText), tree.Parent(parentItem));
    return item;
}

bool RecordPartition(ScanContext& session, int disk, const std::string& fileSystem, std::uint64_t start,
    std::uint64_t end, TreeHandle diskTreeItem, bool found)
{
    if (disk < 0 || disk >= kMaxDisks)
        return false;
    DiskPartitions& row = session.drives.partitions[static_cast<std::size_t>(disk)];
    if (row.count < 0 || row.count >= kMaxPartitions)
        return false;
    int number = row.count + 1;
    auto index = static_cast<std::size_t>(number - 1);
    row.names[index] = fileSystem;
    PartitionRecord& record = row.records[index];
    record.index = number - 1;
    record.start = start;
    record.end = end;
    record.found = found;
    record.item = AddPartitionItem(session, PartitionLabel(number, fileSystem), diskTreeItem);
    if (found && record.item != diskTreeItem)
        session.drives.tree.SetColour(record.item, kFoundColour);
    if (number == 1)
        session.drives.firstPartitionItem = record.item;
    row.count = number;
    return true;
}

FsKind FsChoiceFor(const std::string& fileSystem)
{
    if (fileSystem == "FAT")
        return FsKind::Fat16;
    const FsKind kind = FsKindOrUnknown(fileSystem);
    return IsKnownFsKind(kind) ? kind : FsKind::Unknown;
}

void ShowPartitionProperties(ScanContext& session, const std::string& fileSystem, int partitionIndex, int diskNumber)
{
    DriveState& drives = session.drives;
    PartitionRecord record;
    if (diskNumber >= 0 && diskNumber < kMaxDisks && partitionIndex >= 0 && partitionIndex < kMaxPartitions)
        record = drives.partitions[static_cast<std::size_t>(diskNumber)].records[static_cast<std::size_t>(partitionIndex)];
    std::uint64_t sectors = record.end > record.start ? record.end - record.start : 0;
    drives.properties = {
        { "1. Disk Number : ", std::to_string(diskNumber) },
        { "2. Partition Number : ", std::to_string(partitionIndex + 1) },
        { "3. Partition Type : ", fileSystem },
        { "4. Search Mode : ", ModeName(drives.page) },
        { "5. Start Sector : ", std::to_string(record.start) },
        { "6. End Sector : ", std::to_string(record.end) },
        { "7. Size : ", Trim(FormatSize(SectorBytes(sectors))) },
    };
    if (drives.page == PageKind::Basic)
        return;
    if (drives.page == PageKind::Deep)
        drives.fsChoice = FsChoiceFor(fileSystem);
    drives.range = { "0", std::to_string(record.start), std::to_string(record.end),
        std::to_string(drives.currentDiskSectors) };
}

}
