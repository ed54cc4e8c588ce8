#pragma once

// The BIOS parameter block of a FAT12, FAT16 or FAT32 boot sector: its fields
// read one by one, and the volume layout they describe, validated before any
// of them is used in arithmetic. Also the older readers the scans share,
// which give counts in 512-byte sectors and leave acceptance to each caller.

#include "formats/sector_units.h"
#include "formats/volume_params.h"
#include "io/byte_reader.h"
#include "io/fs_kind.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace stelvoran {

using SectorBuffer = std::array<std::uint8_t, 512>;

// Offsets of the BPB fields in the boot sector.
inline constexpr std::size_t kBpbBytesPerSector = 11;
inline constexpr std::size_t kBpbSectorsPerCluster = 13;
inline constexpr std::size_t kBpbReservedSectors = 14;
inline constexpr std::size_t kBpbFatCount = 16;
inline constexpr std::size_t kBpbRootEntries = 17;
inline constexpr std::size_t kBpbTotalSectors16 = 19;
inline constexpr std::size_t kBpbMedia = 21;
inline constexpr std::size_t kBpbSectorsPerFat16 = 22;
inline constexpr std::size_t kBpbTotalSectors32 = 32;
inline constexpr std::size_t kBpbSectorsPerFat32 = 36;
inline constexpr std::size_t kBpbRootCluster = 44;
inline constexpr std::size_t kBpbFsInfoSector = 48;
inline constexpr std::size_t kBpbBackupBootSector = 50;
inline constexpr std::size_t kBootSignatureOffset = 510;
// The two bytes 0x55 0xAA at 510, read as one little-endian word.
inline constexpr std::uint16_t kBootSignature = 0xAA55;

// Sector sizes FAT volumes are made with: a power of two in this range.
inline constexpr std::uint32_t kFatMinSectorBytes = 512;
inline constexpr std::uint32_t kFatMaxSectorBytes = 4096;
// The largest cluster read, in bytes: kMaxFatSectorsPerCluster 512-byte
// sectors (128 sectors of 4,096 bytes). Larger comes from a damaged field.
inline constexpr std::uint64_t kFatMaxClusterBytes = std::uint64_t { kMaxFatSectorsPerCluster } * 512;
// A directory entry is 32 bytes; the fixed root directory holds whole ones.
inline constexpr std::uint32_t kFatDirEntryBytes = 32;
// FAT12 volumes have fewer clusters than this; from it on the FAT is 16-bit.
inline constexpr std::uint64_t kFat12ClusterLimit = 4085;
// FAT16 volumes have fewer clusters than this; from it on the FAT is 32-bit.
inline constexpr std::uint64_t kFat16ClusterLimit = 65525;
// The first data cluster is number 2: the FAT's first two entries are not
// clusters.
inline constexpr std::uint64_t kFatFirstCluster = 2;

// Every field of the BPB as the sector holds it, in the volume's own units.
// A field that does not fit the given bytes reads 0.
struct FatBpb {
    std::uint16_t bytesPerSector { 0 };
    std::uint8_t sectorsPerCluster { 0 };
    std::uint16_t reservedSectors { 0 };
    std::uint8_t fatCount { 0 };
    std::uint16_t rootEntries { 0 };
    std::uint16_t totalSectors16 { 0 };
    std::uint8_t media { 0 };
    std::uint16_t sectorsPerFat16 { 0 };
    std::uint32_t totalSectors32 { 0 };
    std::uint32_t sectorsPerFat32 { 0 };  // FAT32 only
    std::uint32_t rootCluster { 0 };      // FAT32 only
    std::uint16_t fsInfoSector { 0 };     // FAT32 only
    std::uint16_t backupBootSector { 0 }; // FAT32 only
    std::uint16_t signature { 0 };

    bool HasSignature() const { return signature == kBootSignature; }
    // The volume size: the 16-bit count when it is set, else the 32-bit one.
    std::uint32_t TotalSectors() const { return totalSectors16 != 0 ? totalSectors16 : totalSectors32; }
    // The FAT size: the 16-bit count when it is set, else the FAT32 one.
    std::uint32_t SectorsPerFat() const { return sectorsPerFat16 != 0 ? sectorsPerFat16 : sectorsPerFat32; }
};

// Reads the fields without judging them.
FatBpb ReadFatBpb(Bytes sector);

// Where a validated volume keeps its areas, in the volume's own sectors
// counted from the boot sector.
struct FatLayout {
    std::uint32_t bytesPerSector { 0 };
    std::uint32_t sectorsPerCluster { 0 };
    std::uint32_t fatCount { 0 };
    std::uint64_t sectorsPerFat { 0 };
    std::uint64_t firstFat { 0 };
    std::uint64_t rootDirStart { 0 };   // the fixed root directory (empty on FAT32)
    std::uint64_t rootDirSectors { 0 };
    std::uint64_t dataStart { 0 };      // first sector of cluster 2
    std::uint64_t totalSectors { 0 };
    std::uint64_t clusterCount { 0 };
    std::uint32_t rootCluster { 0 };    // FAT32: first cluster of the root directory
    FsKind type { FsKind::Fat16 }; // FAT12, FAT16 or FAT32, by cluster count

    // 512-byte sectors per volume sector: 1, 2, 4 or 8.
    std::uint32_t UnitsPerSector() const { return bytesPerSector / 512; }
};

// What a boot sector lacked: the offset of the field at fault, what it should
// have held, and what it held.
struct FatBpbError {
    std::size_t offset { 0 };
    std::string expected;
    std::uint64_t found { 0 };

    // "offset 13: expected ..., found 0".
    std::string Text() const;
};

// The fields, and either the layout they describe or why they describe none.
struct FatBpbDecode {
    FatBpb bpb;
    std::optional<FatLayout> layout;
    FatBpbError error; // meaningful only without a layout

    explicit operator bool() const { return layout.has_value(); }
};

// Decodes and validates a FAT boot sector: the 0x55AA signature; a sector
// size that is a power of two from 512 to 4,096 bytes; a cluster of a power
// of two sectors and at most kFatMaxClusterBytes; reserved sectors (the boot
// sector is one); at least one FAT of at least one sector; a volume size; the
// FATs, the root directory and at least one cluster inside the volume; a FAT
// long enough for its clusters; and on FAT32 a root cluster among them. The
// FAT type follows from the cluster count alone. All sums are 64-bit.
FatBpbDecode DecodeFatBpb(Bytes sector);

// True when the sector holds 512 bytes or more and 0x55 0xAA at 510.
bool HasBootSignature(Bytes sector);

// The fields of one FAT boot sector as the scans keep them. Sector counts are
// in 512-byte sectors, the unit every position of the system is kept in: a
// volume whose own sectors are 1,024, 2,048 or 4,096 bytes (the word at
// offset 11) has its counts multiplied to match. Any other sector size field
// is read as 512, as volumes that carry a damaged one always were.
struct FatBootFields {
    std::uint32_t sectorsPerCluster { 0 };
    std::uint32_t reservedSectors { 0 };
    std::uint16_t rootEntries { 0 };
    std::uint32_t sectorsPerFat { 0 };
    std::uint32_t rootCluster { 0 };
    std::uint32_t totalSectors { 0 };
    std::uint32_t unitsPerSector { 1 }; // 512-byte sectors per volume sector: 1, 2, 4 or 8
};


// Cluster sizes of FAT in 512-byte sectors: a power of two from 1 to
// kMaxFatSectorsPerCluster.
bool IsValidFatClusterSize(std::uint64_t sectorsPerCluster);

// Cluster sizes of FAT and NTFS are powers of two from 1 to 128 sectors.
// Anything else is not a boot sector of theirs, and a size of 0 would make
// every later cluster computation divide by zero.
bool IsValidClusterSize(std::uint64_t sectorsPerCluster);

FatBootFields ReadFat16BootFields(Bytes sector);
FatBootFields ReadFat32BootFields(Bytes sector);

// The FAT positions of a volume whose boot sector lies at `start`, computed
// in 64 bits; empty when a FAT lies past sector 2^32 - 1 (positions are kept
// in 32 bits) or a sum passes 2^64 - 1.
std::optional<VolumeParams> FatLayoutFromFields(std::uint64_t start, const FatBootFields& fields, bool fat32);

// The number of data clusters a FAT12/16 boot sector describes, in 512-byte
// sectors, or empty when its fields cannot describe a volume (no FAT, no
// cluster size, one or more than two FATs, areas larger than the volume).
std::optional<std::uint64_t> FatClusterCount(Bytes boot);

// True for the media bytes a FAT may start with: 0xF0 (removable media) and
// 0xF8..0xFF (fixed disks and the old floppy formats).
bool IsFatMediaByte(std::uint8_t value);

}
