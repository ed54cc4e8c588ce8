#pragma once

// Where the records of an NTFS scan lie, for reaching a file's extension
// records from its base record: the MFT's run table (Basic search), the
// extension records the Deep sweep found by their own numbers, or, when
// neither knows a record, the place it would have in an MFT that runs on
// unbroken from the base record.

#include "formats/ntfs/ntfs_record.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace stelvoran {

// An NTFS volume whose boot sector a Deep sweep met: its records are read in
// its own record size and its files' clusters counted from its own start.
struct NtfsDeepVolume {
    std::uint64_t start { 0 };          // the boot sector; cluster 0
    std::uint64_t end { 0 };            // just past its last sector (the backup boot sector)
    std::uint32_t unitsPerCluster { 0 };
    std::uint32_t recordSectors { 0 };  // 512-byte units per file record
};

struct NtfsRecordPlaces {
    MftRunTable mftRuns;              // the Basic search's MFT; empty otherwise
    std::uint32_t recordSectors { 2 };
    bool mftRunsLoaded { false };     // the run table was built (or tried) for this scan
    // Deep search: the sectors of every extension record found, by number.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> extensionSectors;
    // Deep search: the volumes found, in the order of their starts, none
    // overlapping another.
    std::vector<NtfsDeepVolume> deepVolumes;

    // The Deep volume that holds `sector`; null when none does.
    const NtfsDeepVolume* DeepVolumeAt(std::uint64_t sector) const
    {
        for (const NtfsDeepVolume& volume : deepVolumes) {
            if (sector >= volume.start && sector < volume.end)
                return &volume;
        }
        return nullptr;
    }
    // Deep search: the sector of the volume's cluster bitmap record, 0 when
    // the sweep found no MFT of the volume.
    std::uint64_t bitmapRecordSector { 0 };

    void Clear() { *this = NtfsRecordPlaces {}; }
};

}
