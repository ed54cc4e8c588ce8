#pragma once

// Decoding the boot sector of a FAT16, FAT32 or NTFS volume into its
// parameters, checked against the volume's own structures, with the backup
// copy as a fallback; and inferring FAT parameters when no boot sector is
// usable.

#include "formats/volume_params.h"

#include <array>
#include <cstdint>
#include <optional>

namespace stelvoran {

class ScanContext;
class Page;

using SectorBuffer = std::array<std::uint8_t, 512>;

// Decodes the boot sector at the target's start sector (and its backup) for
// the target's file system. On success the session's decoded parameters hold
// the volume's values. Empties the folder, file-record and directory-cluster
// tables first, so every decode starts them afresh.
bool DecodeBootSector(ScanContext& session);
// The same decode, leaving the result tables alone (a recovery log's medium
// check reads the volume before it restores anything).
bool DecodeVolumeBoot(ScanContext& session);

// Fallback for FAT16 and FAT32: finds the first FAT by its signature and the
// cluster size and data area from two directory clusters. Shows progress on
// the page and stops early when the page asks.
bool InferFatParams(ScanContext& session, Page& page);

// The fields of one FAT boot sector; exposed for tests and fuzzing. Sector
// counts are in 512-byte sectors, the unit every position of the system is
// kept in: a volume whose own sectors are 1,024, 2,048 or 4,096 bytes (the
// word at offset 11) has its counts multiplied to match. Any other sector
// size field is read as 512, as volumes that carry a damaged one always were.
struct FatBootFields {
    std::uint32_t sectorsPerCluster { 0 };
    std::uint32_t reservedSectors { 0 };
    std::uint16_t rootEntries { 0 };
    std::uint32_t sectorsPerFat { 0 };
    std::uint32_t rootCluster { 0 };
    std::uint32_t totalSectors { 0 };
    std::uint32_t unitsPerSector { 1 }; // 512-byte sectors per volume sector: 1, 2, 4 or 8
};

// 512-byte sectors per volume sector for a sector size field: 2, 4 or 8 for
// 1,024, 2,048 and 4,096 bytes, else 1.
std::uint32_t UnitsPerVolumeSector(std::uint16_t bytesPerSector);

// Cluster sizes of FAT in 512-byte sectors: a power of two from 1 to
// kMaxFatSectorsPerCluster.
bool IsValidFatClusterSize(std::uint64_t sectorsPerCluster);
struct NtfsBootFields {
    std::uint8_t sectorsPerCluster { 0 };
    std::uint32_t mftCluster { 0 };       // low 32 bits of the MFT cluster number
    std::uint32_t mftMirrorCluster { 0 }; // low 32 bits of the mirror's cluster number
    std::uint32_t clustersPerRecord { 0 };
    std::uint32_t clustersPerIndexRecord { 0 };
    std::uint64_t totalSectors { 0 };
};

// The FAT positions of a volume whose boot sector lies at `start`, computed
// in 64 bits; empty when a FAT lies past sector 2^32 - 1 (positions are kept
// in 32 bits) or a sum passes 2^64 - 1.
std::optional<VolumeParams> FatLayoutFromFields(std::uint64_t start, const FatBootFields& fields, bool fat32);

bool HasBootSignature(const SectorBuffer& sector);
FatBootFields ReadFat16BootFields(const SectorBuffer& sector);
FatBootFields ReadFat32BootFields(const SectorBuffer& sector);
NtfsBootFields ReadNtfsBootFields(const SectorBuffer& sector);

// Sectors per MFT record for an accepted cluster size: 0xF6 means 1024-byte
// records; otherwise the value is a cluster count. Empty when the result is
// not 2, 4, 6 or 8.
std::optional<std::uint32_t> NtfsSectorsPerRecord(std::uint32_t clustersPerRecord, std::uint32_t sectorsPerCluster);
// Cluster sizes of FAT and NTFS are powers of two from 1 to 128 sectors.
// Anything else is not a boot sector of theirs, and a size of 0 would make
// every later cluster computation divide by zero.
bool IsValidClusterSize(std::uint64_t sectorsPerCluster);

}
