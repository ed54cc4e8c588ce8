#pragma once

// Following a cluster chain through the first FAT of a FAT16 or FAT32 volume.

#include "formats/volume_params.h"
#include "recovery/fat/fat_entries.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace stelvoran {

class ScanContext;

// Largest cluster numbers that continue a chain. Above them come the bad
// cluster mark (0xFFF7, 0x0FFFFFF7) and the end-of-chain marks, which must
// never be taken for clusters; 0 and 1 end a chain too.
inline constexpr std::uint32_t kLastFat16Cluster = 0xFFF6;
inline constexpr std::uint32_t kLastFat32Cluster = 0x0FFFFFF6;

// The clusters of the chain that starts at `firstCluster`, in chain order,
// beginning with firstCluster itself. Uses the session's scan parameters and
// reads the first FAT of the target device. The chain ends at an entry
// outside 2..0xFFF6 (FAT16) or 2..0x0FFFFFF6 (FAT32) (free, bad and
// end-of-chain marks are not clusters), at an entry that lies
// outside the FAT, at an unreadable FAT sector, when `listingCancelled` is
// set, and before a cluster repeats (a chain that loops back on itself ends
// with the last cluster before the loop closes). Its length never exceeds the
// number of entries the FAT can hold.
std::vector<std::uint32_t> FollowFatChain(ScanContext& session, std::uint32_t firstCluster);

// The same walk over any sector source: `readSector` gives the sectors of the
// device, `cancel` (may be null) is polled between steps. `fat32` selects
// 32-bit entries. Used by the session form and by tests and fuzzing.
std::vector<std::uint32_t> FollowFatChain(const VolumeParams& params, bool fat32, std::uint32_t firstCluster,
    const SectorFetch& readSector, const std::atomic<bool>* cancel);

}
