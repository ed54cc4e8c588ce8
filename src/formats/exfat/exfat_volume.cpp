/*
 * Turns decoded boot fields into VolumeParams measured in 512-byte units and reads the FAT through
 * a one-sector cache. It follows cluster chains until a mark or a loop, and plans the cluster list
 * for an extent. That plan falls back to a contiguous run when the FAT chain is too short or
 * absent. A folder's length and stream flags are packed into two 64-bit values and unpacked again.
 */
#include "formats/exfat/exfat_volume.h"

#include "formats/exfat/exfat_entry_set.h"
#include "io/sweep_read.h"

#include <algorithm>
#include <unordered_set>

namespace stelvoran {

namespace {

// The number of four-byte FAT entries in each sector the FAT is read in.
constexpr std::uint64_t kEntriesPerFatUnit = kSectorSize / 4;
// A packed folder length keeps 40 bits: directories are at most 256 MiB.
constexpr std::uint64_t kPackedLengthMask = (std::uint64_t { 1 } << 40) - 1;

}

// Volume sectors become 512-byte units via UnitsPerSector: with a shift of 12 (8 units), a
// fatOffset of 2048 from start 0 gives fatSector 16384.
VolumeParams ExfatParams(const ExfatBootFields& fields, std::uint64_t startSector)
{
    VolumeParams params;
    const std::uint64_t units = fields.UnitsPerSector();
    const std::uint64_t clusterUnits = fields.UnitsPerCluster();
    params.fileSystem = FsKind::ExFat;
    // At most 2^16 units (the cluster shift is checked on decoding).
    params.sectorsPerCluster = static_cast<std::uint32_t>(clusterUnits);
    params.rootStart = fields.rootCluster;
    params.volumeSerial = fields.serial;
    params.fatSector = startSector + fields.fatOffset * units;
    // fatLength × 8 units at most: 2^35, which a 32-bit count cannot hold;
    // such a FAT is read only as far as the count reaches.
    const std::uint64_t fatUnits = static_cast<std::uint64_t>(fields.fatLength) * units;
    params.sectorsPerFat = static_cast<std::uint32_t>(std::min<std::uint64_t>(fatUnits, UINT32_MAX));
    // The heap offset is at least the FAT's end, which is far past two
    // clusters only on sane volumes; cluster 0 may lie before the volume.
    const std::uint64_t heap = startSector + fields.clusterHeapOffset * units;
    // Backing off two clusters makes ClusterSector(2) the heap's start: a heap at 32768 with
    // 8-unit clusters gives 32752. A heap too close to the start clamps to 0.
    params.cluster0Start = heap >= 2 * clusterUnits ? heap - 2 * clusterUnits : 0;
    return params;
}

ExfatFat::ExfatFat(DeviceHandle& device, const VolumeParams& params)
    : m_device(device)
    , m_params(params)
    , m_sector(kSectorSize)
{
}

std::optional<std::uint32_t> ExfatFat::Entry(std::uint32_t cluster)
{
    // Cluster 300 lies in unit 300 / 128 = 2, at byte (300 % 128) × 4 = 176.
    const std::uint64_t unit = cluster / kEntriesPerFatUnit;
    // A fatSector of 0 marks an unknown FAT; units past sectorsPerFat are not read.
    if (m_params.fatSector == 0 || unit >= m_params.sectorsPerFat || !m_device.IsValid())
        return std::nullopt;
    // Consecutive entries in the same unit reuse the sector already read.
    if (unit != m_loaded) {
        if (!m_device.ReadAt(m_params.fatSector + unit, m_sector))
            return std::nullopt;
        m_loaded = unit;
    }
    return ReadU32(m_sector, static_cast<std::size_t>(cluster % kEntriesPerFatUnit) * 4);
}

std::vector<std::uint32_t> ExfatFat::Chain(std::uint32_t firstCluster, std::uint64_t maxLength)
{
    std::vector<std::uint32_t> chain;
    if (firstCluster < 2 || maxLength == 0)
        return chain;
    chain.push_back(firstCluster);
    std::unordered_set<std::uint32_t> seen { firstCluster };
    std::uint32_t cluster = firstCluster;
    while (chain.size() < maxLength) {
        auto next = Entry(cluster);
        // The walk stops on a failed read, a value below 2, a value at or above kExfatFirstMark,
        // or a cluster already seen, so a looping FAT still ends.
        if (!next || *next < 2 || *next >= kExfatFirstMark || !seen.insert(*next).second)
            break;
        chain.push_back(*next);
        cluster = *next;
    }
    return chain;
}

ExfatClusterPlan PlanExfatClusters(ExfatFat& fat, const ExfatExtent& extent, std::uint64_t clusterCount)
{
    ExfatClusterPlan plan;
    if (clusterCount == 0 || extent.firstCluster < 2)
        return plan;
    auto run = [&] {
        plan.clusters.clear();
        // Cluster numbers are 32-bit: a run never wraps past the last one.
        const std::uint64_t last = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(extent.firstCluster) + clusterCount, kExfatFirstMark);
        for (std::uint64_t cluster = extent.firstCluster; cluster < last; ++cluster)
            plan.clusters.push_back(static_cast<std::uint32_t>(cluster));
    };
    if (extent.noFatChain) {
        run();
        return plan;
    }
    plan.clusters = fat.Chain(extent.firstCluster, clusterCount);
    // A chain shorter than the clusters needed is replaced by a contiguous run, and assumed
    // records that the list is a guess.
    if (plan.clusters.size() < clusterCount) {
        run();
        plan.assumed = true;
    }
    return plan;
}

std::uint64_t PackExfatFolderDate(std::uint16_t dosDate, std::uint8_t utcOffset, std::uint64_t length)
{
    // Bits 0..15 hold the date, 16..23 the UTC offset byte and 24..63 the length cut to 40 bits.
    // The time value is packed the same way, with the stream flags in bits 24..31.
    return dosDate | (static_cast<std::uint64_t>(utcOffset) << 16) | ((length & kPackedLengthMask) << 24);
}

std::uint64_t PackExfatFolderTime(std::uint16_t dosTime, std::uint8_t tenMs, std::uint8_t streamFlags)
{
    return dosTime | (static_cast<std::uint64_t>(tenMs) << 16) | (static_cast<std::uint64_t>(streamFlags) << 24);
}

ExfatExtent UnpackExfatFolderExtent(std::uint32_t self, std::uint64_t date, std::uint64_t time, bool deleted)
{
    ExfatExtent extent;
    extent.firstCluster = self;
    // Reverses the packing: the length comes from bits 24 and up of date, and the no-FAT-chain
    // flag from bits 24 and up of time.
    extent.length = (date >> 24) & kPackedLengthMask;
    extent.noFatChain = ((time >> 24) & kExfatNoFatChain) != 0;
    extent.deleted = deleted;
    return extent;
}

}
