#pragma once

// The fields of an NTFS boot sector that the scans use, read one by one, and
// the size of an MFT record they give.

#include "io/byte_reader.h"

#include <cstdint>
#include <optional>

namespace stelvoran {

struct NtfsBootFields {
    std::uint8_t sectorsPerCluster { 0 };
    std::uint32_t mftCluster { 0 };       // low 32 bits of the MFT cluster number
    std::uint32_t mftMirrorCluster { 0 }; // low 32 bits of the mirror's cluster number
    std::uint32_t clustersPerRecord { 0 };
    std::uint32_t clustersPerIndexRecord { 0 };
    std::uint64_t totalSectors { 0 };
};

// Fields that do not fit the given bytes read 0.
NtfsBootFields ReadNtfsBootFields(Bytes sector);

// Sectors per MFT record for an accepted cluster size: 0xF6 means 1024-byte
// records; otherwise the value is a cluster count. Empty when the result is
// not 2, 4, 6 or 8.
std::optional<std::uint32_t> NtfsSectorsPerRecord(std::uint32_t clustersPerRecord, std::uint32_t sectorsPerCluster);

}
