#pragma once

// Which file system a volume's first sector belongs to. The disk walk and
// the drive list both ask this one function, so a partition gets the same
// name in both. A boot sector can carry the signature texts of more than one
// file system (a leftover "FAT32" string in an NTFS boot sector, an NTFS
// sector whose unused fields look like a FAT BPB): the file system whose
// boot-sector fields fully decode wins over one that only names itself.

#include "io/byte_reader.h"
#include "io/fs_kind.h"

namespace stelvoran {

// NTFS, exFAT, FAT32, FAT16 or FAT12 for a first sector whose fields decode
// as that file system's boot sector; else the file system its signature texts
// alone name ("FAT32" at 82, "FAT16" or "FAT12" at 54, "NTFS" or "EXFAT" at
// 3); None when neither.
FsKind RecogniseFileSystem(Bytes sector);

}
