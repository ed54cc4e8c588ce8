#pragma once

// What a Basic or Deep scan reads: the one description that the search page
// fills from the user's selection, the scans read, and the recovery log
// stores and restores.

#include "io/fs_kind.h"
#include "io/selection_kind.h"

#include <cstdint>
#include <string>

namespace stelvoran {

struct ScanTarget {
    std::string devicePath;      // "\\.\PhysicalDrive%d", or "\\.\X:" for a partition found inside a drive
    SelectionKind selectionKind { SelectionKind::None }; // what the drive tree's selection is
    std::uint16_t driveIndex { 0 };
    std::int32_t partitionNumber { 0 };
    FsKind fileSystem { FsKind::None };                  // Unknown when the selection names none a scan reads
    std::string modeName;        // "Basic Search" or "Deep Search"
    std::uint64_t startSector { 0 };
    std::uint64_t endSector { 0 };
    std::uint64_t endByte { 0 };
    std::uint64_t rangeStart { 0 };
    std::uint64_t rangeEnd { 0 };
};

}
