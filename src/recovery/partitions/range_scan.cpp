/*
 * Reads a drive from sector 0 to its sector count in chunks of kRangeScanChunk sectors and hands
 * every sector ending in 0x55 0xAA to RecogniseRangeSector. That function tests for NTFS, exFAT,
 * FAT12, FAT16 or FAT32, caps the volume at the range's end and fills the eight figure cells. Each
 * accepted sector goes to AddRecognised, which adds a table row and a tree item under the drive
 * unless the same volume, or a copy of its boot sector, is already listed. ScanDriveRange holds
 * the session's searchRunning flag for the whole scan and reports drives.foundCount unless the
 * user stopped it.
 */
#include "recovery/partitions/range_scan.h"

#include "formats/fat/fat_bpb.h"
#include "formats/ntfs/ntfs_boot.h"
#include "platform/format_size.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"
#include "drives/device_discovery.h"
#include "drives/drive_selection.h"
#include "results/fs_names.h"
#include "recovery/partitions/partition_search.h"

#include <cstdio>
#include <vector>

namespace stelvoran {

namespace {

std::string Text(std::uint64_t value)
{
    return std::to_string(value);
}

// a − b, or 0 when b is larger (figures of a damaged boot sector).
std::uint64_t Minus(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

// Appends the row and the tree item of a new find; false for a duplicate.
bool AddRecognised(ScanContext& session, const std::string& key, TreeHandle driveItem, std::uint64_t start,
    const RecognisedBoot& boot)
{
    // Rows are looked up under the drive's key, so only finds on this drive are compared and
    // counted.
    ResultTable& table = session.results.recognisedPartitionTable;
    std::string startText = Text(start);
    std::string endText = Text(start + boot.sectors);
    // The copy of a boot sector that a volume keeps is not a volume of its
    // own: a FAT32 copy sits `backupSector` sectors after the volume's boot
    // sector, an NTFS copy at the volume's end.
    std::string backupOf = boot.backupSector != 0 && start >= boot.backupSector ? Text(start - boot.backupSector) : "";
    // The loop only reaches its end when no row matches, so sameKey is then the drive's row count:
    // with two rows the new find is numbered Recognised3.
    std::uint64_t sameKey = 0;
    for (std::int64_t row = table.FindFirst(key); row >= 0; row = table.FindNext(key, static_cast<std::size_t>(row))) {
        auto r = static_cast<std::size_t>(row);
        const FsKind fs = FsKindOrUnknown(table.GetCell(r, RecognisedCol::FileSystemName));
        std::string rowStart = table.GetCell(r, RecognisedCol::StartSector);
        // Cells hold decimal text, so the sectors are compared as the same text that Text
        // produces.
        if (fs == boot.fileSystem && rowStart == startText && table.GetCell(r, RecognisedCol::EndSector) == endText)
            return false;
        if (fs == boot.fileSystem && fs == FsKind::Fat32 && rowStart == backupOf)
            return false;
        // An NTFS copy sits at its volume's end, so a row whose end sector equals this start is
        // the volume this sector copies.
        if (fs == boot.fileSystem && fs == FsKind::Ntfs && table.GetCell(r, RecognisedCol::EndSector) == startText)
            return false;
        ++sameKey;
    }
    std::uint64_t number = sameKey + 1;
    std::string size = FormatSize(SectorBytes(boot.sectors));
    std::size_t row = table.AppendRow(key);
    table.SetCell(row, RecognisedCol::FoundFileSystem, "Recognised" + Text(number));
    table.SetCell(row, RecognisedCol::FileSystemName, FsKindText(boot.fileSystem));
    table.SetCell(row, RecognisedCol::StartSector, startText);
    table.SetCell(row, RecognisedCol::EndSector, endText);
    table.SetCell(row, RecognisedCol::Size, size);
    // The figures fill consecutive columns from Spf on, so their order must match the table's
    // column order.
    for (std::size_t i = 0; i < boot.figures.size(); ++i)
        table.SetCell(row, RecognisedCol::Spf + i, boot.figures[i]);

    DriveState& drives = session.drives;
    // foundCount is the count the end-of-scan message reports.
    ++drives.foundCount;
    drives.recognisedAdded = true;
    std::string label = "Recognised" + Text(number) + " - " + size + " - " + FsKindText(boot.fileSystem);
    TreeHandle item = drives.tree.InsertItem(driveItem, label, kImageVolume, kImageVolume);
    drives.tree.SetExpanded(driveItem, true);
    // Kept so ScanDriveRange can select the newest find once the scan ends.
    drives.lastRecognisedItem = item;
    return true;
}

}

// Tests run in a fixed order: "NTFS" at offset 3, then exFAT's name there, then the FAT12/FAT16
// type digits at 57, then "32" at 85. Any other sector yields nullopt.
std::optional<RecognisedBoot> RecogniseRangeSector(Bytes sector, std::uint64_t start, std::uint64_t end)
{
    if (!HasBootSignature(sector))
        return std::nullopt;
    ByteReader r(sector);
    // Room left in the range: a volume claiming more is cut at the range's end.
    const std::uint64_t room = Minus(end, start);
    RecognisedBoot boot;
    if (r.Matches(3, "NTFS")) {
        const NtfsBootFields ntfs = ReadNtfsBootFields(sector);
        // Counted in 512-byte units, whatever the volume's sector size.
        const std::uint64_t units = ntfs.UnitsPerSector();
        std::uint64_t perCluster = ntfs.UnitsPerCluster();
        std::uint32_t indexField = ntfs.clustersPerIndexRecord;
        boot.fileSystem = FsKind::Ntfs;
        // Sizes past 2^48 sectors are no volume's: cut at the range's end.
        boot.sectors = ntfs.totalSectors >= (std::uint64_t { 1 } << 48) ? room : std::min<std::uint64_t>(ntfs.totalSectors * units, room);
        std::uint64_t perIndex = indexField == 0xF4 ? 8 : std::uint64_t { indexField } * perCluster;
        boot.figures = { Text(perCluster), Text(perIndex), "2", Text(boot.sectors), Text(ntfs.mftCluster),
            Text(ntfs.mftMirrorCluster), "", "" };
        return boot;
    }
    const FatBpb bpb = ReadFatBpb(sector);
    std::uint64_t perCluster = bpb.sectorsPerCluster;
    std::uint64_t reserved = bpb.reservedSectors;
    if (r.Matches(3, "EXFAT   ")) {
        // Shifts outside the format's ranges (sectors 2^9..2^12 bytes,
        // clusters up to 2^25 bytes) would overflow the figures below.
        const unsigned sectorShift = r.U8(108);
        const unsigned clusterShift = r.U8(109);
        if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
            return std::nullopt;
        // For example, 4096-byte sectors (shift 12) give units 8, and a cluster shift of 3 then
        // gives 64 units per cluster.
        const std::uint64_t units = std::uint64_t { 1 } << (sectorShift - 9);
        const std::uint64_t unitsPerCluster = std::uint64_t { 1 } << (sectorShift + clusterShift - 9);
        // The boot sector's offsets count volume sectors from the volume's start: they are scaled
        // to 512-byte units and made absolute by adding start.
        const std::uint64_t fatStart = start + std::uint64_t { r.U32(80) } * units;
        const std::uint64_t heap = start + std::uint64_t { r.U32(88) } * units;
        boot.fileSystem = FsKind::ExFat;
        // The test keeps the count from overflowing when multiplied by up to 8 units; a count that
        // large takes the room instead.
        boot.sectors = std::min(r.U64(72) > (UINT64_MAX >> 3) ? room : r.U64(72) * units, room);
        boot.figures = { Text(std::uint64_t { r.U32(84) } * units), Text(unitsPerCluster), "0", Text(r.U32(96)), "0",
            Text(Minus(heap, 2 * unitsPerCluster)), Text(fatStart), "" };
        return boot;
    }
    const bool fat12 = r.U8(57) == '1' && r.U8(58) == '2';
    if ((r.U8(57) == '1' && r.U8(58) == '6') || fat12) {
        std::uint64_t perFat = bpb.sectorsPerFat16;
        // With 16 directory entries per 512-byte sector, 512 root entries give 32 sectors.
        std::uint64_t rootSectors = bpb.rootEntries / 16;
        std::uint64_t sectors = bpb.totalSectors32;
        // Small FAT16 volumes keep their count in the 16-bit field at 19.
        if (sectors == 0)
            sectors = bpb.totalSectors16;
        boot.fileSystem = fat12 ? FsKind::Fat12 : FsKind::Fat16;
        boot.sectors = std::min(sectors, room);
        // Two FATs are assumed between the reserved area and the root directory: start 63,
        // reserved 1 and 200 sectors per FAT put the root at 464.
        std::uint64_t rootStart = start + reserved + 2 * perFat;
        boot.figures = { Text(perFat), Text(perCluster), Text(rootSectors), Text(rootStart), Text(reserved),
            Text(Minus(rootStart + rootSectors, 2 * perCluster)), Text(start + reserved),
            Text(start + reserved + perFat) };
        return boot;
    }
    if (r.U8(85) == '3' && r.U8(86) == '2') {
        std::uint64_t perFat = bpb.sectorsPerFat32;
        std::uint64_t rootCluster = bpb.rootCluster;
        boot.fileSystem = FsKind::Fat32;
        boot.sectors = std::min<std::uint64_t>(bpb.totalSectors32, room);
        std::uint64_t dataStart = start + reserved + 2 * perFat;
        std::uint64_t cluster0 = Minus(dataStart, 2 * perCluster);
        // The root directory's first sector; a root cluster below 2 is damage.
        std::uint64_t rootStart = rootCluster >= 2 ? dataStart + (rootCluster - 2) * perCluster : dataStart;
        boot.figures = { Text(perFat), Text(perCluster), Text(rootCluster), Text(rootStart), Text(reserved),
            Text(cluster0), Text(start + reserved), Text(start + reserved + perFat) };
        // AddRecognised uses this to drop the volume's boot-sector copy as a find of its own.
        boot.backupSector = bpb.backupBootSector;
        return boot;
    }
    return std::nullopt;
}

void ScanDriveRange(ScanContext& session, Page& page, TreeHandle driveItem)
{
    DriveState& drives = session.drives;
    drives.searchRunning = true;
    // With no device entry the sector count is 0, so the read loop never runs and only the closing
    // steps happen.
    const DeviceEntry* entry = EntryOf(session, driveItem);
    std::string path = entry ? entry->devicePath : drives.currentLogicalDrivePath;
    // The first two characters of the drive's tree label name the drive in the result message.
    std::string driveText = drives.tree.Text(driveItem).substr(0, 2);
    std::uint64_t end = entry ? entry->sectorCount : 0;
    const std::uint64_t start = 0;
    session.target.devicePath = path;
    const std::string key = RecognisedKey(path);

    char text[64];
    std::snprintf(text, sizeof text, " / %llu reading", static_cast<unsigned long long>(end));
    page.SetText(TextRole::EndSector, text);
    ProgressBar& bar = page.Bar(BarRole::Search);
    SetProgressRange(bar, start, end, static_cast<std::int32_t>(kRangeScanChunk), kSectorSize);

    bool stopped = false;
    DeviceHandle handle = session.reader.OpenDevice(path);
    if (handle.IsValid()) {
        // One chunk is 1024 sectors of 512 bytes.
        std::vector<std::uint8_t> buffer(std::size_t { kRangeScanChunk } * 512);
        for (std::uint64_t current = start; current < end; current += kRangeScanChunk) {
            if (drives.searchStop || page.StopRequested()) {
                stopped = true;
                break;
            }
            page.SetText(TextRole::CurrentSector, Text(current));
            StepProgress(bar, start, end, current);
            std::size_t transferred = 0;
            // A chunk whose seek or read fails is skipped whole, and the scan goes on at the next
            // chunk.
            if (handle.SeekToSector(current) < 0 || !handle.Read(buffer, transferred))
                continue; // an unreadable chunk is skipped
            // Only whole sectors received are tested, and end − current keeps the last chunk
            // inside the range: with end 1500 the chunk at 1024 tests at most 476 sectors.
            std::uint64_t sectors = std::min<std::uint64_t>(transferred / 512, end - current);
            for (std::uint64_t i = 0; i < sectors; ++i) {
                Bytes sector(buffer.data() + i * 512, 512);
                if (sector[510] != 0x55 || sector[511] != 0xAA)
                    continue;
                auto boot = RecogniseRangeSector(sector, current + i, end);
                // An NTFS boot sector that claims no sectors is no volume.
                if (!boot || (boot->fileSystem == FsKind::Ntfs && boot->sectors == 0))
                    continue;
                // A duplicate is dropped inside AddRecognised, so its false result needs no
                // handling here.
                AddRecognised(session, key, driveItem, current + i, *boot);
            }
        }
    }
    page.SetText(TextRole::CurrentSector, "");
    page.SetText(TextRole::EndSector, "");
    // The last find is selected only when it hangs under this drive, since the item can remain
    // from an earlier scan of another drive.
    if (drives.lastRecognisedItem != kNoItem && drives.tree.Parent(drives.lastRecognisedItem) == driveItem)
        SelectDriveItem(session, drives.lastRecognisedItem);
    // A stopped scan shows no result message; the rows it added stay.
    if (!stopped) {
        std::uint32_t found = drives.foundCount;
        std::string result = SearchResultText(found > 0, found, "Drive", 0, driveText);
        page.SetText(TextRole::PartitionSearch, result);
        page.ShowMessage(result, "Message", MessageIcon::Information);
    }
    drives.searchRunning = false;
}

}
