#include "recovery/exfat/exfat_file_state.h"

#include "recovery/cluster_bitmap_cache.h"
#include "recovery/exfat/exfat_volume_reading.h"
#include "results/scan_context.h"

#include <algorithm>

namespace stelvoran {

namespace {

constexpr std::size_t kEntrySize = 32;
constexpr std::uint8_t kBitmapEntryType = 0x81;
// Bit 0 of the bitmap entry's flags names the second bitmap of a volume that
// keeps two; the first one is read.
constexpr std::uint8_t kSecondBitmapFlag = 0x01;
// The first cluster of the heap; bit 0 of the bitmap stands for it.
constexpr std::uint64_t kFirstHeapCluster = 2;

bool ClusterInUse(Bytes bitmap, std::uint64_t cluster)
{
    if (cluster < kFirstHeapCluster)
        return false;
    const std::uint64_t bit = cluster - kFirstHeapCluster;
    return bit / 8 < bitmap.size() && ((bitmap[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
}

std::vector<std::uint8_t> ReadAllocationBitmap(ScanContext& session)
{
    const VolumeParams& params = session.scanParams;
    const std::uint64_t clusterBytes = params.ClusterBytes();
    // A volume inferred without its root has no bitmap entry to find.
    if (params.rootStart < 2 || clusterBytes == 0)
        return {};
    const std::vector<std::uint8_t> root = ReadExfatDirectory(session, std::nullopt);
    for (std::size_t offset = 0; offset + kEntrySize <= root.size(); offset += kEntrySize) {
        const std::uint8_t type = root[offset];
        if (type == 0)
            break; // the end of the directory
        if (type != kBitmapEntryType || (root[offset + 1] & kSecondBitmapFlag) != 0)
            continue;
        const std::uint32_t first = ReadU32(root, offset + 20).value_or(0);
        const std::uint64_t length = ReadU64(root, offset + 24).value_or(0);
        // One bit per cluster: no volume has more clusters than its device
        // has, so a longer bitmap is damage.
        DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
        const std::uint64_t limit = device.ByteLength() / clusterBytes / 8 + 1;
        if (first < kFirstHeapCluster || length == 0 || length > limit)
            return {};
        // The bitmap is written as one run from its first cluster.
        std::vector<std::uint8_t> bitmap(static_cast<std::size_t>((length + kSectorSize - 1) / kSectorSize * kSectorSize));
        if (!session.reader.ReadSectors(session.target.devicePath, params.ClusterSector(first), bitmap))
            return {};
        bitmap.resize(static_cast<std::size_t>(length));
        return bitmap;
    }
    return {};
}

}

FileState DeletedExfatState(Bytes bitmap, std::uint32_t firstCluster, std::uint64_t dataLength,
    std::uint64_t clusterBytes, bool noFatChain)
{
    if (dataLength == 0 || clusterBytes == 0)
        return FileState::Deleted;
    const std::uint64_t count = (dataLength + clusterBytes - 1) / clusterBytes;
    if (!noFatChain) {
        if (ClusterInUse(bitmap, firstCluster))
            return FileState::PossiblyOverwritten;
        return count > 1 ? FileState::DeletedIncomplete : FileState::Deleted;
    }
    // Clusters past the bitmap's end tell nothing; the walk stops there.
    const std::uint64_t bitmapEnd = static_cast<std::uint64_t>(bitmap.size()) * 8 + kFirstHeapCluster;
    for (std::uint64_t cluster = firstCluster; cluster < bitmapEnd && cluster - firstCluster < count; ++cluster) {
        if (ClusterInUse(bitmap, cluster))
            return FileState::PossiblyOverwritten;
    }
    return FileState::Deleted;
}

Bytes ExfatClusterBitmap(ScanContext& session)
{
    return CachedClusterBitmap(session, session.scanParams.cluster0Start, ReadAllocationBitmap);
}

}
