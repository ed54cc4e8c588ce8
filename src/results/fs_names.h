#pragma once

// Small helpers that name file systems and read numbers out of the labels of
// the drive tree.

#include "io/fs_kind.h"

#include <cstdint>
#include <string>

namespace stelvoran {

// FAT16 for a text that contains FAT16 or is "FAT", else FAT12, FAT32, exFAT
// or NTFS when the text contains their names (any case for exFAT), else
// Unknown.
FsKind NormaliseFsName(const std::string& text);

// A file system guessed from the size of [startSector, endSector): 35 GiB or
// more NTFS, 1 MiB or more FAT32, less Unknown.
FsKind GuessFsBySize(std::uint64_t startSector, std::uint64_t endSector);

// The text between the first "(" and the next ")", trimmed.
std::string FsNameFromLabel(const std::string& label);

// The number after "(Disk" in a disk label; -1 when there is none.
int DiskNumberFromLabel(const std::string& diskLabel);

// "Partition - N ( FS )"
std::string PartitionLabel(int number, const std::string& fileSystem);

// Bytes of a sector count, saturating instead of wrapping (sizes come from
// on-disk fields and are only shown).
inline std::uint64_t SectorBytes(std::uint64_t sectors)
{
    return sectors > (UINT64_MAX >> 9) ? UINT64_MAX : sectors << 9;
}

}
