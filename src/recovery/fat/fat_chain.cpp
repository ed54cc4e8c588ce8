#include "recovery/fat/fat_chain.h"

#include "formats/fat/fat12_table.h"

#include "results/scan_context.h"
#include "io/sector_reader.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace stelvoran {

namespace {

// FAT sectors read at once by the session form, so a long chain costs a few
// large reads rather than one open and read per cluster. The first read takes
// a few sectors (most chains are short) and each later one twice as many.
constexpr std::uint32_t kFirstFatWindowSectors = 8;
constexpr std::uint32_t kFatWindowSectors = 128;

// Cuts a chain whose last cluster repeats an earlier one, `cycleLength`
// entries back, so that it ends with the last cluster before the loop closes.
void CutLoop(std::vector<std::uint32_t>& chain, std::size_t cycleLength)
{
    std::size_t start = 0;
    while (start + cycleLength < chain.size() && chain[start] != chain[start + cycleLength])
        ++start;
    chain.resize(start + cycleLength);
}

// Cuts a chain at its first repeated cluster. Used when the chain reached the
// FAT's entry count before the loop check caught the repeat.
void CutAtFirstRepeat(std::vector<std::uint32_t>& chain)
{
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (!seen.insert(chain[i]).second) {
            chain.resize(i);
            return;
        }
    }
}

}

std::vector<std::uint32_t> FollowFatChain(const VolumeParams& params, bool fat32, std::uint32_t firstCluster,
    const SectorFetch& readSector, const std::atomic<bool>* cancel)
{
    std::vector<std::uint32_t> chain;
    chain.push_back(firstCluster);
    const std::uint32_t entriesPerSector = fat32 ? kSectorSize / 4 : kSectorSize / 2;
    // The upper four bits of a FAT32 entry are not masked here, so an entry
    // with them set ends the chain.
    const std::uint32_t lastCluster = fat32 ? kLastFat32Cluster : kLastFat16Cluster;
    // No chain is longer than the number of entries the FAT holds.
    const std::uint64_t maxLength = static_cast<std::uint64_t>(params.sectorsPerFat) * entriesPerSector;

    std::array<std::uint8_t, kSectorSize> fatSector {};
    std::uint64_t loadedSector = UINT64_MAX;

    // Loop detection (Brent): compare each new cluster with a saved one that
    // moves to the newest cluster at every power of two.
    std::uint32_t saved = firstCluster;
    std::uint64_t power = 1;
    std::uint64_t sinceSaved = 0;

    std::uint32_t cluster = firstCluster;
    while (true) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const std::uint32_t sectorIndex = cluster / entriesPerSector;
        const std::uint32_t entryIndex = cluster % entriesPerSector;
        // An entry past the end of the first FAT is not part of it.
        if (params.firstFat == 0 || sectorIndex >= params.sectorsPerFat)
            break;
        if (chain.size() >= maxLength) {
            CutAtFirstRepeat(chain);
            break;
        }
        const std::uint64_t fatSectorNumber = static_cast<std::uint64_t>(params.firstFat) + sectorIndex;
        if (fatSectorNumber != loadedSector) {
            if (!readSector || !readSector(fatSectorNumber, fatSector))
                break;
            loadedSector = fatSectorNumber;
        }
        const std::uint32_t next = fat32 ? ReadU32(fatSector, entryIndex * 4).value_or(0)
                                         : ReadU16(fatSector, entryIndex * 2).value_or(0);
        if (next < 2 || next > lastCluster)
            break;
        chain.push_back(next);
        ++sinceSaved;
        if (next == saved) {
            CutLoop(chain, sinceSaved);
            break;
        }
        if (sinceSaved == power) {
            saved = next;
            power *= 2;
            sinceSaved = 0;
        }
        cluster = next;
    }
    return chain;
}

std::vector<std::uint32_t> FollowFatChain(ScanContext& session, std::uint32_t firstCluster)
{
    const VolumeParams& params = session.scanParams;
    const bool fat32 = params.fileSystem == FsKind::Fat32;
    DeviceHandle handle = session.reader.OpenDevice(session.target.devicePath);
    if (params.fileSystem == FsKind::Fat12)
        return FollowFat12Chain(ReadFat12Table(handle, params.firstFat, params.sectorsPerFat), firstCluster, kFat12MaxEntries);

    // A window of FAT sectors read through one handle; a window that cannot
    // be read whole (at the end of the device) falls back to single sectors.
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::uint32_t windowSectors = kFirstFatWindowSectors;
    bool windowValid = false;
    auto readSector = [&](std::uint64_t sector, std::span<std::uint8_t> buffer) {
        if (!handle.IsValid() || buffer.size() != kSectorSize)
            return false;
        if (!windowValid || sector < windowStart || sector - windowStart >= window.size() / kSectorSize) {
            windowValid = false;
            window.resize(static_cast<std::size_t>(windowSectors) * kSectorSize);
            windowSectors = std::min(windowSectors * 2, kFatWindowSectors);
            if (!handle.ReadAt(sector, window))
                return handle.ReadAt(sector, buffer);
            windowStart = sector;
            windowValid = true;
        }
        const std::size_t offset = static_cast<std::size_t>(sector - windowStart) * kSectorSize;
        std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(offset), kSectorSize, buffer.begin());
        return true;
    };
    return FollowFatChain(params, fat32, firstCluster, readSector, &session.listingCancelled);
}

}
