#pragma once

// Probing a disk or image for its partitions and the file systems on them,
// through libblkid.

#include <cstdint>
#include <string>
#include <vector>

namespace stelvoran {

struct ProbedVolume {
    std::uint32_t partitionNumber { 0 }; // 0 for a volume that fills the whole device
    std::uint64_t startSector { 0 };
    std::uint64_t sectorCount { 0 };
    std::string fileSystem; // "FAT16", "FAT32", "NTFS", another probe name, or empty
    std::string label;
    std::string uuid;
};

struct ProbedDevice {
    bool opened { false };
    std::uint64_t sectorCount { 0 }; // 512-byte units
    // The disk's own sector size, which its partition tables count in: the
    // device's logical sector size, or for an image what its tables tell.
    std::uint32_t sectorBytes { 512 };
    bool hasPartitionTable { false };
    std::vector<ProbedVolume> volumes;
    // Why the probe may have missed volumes: a read of the device failed
    // ("sector 0 could not be read: Input/output error"); empty when none did.
    std::string readError;
};

// Lists the partitions of `path` with their file systems; a device without a
// partition table that holds a FAT or NTFS volume gives that one volume.
ProbedDevice ProbeDevice(const std::string& path);

// The sector size of the disk open as `fd` (DetectDiskSectorBytes for an
// image file, the logical sector size of a block device).
std::uint32_t DiskSectorBytesOf(int fd);

// Maps libblkid's type and version names onto the system's names.
std::string NormaliseProbedFsName(const std::string& type, const std::string& version);

}
