#pragma once

// The logical sector size a disk image was partitioned with. MBR and GPT
// count in the disk's own sectors: a disk of 4,096-byte sectors ("4Kn")
// keeps its GPT header at byte 4,096 and its MBR starts and lengths in
// 4,096-byte units. An image file does not say which size it had, so the
// tables themselves are asked: a GPT header names its own place (LBA 1),
// and an MBR's first partition should begin with a boot sector.

#include <cstdint>
#include <functional>
#include <span>

namespace stelvoran {

// Sector sizes a disk may have, in the order they are tried.
inline constexpr std::uint32_t kDiskSectorSizes[] = { 512, 4096, 2048, 1024 };

// Fills `buffer` with the bytes at `byteOffset`; false when they cannot all
// be read.
using ReadDiskBytesFn = std::function<bool(std::uint64_t byteOffset, std::span<std::uint8_t> buffer)>;

// The disk's sector size in bytes: the first size of kDiskSectorSizes at
// whose LBA 1 lies a GPT header that names LBA 1 as its own place; else, for
// an MBR, the first size that puts a FAT, exFAT or NTFS boot sector at its
// first partition's start; else 512 (a disk without a table, a bare volume,
// or one whose first partition holds nothing recognisable at any size).
std::uint32_t DetectDiskSectorBytes(const ReadDiskBytesFn& read);

// 512-byte units per disk sector: 1, 2, 4 or 8 (1 for any other size).
constexpr std::uint32_t UnitsPerDiskSector(std::uint32_t sectorBytes)
{
    return sectorBytes == 1024 ? 2 : sectorBytes == 2048 ? 4 : sectorBytes == 4096 ? 8 : 1;
}

}
