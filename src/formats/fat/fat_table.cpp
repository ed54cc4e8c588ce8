#include "formats/fat/fat_table.h"

#include "io/byte_reader.h"
#include "io/sector_reader.h"

#include <unordered_set>

namespace stelvoran {

namespace {

// Sectors read at once: the first read of a table takes a few (a short chain
// needs no more), and each move of the window doubles it up to 32 KiB, so a
// long walk costs a few large reads.
constexpr std::uint32_t kFirstWindowSectors = 8;
constexpr std::uint32_t kWindowSectors = 64;
// The upper four bits of a FAT32 entry are reserved.
constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFF;

}

FatTable::FatTable(const VolumeParams& params, DeviceHandle& device, std::uint64_t fatStart)
    : m_device(device)
    , m_fatStart(fatStart)
    , m_tableBytes(static_cast<std::uint64_t>(params.sectorsPerFat) * kSectorSize)
    , m_bits(params.fileSystem == FsKind::Fat32 ? 32 : params.fileSystem == FsKind::Fat12 ? 12 : 16)
    , m_nextWindowSectors(kFirstWindowSectors)
{
}

std::optional<std::uint32_t> FatTable::Entry(std::uint32_t cluster)
{
    // Byte position of the entry: 1.5, 2 or 4 bytes per cluster.
    const std::uint64_t offset = m_bits == 12 ? cluster + cluster / 2ULL : static_cast<std::uint64_t>(cluster) * (m_bits / 8);
    const std::uint64_t width = m_bits == 32 ? 4 : 2;
    if (m_fatStart == 0 || offset + width > m_tableBytes)
        return std::nullopt;
    const std::uint64_t sector = offset / kSectorSize;
    // The entry must lie whole inside the window (a FAT12 entry may straddle
    // two sectors); otherwise the window moves to its sector.
    if (m_windowSector == UINT64_MAX || sector < m_windowSector
        || offset + width > m_windowSector * kSectorSize + m_window.size()) {
        m_windowSector = UINT64_MAX;
        const std::uint64_t remaining = (m_tableBytes - sector * kSectorSize + kSectorSize - 1) / kSectorSize;
        const std::uint64_t count = remaining < m_nextWindowSectors ? remaining : m_nextWindowSectors;
        m_nextWindowSectors = m_nextWindowSectors * 2 > kWindowSectors ? kWindowSectors : m_nextWindowSectors * 2;
        m_window.assign(static_cast<std::size_t>(count * kSectorSize), 0);
        if (!m_device.ReadAt(m_fatStart + sector, m_window))
            return std::nullopt;
        m_windowSector = sector;
    }
    const std::size_t at = static_cast<std::size_t>(offset - m_windowSector * kSectorSize);
    if (m_bits == 32)
        return ReadU32(m_window, at).value_or(0) & kFat32EntryMask;
    const std::uint32_t word = ReadU16(m_window, at).value_or(0);
    if (m_bits == 16)
        return word;
    return (cluster & 1) != 0 ? word >> 4 : word & 0x0FFF;
}

bool FatTable::IsFree(std::uint32_t cluster)
{
    auto entry = Entry(cluster);
    return entry && *entry == 0;
}

bool FatTable::IsTaken(std::uint32_t cluster)
{
    auto entry = Entry(cluster);
    return entry && *entry != 0;
}

bool FatTable::IsEndOfChain(std::uint32_t entry) const
{
    const std::uint32_t firstMark = m_bits == 32 ? 0x0FFFFFF8 : m_bits == 12 ? 0xFF8 : 0xFFF8;
    return entry >= firstMark;
}

namespace {

// The clusters of the chain from `firstCluster` when it is the file's own
// damaged chain (it loops, or runs into a free, bad or out-of-range entry);
// empty when it ends in an end-of-chain mark, as another file's chain does.
// At most `count` + 1 steps are taken.
std::unordered_set<std::uint32_t> OwnDamagedChain(FatTable& table, std::uint32_t firstCluster, std::uint64_t count,
    std::uint64_t lastCluster)
{
    std::unordered_set<std::uint32_t> chain;
    std::uint32_t cluster = firstCluster;
    for (std::uint64_t step = 0; step <= count; ++step) {
        if (!chain.insert(cluster).second)
            return chain; // loops
        auto entry = table.Entry(cluster);
        if (!entry)
            return chain;
        if (table.IsEndOfChain(*entry))
            return {};
        if (*entry < 2 || *entry > lastCluster)
            return chain;
        cluster = *entry;
    }
    return chain;
}

}

FatClusterPlan PlanUnchainedClusters(FatTable& table, std::uint32_t firstCluster, std::uint64_t count,
    std::uint64_t lastCluster)
{
    FatClusterPlan plan;
    plan.guess = true;
    if (count == 0 || firstCluster < 2 || firstCluster > lastCluster)
        return plan;
    const std::unordered_set<std::uint32_t> own = OwnDamagedChain(table, firstCluster, count, lastCluster);
    std::uint64_t passed = 0;
    for (std::uint64_t cluster = firstCluster;
         plan.clusters.size() < count && cluster <= lastCluster && passed <= kMaxPassedClusters; ++cluster) {
        if (table.IsTaken(static_cast<std::uint32_t>(cluster)) && !own.count(static_cast<std::uint32_t>(cluster)))
            ++passed;
        else
            plan.clusters.push_back(static_cast<std::uint32_t>(cluster));
    }
    if (plan.clusters.size() != count) {
        plan.clusters.clear();
        return plan;
    }
    plan.guess = passed > 0;
    return plan;
}

}
