#pragma once

// Reading the directory sectors of a FAT folder: the fixed root region of a
// FAT16 volume, or the cluster chain of any other folder.

#include "storage/byte_reader.h"

#include <cstdint>
#include <functional>

namespace stelvoran {

class Session;

// Gets one directory sector and its absolute number; returns false to stop
// the walk.
using DirectorySectorVisitor = std::function<bool(Bytes sector, std::uint64_t sectorNumber)>;

// Visits the directory sectors of the folder whose first cluster is
// `folderSelf` (0: the root directory). Unreadable sectors are left out. The
// walk stops when the visitor says so, when the listing is cancelled, and at
// the end of the directory.
void VisitFatDirectory(Session& session, std::uint32_t folderSelf, const DirectorySectorVisitor& visitor);

}
