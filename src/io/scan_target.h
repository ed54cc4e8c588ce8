#pragma once

// What a Basic or Deep scan reads: the one description that the search page
// fills from the user's selection, the scans read, and the recovery log
// stores and restores.

#include <cstdint>
#include <string>

namespace stelvoran {

struct ScanTarget {
    std::string devicePath;      // "\\.\PhysicalDrive%d", or "\\.\X:" for a partition found inside a drive
    std::string selectionKind;   // "Hard Disk", "part", "Logical" or "Recognised"
    std::uint16_t driveIndex { 0 };
    std::int32_t partitionNumber { 0 };
    std::string fileSystem;      // "FAT16", "FAT32", "NTFS" or "Unknown"
    std::string modeName;        // "Basic Search" or "Deep Search"
    std::uint64_t startSector { 0 };
    std::uint64_t endSector { 0 };
    std::uint64_t endByte { 0 };
    std::uint64_t rangeStart { 0 };
    std::uint64_t rangeEnd { 0 };
};

}
