#include "recovery/fat/fat_directory.h"

#include "recovery/fat/fat_chain.h"
#include "recovery/fat/fat_entry_check.h"
#include "formats/fat/fat_table.h"
#include "results/scan_context.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

namespace stelvoran {

namespace {

// A FAT16 root directory holds at most 65,535 entries of 32 bytes.
constexpr std::uint32_t kMaxRootSectors = 65535u * 32u / 512u + 1u;
// A FAT directory holds at most 65,536 entries (2 MiB); a lost folder is
// read on no further than that.
constexpr std::uint64_t kMaxDirectoryBytes = 65536u * kDirEntrySize;
// A long name spans at most 21 slots (672 bytes): two sectors before the one
// in hand are enough to collect it.
constexpr std::size_t kHistorySectors = 2;

// The sectors visited last, in directory order, so a long name can be
// collected back across the start of a cluster.
class SectorHistory {
public:
    void Push(Bytes sector, std::uint64_t number)
    {
        if (m_sectors.size() > kHistorySectors)
            m_sectors.pop_front();
        Entry entry;
        entry.number = number;
        std::copy(sector.begin(), sector.end(), entry.bytes.begin());
        m_sectors.push_back(entry);
    }

    bool Preceding(std::uint64_t sector, std::span<std::uint8_t> buffer, std::uint64_t& preceding) const
    {
        for (std::size_t i = 1; i < m_sectors.size(); ++i) {
            if (m_sectors[i].number != sector)
                continue;
            if (buffer.size() != kSectorSize)
                return false;
            std::copy(m_sectors[i - 1].bytes.begin(), m_sectors[i - 1].bytes.end(), buffer.begin());
            preceding = m_sectors[i - 1].number;
            return true;
        }
        return false;
    }

private:
    struct Entry {
        std::uint64_t number { 0 };
        std::array<std::uint8_t, kSectorSize> bytes {};
    };
    std::deque<Entry> m_sectors;
};

bool HasEndMark(Bytes sector)
{
    for (std::size_t offset = 0; offset + kDirEntrySize <= sector.size(); offset += kDirEntrySize) {
        if (sector[offset] == 0x00)
            return true;
    }
    return false;
}

}

bool ContinuesLostFolder(Bytes cluster, bool fat32, const FatVolumeLimits& limits)
{
    if (cluster.size() < kDirEntrySize || cluster[0] == 0x00)
        return false;
    if (cluster[0] == '.' && cluster[3] == ' ')
        return false; // another folder begins here
    for (std::size_t offset = 0; offset + kDirEntrySize <= cluster.size(); offset += kDirEntrySize) {
        Bytes entry = cluster.subspan(offset, kDirEntrySize);
        if (entry[0] == 0x00)
            return true;
        if (entry[11] == kLongNameAttribute)
            continue;
        if (!IsPlausibleShortEntry(entry, fat32, limits))
            return false;
    }
    return true;
}

void VisitFatDirectory(ScanContext& session, std::uint32_t folderSelf, const DirectorySectorVisitor& visitor)
{
    VisitFatDirectory(session, folderSelf, visitor, session.readDamage);
}

void VisitFatDirectory(ScanContext& session, std::uint32_t folderSelf, const DirectorySectorVisitor& visitor,
    ReadDamage& damage)
{
    const VolumeParams& params = session.scanParams;
    const bool fat32 = params.fileSystem == FsKind::Fat32;
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid())
        return;
    std::array<std::uint8_t, kSectorSize> sector {};
    SectorHistory history;
    const PrecedingSectorFetch preceding = [&](std::uint64_t number, std::span<std::uint8_t> buffer, std::uint64_t& before) {
        return history.Preceding(number, buffer, before);
    };

    if (folderSelf == 0 && !fat32) {
        std::uint32_t rootSectors = params.rootSectors < kMaxRootSectors ? params.rootSectors : kMaxRootSectors;
        for (std::uint32_t index = 0; index < rootSectors; ++index) {
            if (session.listingCancelled.load())
                return;
            std::uint64_t number = static_cast<std::uint64_t>(params.rootStart) + index;
            if (!device.ReadAt(number, sector)) {
                // The folder's entries there are lost: the result is not complete.
                damage.AddUnreadable(number, 1);
                continue;
            }
            history.Push(sector, number);
            if (!visitor(sector, number, preceding))
                return;
        }
        return;
    }

    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxFatSectorsPerCluster)
        return;
    // Visits the sectors of one cluster; false when the walk must stop.
    // `ended` tells whether the cluster held the end-of-directory mark.
    bool ended = false;
    auto visitCluster = [&](std::uint32_t cluster) {
        ended = false;
        for (std::uint32_t offset = 0; offset < params.sectorsPerCluster; ++offset) {
            if (session.listingCancelled.load())
                return false;
            std::uint64_t number = params.ClusterSector(cluster) + offset;
            if (!device.ReadAt(number, sector)) {
                // The folder's entries there are lost: the result is not complete.
                damage.AddUnreadable(number, 1);
                continue;
            }
            history.Push(sector, number);
            ended = ended || HasEndMark(sector);
            if (!visitor(sector, number, preceding))
                return false;
        }
        return true;
    };

    std::uint32_t first = folderSelf == 0 ? params.rootStart : folderSelf;
    std::vector<std::uint32_t> chain = FollowFatChain(session, first);
    for (std::uint32_t cluster : chain) {
        if (!visitCluster(cluster))
            return;
    }
    if (ended || chain.empty())
        return;

    // The chain ends at a free entry: the folder's FAT chain is gone. Read on
    // through the clusters after it that continue the folder.
    FatTable table(params, device, params.firstFat);
    std::uint32_t last = chain.back();
    if (!table.IsFree(last))
        return;
    const FatVolumeLimits limits = FatLimitsFor(session);
    const std::uint64_t clusterBytes = params.ClusterBytes();
    const std::uint64_t maxClusters = kMaxDirectoryBytes / clusterBytes;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(clusterBytes));
    for (std::uint64_t read = chain.size(); read < maxClusters; ++read) {
        if (last >= limits.lastCluster)
            return;
        const std::uint32_t next = last + 1;
        if (!table.IsFree(next) || !device.ReadAt(params.ClusterSector(next), bytes)
            || !ContinuesLostFolder(bytes, fat32, limits))
            return;
        if (!visitCluster(next) || ended)
            return;
        last = next;
    }
}

}
