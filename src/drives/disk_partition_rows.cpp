/*
 * Appends rows to the session's disk-partition table for whatever the scan target covers. A
 * recognised selection gets one row per matching row of the recognised-partition table, with the
 * scan range's end as the drive size. Any other selection gets one row per partition slot of the
 * target disk. AppendRow writes every row: it numbers "Part" by table position and clamps the end
 * to the drive size.
 */
#include "drives/disk_partition_rows.h"

#include "results/scan_context.h"
#include "drives/device_discovery.h"

#include <algorithm>
#include <string>

namespace stelvoran {

namespace {

// "Part" is the new row's position plus one, so numbering carries on across calls; with 3 rows
// already present, the new row (index 3) gets "4". A driveSectors of 0 means the size is unknown,
// and the end is then kept as it is.
void AppendRow(ResultTable& table, const std::string& drive, std::uint64_t start, std::uint64_t end,
    std::uint64_t driveSectors)
{
    std::size_t row = table.AppendRow(drive);
    table.SetCell(row, DiskPartCol::Part, std::to_string(row + 1));
    table.SetCell(row, DiskPartCol::StartSector, start);
    // An end past the device is lowered to its size.
    table.SetCell(row, DiskPartCol::EndSector, driveSectors != 0 ? std::min(end, driveSectors) : end);
    table.SetCell(row, DiskPartCol::Cluster0, start);
    table.SetCell(row, DiskPartCol::DriveEndSector, driveSectors);
}

}

void AppendDiskPartitionRows(ScanContext& session)
{
    const ScanTarget& target = session.target;
    const DriveState& drives = session.drives;
    ResultTable& table = session.results.diskPartitionTable;

    if (target.selectionKind == SelectionKind::Recognised) {
        // The drive's size is the scan range's end (the drive-list total).
        const ResultTable& found = session.results.recognisedPartitionTable;
        const std::string key = drives.recognisedKey;
        // FindNext steps through the rows holding the same key; a negative result ends the loop.
        for (std::int64_t r = found.FindFirst(key); r >= 0; r = found.FindNext(key, static_cast<std::size_t>(r))) {
            auto row = static_cast<std::size_t>(r);
            AppendRow(table, key, found.GetNumber(row, RecognisedCol::StartSector),
                found.GetNumber(row, RecognisedCol::EndSector), target.rangeEnd);
        }
        return;
    }

    const int disk = target.driveIndex;
    // An out-of-range disk number appends no rows.
    if (disk < 0 || disk >= kMaxDisks)
        return;
    std::uint64_t diskSectors = drives.currentDiskSectors;
    // When the catalog lists the disk, its sector count takes the place of the drive state's
    // current figure.
    if (auto physical = session.catalog.Disk(disk))
        diskSectors = physical->sectorCount;
    const DiskPartitions& partitions = drives.partitions[static_cast<std::size_t>(disk)];
    // As many rows as the larger of the disk's partition items and its list count.
    std::size_t count = static_cast<std::size_t>(std::max(partitions.count, 0));
    TreeHandle diskItem = DiskItem(session, disk);
    if (diskItem != kNoItem)
        count = std::max(count, drives.tree.Children(diskItem).size());
    count = std::min(count, static_cast<std::size_t>(kMaxPartitions));
    for (std::size_t p = 0; p < count; ++p) {
        const PartitionRecord& record = partitions.records[p];
        AppendRow(table, std::to_string(disk), record.start, record.end, diskSectors);
    }
}

}
