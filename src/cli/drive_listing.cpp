/*
 * Renders the session's drive tree as JSON or as indented text. Physical drives are the tree's
 * children of the physical-drives node, matched to the catalog by disk number, and their
 * partitions come from drives.partitions. Logical drives are the children of the logical-drives
 * node, matched to the catalog by their first volume letter. JSON leaves out any item the catalog
 * does not know; text still prints it, but without the bracketed details.
 */
#include "cli/drive_listing.h"

#include "drives/device_discovery.h"
#include "drives/drive_selection.h"

#include <cstdio>

namespace stelvoran::cli {

namespace {

// Returns -1 when the item has no entry or is not a disk; otherwise it parses the entry's disk
// number text as unsigned.
int DiskNumberOf(const Session& session, TreeHandle item)
{
    const DeviceEntry* entry = EntryOf(session, item);
    return entry && entry->isDisk ? static_cast<int>(ParseUnsigned(entry->diskNumberText)) : -1;
}

}

// The index is zero-based and "number" is one-based, so index 0 is partition 1. The caller must
// keep both disk and index within their arrays, since neither is checked here.
nlohmann::json PartitionJson(const Session& session, int disk, int index)
{
    const DiskPartitions& row = session.drives.partitions[static_cast<std::size_t>(disk)];
    const auto i = static_cast<std::size_t>(index);
    const PartitionRecord& record = row.records[i];
    return { { "number", index + 1 }, { "label", session.drives.tree.Text(record.item) },
        { "fileSystem", row.names[i] }, { "start", record.start }, { "end", record.end }, { "found", record.found } };
}

nlohmann::json DriveTreeJson(const Session& session)
{
    const DriveState& drives = session.drives;
    nlohmann::json physical = nlohmann::json::array();
    for (TreeHandle item : drives.tree.Children(drives.physicalDrives)) {
        int number = DiskNumberOf(session, item);
        auto disk = session.catalog.Disk(number);
        // The range check guards the index into drives.partitions; disks numbered outside 0 to
        // kMaxDisks-1 are left out.
        if (!disk || number < 0 || number >= kMaxDisks)
            continue;
        nlohmann::json partitions = nlohmann::json::array();
        const DiskPartitions& row = drives.partitions[static_cast<std::size_t>(number)];
        // The count is capped at kMaxPartitions, so a larger count never reads past the records.
        for (int i = 0; i < row.count && i < kMaxPartitions; ++i)
            partitions.push_back(PartitionJson(session, number, i));
        physical.push_back({ { "number", number }, { "label", drives.tree.Text(item) }, { "path", disk->file },
            { "sectors", disk->sectorCount }, { "partitions", partitions } });
    }
    nlohmann::json logical = nlohmann::json::array();
    for (TreeHandle item : drives.tree.Children(drives.logicalDrives)) {
        const DeviceEntry* entry = EntryOf(session, item);
        if (!entry || entry->volume.empty())
            continue;
        // The catalog is keyed by the first character of the volume, so "D:" looks up 'D'.
        auto drive = session.catalog.Drive(entry->volume[0]);
        if (!drive)
            continue;
        logical.push_back({ { "letter", entry->volume }, { "label", drives.tree.Text(item) }, { "path", drive->file },
            { "fileSystem", entry->fileSystemName }, { "disk", drive->disk }, { "start", drive->startSector },
            { "end", drive->endSector } });
    }
    return { { "physical", physical }, { "logical", logical } };
}

void PrintDriveTree(const Session& session)
{
    const DriveState& drives = session.drives;
    for (const auto& [item, depth] : drives.tree.PreOrder()) {
        // Each tree level indents by two spaces.
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        line += drives.tree.Text(item);
        TreeHandle parent = drives.tree.Parent(item);
        if (parent == drives.physicalDrives) {
            if (auto disk = session.catalog.Disk(DiskNumberOf(session, item)))
                line += "  [" + disk->file + "]";
        } else if (parent == drives.logicalDrives) {
            const DeviceEntry* entry = EntryOf(session, item);
            if (entry && !entry->volume.empty()) {
                if (auto drive = session.catalog.Drive(entry->volume[0]))
                    line += "  [" + drive->file + ", disk " + std::to_string(drive->disk) + ", sectors "
                        + std::to_string(drive->startSector) + "-" + std::to_string(drive->endSector) + "]";
            }
        } else if (drives.tree.Parent(parent) == drives.physicalDrives) {
            int disk = 0;
            int index = 0;
            // An item that FindPartitionOfItem cannot match prints only its label.
            if (FindPartitionOfItem(session, item, disk, index)) {
                const PartitionRecord& record
                    = drives.partitions[static_cast<std::size_t>(disk)].records[static_cast<std::size_t>(index)];
                line += "  sectors " + std::to_string(record.start) + "-" + std::to_string(record.end);
                if (record.found)
                    line += "  (found)";
            }
        }
        std::printf("%s\n", line.c_str());
    }
}

}
