/*
 * Reads a FAT12 table into memory once, then decodes its packed 12-bit entries from that buffer.
 * FollowFat12Chain calls Fat12Entry cluster by cluster and keeps a seen-list so a looping table
 * cannot trap it.
 */
#include "formats/fat/fat12_table.h"

#include "io/sector_reader.h"

#include <algorithm>

namespace stelvoran {

namespace {

// The last entry value that names a next cluster; 0xFF7 marks a bad cluster
// and 0xFF8..0xFFF end a chain.
constexpr std::uint32_t kLastFat12Cluster = 0xFF6;

}

std::optional<std::uint32_t> Fat12Entry(Bytes table, std::uint32_t cluster)
{
    if (cluster >= kFat12MaxEntries)
        return std::nullopt;
    // Three bytes hold two entries: cluster 5 gives offset 7 and takes the high 12 bits of bytes 7
    // and 8, while cluster 4 gives offset 6 and takes the low 12 bits.
    const std::size_t offset = static_cast<std::size_t>(cluster) + cluster / 2;
    auto pair = ReadU16(table, offset);
    if (!pair)
        return std::nullopt;
    return (cluster & 1) != 0 ? static_cast<std::uint32_t>(*pair >> 4) : static_cast<std::uint32_t>(*pair & 0x0FFF);
}

std::vector<std::uint32_t> FollowFat12Chain(Bytes table, std::uint32_t firstCluster, std::uint64_t maxLength)
{
    std::vector<std::uint32_t> chain { firstCluster };
    // A chain visits each of the table's entries at most once.
    std::vector<bool> seen(kFat12MaxEntries, false);
    if (firstCluster < kFat12MaxEntries)
        seen[firstCluster] = true;
    std::uint32_t cluster = firstCluster;
    // The chain already holds firstCluster, so a maxLength of 0 or 1 returns just that cluster.
    while (chain.size() < maxLength) {
        auto next = Fat12Entry(table, cluster);
        // Any value that passes the 2..0xFF6 test is below kFat12MaxEntries, so indexing seen is
        // in range.
        if (!next || *next < 2 || *next > kLastFat12Cluster || seen[*next])
            break;
        seen[*next] = true;
        chain.push_back(*next);
        cluster = *next;
    }
    return chain;
}

std::vector<std::uint8_t> ReadFat12Table(DeviceHandle& device, std::uint64_t fatStart, std::uint32_t sectorsPerFat)
{
    // The cap keeps an oversized table field from causing a large read.
    const std::uint32_t sectors = std::min(sectorsPerFat, kFat12MaxTableSectors);
    std::vector<std::uint8_t> table(static_cast<std::size_t>(sectors) * kSectorSize);
    if (sectors == 0 || fatStart == 0 || !device.IsValid() || !device.ReadAt(fatStart, table))
        return {};
    return table;
}

}
