#pragma once

// The boot sector of an exFAT volume: its fields, the checks that make them
// safe to compute with, and the checksum that protects the boot region.

#include "io/byte_reader.h"

#include <cstdint>
#include <optional>

namespace stelvoran {

// The main boot region is sectors 0 to 11 of the volume; the backup region
// repeats it at sectors 12 to 23.
inline constexpr std::uint32_t kExfatBootRegionSectors = 12;
// Sector 11 of a region holds the checksum of sectors 0 to 10, repeated.
inline constexpr std::uint32_t kExfatChecksumSector = 11;
// Sector sizes are 2^9 to 2^12 bytes; clusters at most 2^25 bytes (32 MiB).
inline constexpr std::uint8_t kExfatMinSectorShift = 9;
inline constexpr std::uint8_t kExfatMaxSectorShift = 12;
inline constexpr std::uint8_t kExfatMaxClusterShift = 25;
// The largest valid cluster count (clusters 2 .. 0xFFFFFFF6).
inline constexpr std::uint32_t kExfatMaxClusterCount = 0xFFFFFFF5;

// The fields of an exFAT boot sector. Offsets and lengths are in the
// volume's own sectors (2^bytesPerSectorShift bytes).
struct ExfatBootFields {
    std::uint64_t volumeLength { 0 };
    std::uint32_t fatOffset { 0 };
    std::uint32_t fatLength { 0 };
    std::uint32_t clusterHeapOffset { 0 };
    std::uint32_t clusterCount { 0 };
    std::uint32_t rootCluster { 0 };
    std::uint32_t serial { 0 };
    std::uint8_t bytesPerSectorShift { 0 };
    std::uint8_t sectorsPerClusterShift { 0 };
    std::uint8_t numberOfFats { 0 };

    // 512-byte units per volume sector and per cluster.
    std::uint64_t UnitsPerSector() const { return std::uint64_t { 1 } << (bytesPerSectorShift - 9); }
    std::uint64_t UnitsPerCluster() const { return std::uint64_t { 1 } << (bytesPerSectorShift + sectorsPerClusterShift - 9); }
};

// True when the sector carries the exFAT OEM name "EXFAT   " at offset 3.
bool HasExfatName(Bytes sector);

// The fields of an exFAT boot sector, or empty when it is not one whose
// fields can be used: the name, the 0x55AA signature, the zero area at 11..63,
// shifts in range, one or two FATs, the FAT after the boot regions, the heap
// after the FATs, the heap inside the volume, and a root cluster inside the
// heap.
std::optional<ExfatBootFields> DecodeExfatBootSector(Bytes sector);

// The checksum of a boot region's first 11 sectors (`region` holds at least
// 11 sectors of 2^shift bytes); the volume flags (106, 107) and the percent
// in use (112) of sector 0 are left out, as they change while mounted.
std::uint32_t ExfatBootChecksum(Bytes region, std::uint8_t bytesPerSectorShift);

// True when sector 11 of `region` (12 sectors of 2^shift bytes) repeats the
// checksum of sectors 0 to 10.
bool ExfatBootRegionValid(Bytes region, std::uint8_t bytesPerSectorShift);

}
