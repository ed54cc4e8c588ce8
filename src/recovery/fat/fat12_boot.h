#pragma once

// Decoding the boot sector of a FAT12 volume (floppies, small cards): the
// FAT16 layout with a fixed root directory, told apart by its cluster count.

#include "recovery/fat/boot_sector.h"

#include <optional>

namespace stelvoran {

// FAT12 volumes have fewer clusters than this; from it on the FAT is 16-bit.
inline constexpr std::uint64_t kFat12ClusterLimit = 4085;

// The number of data clusters a FAT12/16 boot sector describes, or empty
// when its fields cannot describe a volume (no FAT, no cluster size, areas
// larger than the volume).
std::optional<std::uint64_t> FatClusterCount(const SectorBuffer& boot);

// True for the media bytes a FAT may start with: 0xF0 (removable media) and
// 0xF8..0xFF (fixed disks and the old floppy formats).
bool IsFatMediaByte(std::uint8_t value);

// Decodes the FAT12 boot sector at the target's start sector into the
// session's decoded parameters. False when it is not a usable FAT12 boot
// sector or its first FAT does not start with a media byte.
bool DecodeFat12(ScanContext& session);

}
