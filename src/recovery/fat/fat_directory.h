#pragma once

// Reading the directory sectors of a FAT folder: the fixed root region of a
// FAT16 volume, or the cluster chain of any other folder.

#include "recovery/fat/fat_entries.h"
#include "recovery/fat/fat_entry_check.h"
#include "io/byte_reader.h"

#include <cstdint>
#include <functional>

namespace stelvoran {

class ScanContext;
struct ReadDamage;

// Gets one directory sector, its absolute number, and the way back to the
// sectors visited before it (for long names that straddle two clusters);
// returns false to stop the walk.
using DirectorySectorVisitor
    = std::function<bool(Bytes sector, std::uint64_t sectorNumber, const PrecedingSectorFetch& preceding)>;

// Visits the directory sectors of the folder whose first cluster is
// `folderSelf` (0: the root directory). Unreadable sectors are left out. The
// walk stops when the visitor says so, when the listing is cancelled, and at
// the end of the directory.
//
// A folder whose chain ends at a free FAT entry (a deleted folder, or any
// folder after a quick format emptied the FAT) is read on through the
// clusters that follow it, as long as each is free in the FAT, does not
// begin another folder, and holds plausible directory entries from its first
// slot on; reading on stops after a cluster that holds the end-of-directory
// mark, and after the largest directory FAT allows (65,536 entries).
// Unreadable sectors are counted in `damage`; the first form counts them in
// the session's.
void VisitFatDirectory(ScanContext& session, std::uint32_t folderSelf, const DirectorySectorVisitor& visitor);
void VisitFatDirectory(ScanContext& session, std::uint32_t folderSelf, const DirectorySectorVisitor& visitor,
    ReadDamage& damage);

// True when `cluster` (its bytes from its first sector on) can continue a
// lost folder: its first slot is in use, it does not begin with a "." entry,
// and every slot up to the end mark (or the end of `cluster`) is a long-name
// slot or a plausible short entry of a volume of `limits`.
bool ContinuesLostFolder(Bytes cluster, bool fat32, const FatVolumeLimits& limits);

}
