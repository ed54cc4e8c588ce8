#pragma once

// The fields of an NTFS boot sector that the scans use, read one by one, and
// the size of an MFT record they give. Sector counts of the volume are in its
// own sectors (512 to 4,096 bytes); the scans keep every position in 512-byte
// units, and UnitsPerSector converts.

#include "io/byte_reader.h"

#include <cstdint>
#include <optional>

namespace stelvoran {

struct NtfsBootFields {
    std::uint16_t bytesPerSector { 0 };
    std::uint8_t sectorsPerCluster { 0 };
    std::uint32_t mftCluster { 0 };       // low 32 bits of the MFT cluster number
    std::uint32_t mftMirrorCluster { 0 }; // low 32 bits of the mirror's cluster number
    std::uint32_t clustersPerRecord { 0 };
    std::uint32_t clustersPerIndexRecord { 0 };
    std::uint64_t totalSectors { 0 };

    // 512-byte units per volume sector: 2, 4 or 8 for 1,024-, 2,048- and
    // 4,096-byte sectors, else 1 (a damaged size field is read as 512, as
    // it always was).
    std::uint32_t UnitsPerSector() const;
    // 512-byte units per cluster; at most 128 × 8 for an accepted cluster size.
    std::uint32_t UnitsPerCluster() const { return std::uint32_t { sectorsPerCluster } * UnitsPerSector(); }
};

// Fields that do not fit the given bytes read 0.
NtfsBootFields ReadNtfsBootFields(Bytes sector);

// 512-byte units per MFT record for an accepted cluster size given in 512-byte
// units: 0xF6 means 1024-byte records; otherwise the value is a cluster
// count. Empty when the result is not 2, 4, 6 or 8.
std::optional<std::uint32_t> NtfsSectorsPerRecord(std::uint32_t clustersPerRecord, std::uint32_t sectorsPerCluster);

}
