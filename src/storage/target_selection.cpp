/*
 * Turns a user's selection into the session's ScanTarget: a logical drive by letter, a partition
 * by disk and number, or a whole disk. Each one is looked up in the device catalog and reports
 * failure through the optional error string. File systems other than FAT16, FAT32 and NTFS are
 * recorded as Unknown. PrepareScanRange follows before a scan and copies the selected range into
 * the sectors the scan reads.
 */
#include "storage/target_selection.h"

#include "results/session.h"

namespace stelvoran {

namespace {

bool FillFromDrive(Session& session, const LogicalDrive& drive, const char* kind, std::string* error)
{
    auto disk = session.catalog.Disk(drive.disk);
    if (!disk) {
        if (error)
            *error = "the drive's disk is not listed";
        return false;
    }
    ScanTarget& target = session.target;
    target.selectionKind = kind;
    target.devicePath = disk->devicePath;
    // The target names the physical disk, and the range below picks the volume's sectors out of
    // it.
    target.driveIndex = static_cast<std::uint16_t>(disk->number);
    target.fileSystem = (drive.fileSystem == "FAT16" || drive.fileSystem == "FAT32" || drive.fileSystem == "NTFS")
        ? drive.fileSystem
        : "Unknown";
    target.rangeStart = drive.startSector;
    // The end is cut to the disk's sector count, so a volume recorded as reaching past the disk is
    // scanned only up to its end.
    target.rangeEnd = std::min(drive.endSector, disk->sectorCount);
    return true;
}

}

bool SelectDriveTarget(Session& session, char letter, std::string* error)
{
    auto drive = session.catalog.Drive(letter);
    if (!drive) {
        if (error)
            *error = std::string("no logical drive ") + letter + ":";
        return false;
    }
    return FillFromDrive(session, *drive, "Logical", error);
}

bool SelectPartitionTarget(Session& session, int disk, int partition, std::string* error)
{
    // An exact partition-number match wins; only when none exists is a volume with partition
    // number 0 accepted as partition 1.
    for (const auto& drive : session.catalog.Drives()) {
        if (drive.disk == disk && static_cast<int>(drive.partitionNumber) == partition)
            return FillFromDrive(session, drive, "part", error);
    }
    // A bare volume fills its disk and counts as its first partition.
    for (const auto& drive : session.catalog.Drives()) {
        if (drive.disk == disk && drive.partitionNumber == 0 && partition == 1)
            return FillFromDrive(session, drive, "part", error);
    }
    if (error)
        *error = "no partition " + std::to_string(partition) + " on disk " + std::to_string(disk);
    return false;
}

bool SelectDiskTarget(Session& session, int disk, std::string* error)
{
    auto found = session.catalog.Disk(disk);
    if (!found) {
        if (error)
            *error = "no disk " + std::to_string(disk);
        return false;
    }
    ScanTarget& target = session.target;
    target.selectionKind = "Hard Disk";
    target.devicePath = found->devicePath;
    target.driveIndex = static_cast<std::uint16_t>(found->number);
    // The whole-disk range starts at kWholeDiskStartSector rather than sector 0 and runs to the
    // disk's sector count.
    target.rangeStart = kWholeDiskStartSector;
    target.rangeEnd = found->sectorCount;
    // The file system the disk's volumes share, else unknown.
    std::string shared;
    bool same = true;
    for (const auto& drive : session.catalog.Drives()) {
        if (drive.disk != disk)
            continue;
        // Volumes FAT32 and FAT32 give FAT32, FAT32 and NTFS give Unknown, and a disk with no
        // listed volumes leaves shared empty, which also gives Unknown.
        if (shared.empty())
            shared = drive.fileSystem;
        else if (shared != drive.fileSystem)
            same = false;
    }
    target.fileSystem = (same && (shared == "FAT16" || shared == "FAT32" || shared == "NTFS")) ? shared : "Unknown";
    return true;
}

void PrepareScanRange(Session& session, const std::string& modeName)
{
    ScanTarget& target = session.target;
    target.startSector = target.rangeStart;
    target.endSector = target.rangeEnd;
    // An end beyond the disk is lowered to the disk's size.
    if (auto disk = session.catalog.Disk(target.driveIndex)) {
        if (disk->sectorCount != 0 && target.endSector - target.startSector > disk->sectorCount)
            target.endSector = disk->sectorCount;
    }
    // endByte is taken from rangeEnd, not the possibly lowered endSector, and counts 512 bytes per
    // sector.
    target.endByte = target.rangeEnd * 512;
    target.modeName = modeName;
    // Only a Basic Search resets the partition number to 0; other modes keep the value already
    // there.
    if (modeName == "Basic Search")
        target.partitionNumber = 0;
}

}
