#pragma once

// Reading single entries of one FAT (FAT12, FAT16 or FAT32) of a volume,
// through a window of sectors so that many nearby look-ups cost one read.

#include "formats/volume_params.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace stelvoran {

class DeviceHandle;

class FatTable {
public:
    // The FAT that begins at sector `fatStart` of `device`, with the entry
    // width of `params.fileSystem` ("FAT12", "FAT16" or "FAT32").
    FatTable(const VolumeParams& params, DeviceHandle& device, std::uint64_t fatStart);

    // The entry of `cluster` (FAT32: its low 28 bits), or empty when it lies
    // outside the table or cannot be read.
    std::optional<std::uint32_t> Entry(std::uint32_t cluster);

    // True only when the entry of `cluster` reads as 0: the cluster belongs
    // to no file.
    bool IsFree(std::uint32_t cluster);

    // True only when the entry of `cluster` reads as non-zero: the FAT gives
    // it to a chain (or marks it bad). A cluster whose entry cannot be read
    // is not known to be taken.
    bool IsTaken(std::uint32_t cluster);

    // True for an end-of-chain mark of this FAT's width.
    bool IsEndOfChain(std::uint32_t entry) const;

private:
    DeviceHandle& m_device;
    std::uint64_t m_fatStart { 0 };
    std::uint64_t m_tableBytes { 0 };
    unsigned m_bits { 16 };
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_windowSector { UINT64_MAX };
    std::uint32_t m_nextWindowSectors { 0 }; // the size of the next window read
};

// The clusters of a file of `count` clusters whose chain no FAT describes
// (a deleted file: its FAT entries were cleared): from its first cluster on,
// every cluster the FAT does not give to another chain, passing over those it
// does (the first one too, when another file now begins there). A chain from
// the first cluster that ends in an end-of-chain mark is another file's; one
// that loops or runs into a free or bad entry is the file's own damaged chain,
// and its clusters are not passed over. `guess` is set when a cluster was
// passed over. When the free clusters run out before `lastCluster`, or more
// than kMaxPassedClusters were passed over, the plan is empty (and a guess).
struct FatClusterPlan {
    std::vector<std::uint32_t> clusters;
    bool guess { false };
};
inline constexpr std::uint64_t kMaxPassedClusters = 65536;
FatClusterPlan PlanUnchainedClusters(FatTable& table, std::uint32_t firstCluster, std::uint64_t count,
    std::uint64_t lastCluster);

}
