#pragma once

// Decoding the boot sector of a FAT12 volume (floppies, small cards): the
// FAT16 layout with a fixed root directory, told apart by its cluster count.

namespace stelvoran {

class ScanContext;

// Decodes the FAT12 boot sector at the target's start sector into the
// session's decoded parameters. False when it is not a usable FAT12 boot
// sector or its first FAT does not start with a media byte.
bool DecodeFat12(ScanContext& session);

}
