#include "fs/exfat_volume.h"

#include "fs/exfat_entry_set.h"
#include "results/session.h"

#include <algorithm>
#include <unordered_set>

namespace stelvoran {

namespace {

constexpr std::uint64_t kEntriesPerFatUnit = kSectorSize / 4;
// A packed folder length keeps 40 bits: directories are at most 256 MiB.
constexpr std::uint64_t kPackedLengthMask = (std::uint64_t { 1 } << 40) - 1;

// Reads one boot region (12 volume sectors) at `first`, a 512-byte sector.
std::vector<std::uint8_t> ReadRegion(const Session& session, std::uint64_t first, std::uint8_t shift)
{
    std::vector<std::uint8_t> region(static_cast<std::size_t>(kExfatBootRegionSectors) << shift);
    if (!session.reader.ReadSectors(session.target.devicePath, first, region))
        return {};
    return region;
}

struct RegionCopy {
    std::optional<ExfatBootFields> fields;
    bool checksumOk { false };
};

// The copy of the boot region whose first sector is at 512-byte sector
// `first`; the backup lies 12 volume sectors after the main one, so its place
// depends on the sector size the main copy (or the backup itself) names.
RegionCopy ReadCopy(const Session& session, std::uint64_t first)
{
    RegionCopy copy;
    std::vector<std::uint8_t> sector(kSectorSize);
    if (!session.reader.ReadSectors(session.target.devicePath, first, sector))
        return copy;
    copy.fields = DecodeExfatBootSector(sector);
    if (!copy.fields)
        return copy;
    std::vector<std::uint8_t> region = ReadRegion(session, first, copy.fields->bytesPerSectorShift);
    copy.checksumOk = !region.empty() && ExfatBootRegionValid(region, copy.fields->bytesPerSectorShift);
    return copy;
}

}

VolumeParams ExfatParams(const ExfatBootFields& fields, std::uint64_t startSector)
{
    VolumeParams params;
    const std::uint64_t units = fields.UnitsPerSector();
    const std::uint64_t clusterUnits = fields.UnitsPerCluster();
    params.fileSystem = "exFAT";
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
    params.cluster0Start = heap >= 2 * clusterUnits ? heap - 2 * clusterUnits : 0;
    return params;
}

bool DecodeExfatVolume(Session& session)
{
    const std::uint64_t start = session.target.startSector;
    RegionCopy main = ReadCopy(session, start);
    if (main.fields && main.checksumOk) {
        session.decodedParams = ExfatParams(*main.fields, start);
        return true;
    }
    // The backup region follows the main one: 12 sectors of the size the
    // main copy names, or of each size the backup itself might name.
    std::vector<std::uint64_t> backups;
    if (main.fields)
        backups.push_back(start + kExfatBootRegionSectors * main.fields->UnitsPerSector());
    for (std::uint8_t shift = kExfatMinSectorShift; shift <= kExfatMaxSectorShift; ++shift) {
        const std::uint64_t at = start + (std::uint64_t { kExfatBootRegionSectors } << (shift - 9));
        if (std::find(backups.begin(), backups.end(), at) == backups.end())
            backups.push_back(at);
    }
    for (std::uint64_t at : backups) {
        RegionCopy backup = ReadCopy(session, at);
        // The backup must name the sector size that put it where it is.
        if (backup.fields && backup.checksumOk
            && at == start + kExfatBootRegionSectors * backup.fields->UnitsPerSector()) {
            session.decodedParams = ExfatParams(*backup.fields, start);
            return true;
        }
    }
    if (main.fields) {
        session.decodedParams = ExfatParams(*main.fields, start);
        return true;
    }
    return false;
}

ExfatFat::ExfatFat(DeviceHandle& device, const VolumeParams& params)
    : m_device(device)
    , m_params(params)
    , m_sector(kSectorSize)
{
}

std::optional<std::uint32_t> ExfatFat::Entry(std::uint32_t cluster)
{
    const std::uint64_t unit = cluster / kEntriesPerFatUnit;
    if (m_params.fatSector == 0 || unit >= m_params.sectorsPerFat || !m_device.IsValid())
        return std::nullopt;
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
    if (plan.clusters.size() < clusterCount) {
        run();
        plan.assumed = true;
    }
    return plan;
}

std::vector<std::uint8_t> ReadExfatDirectory(Session& session, const std::optional<ExfatExtent>& extent)
{
    const VolumeParams& params = session.scanParams;
    std::vector<std::uint8_t> bytes;
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kExfatMaxClusterUnits)
        return bytes;
    const std::uint64_t clusterBytes = params.ClusterBytes();
    const std::uint64_t maxClusters = kExfatMaxDirectoryBytes / clusterBytes;
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid())
        return bytes;
    ExfatFat fat(device, params);
    std::vector<std::uint32_t> clusters;
    if (!extent) {
        clusters = fat.Chain(params.rootStart, maxClusters);
    } else {
        const std::uint64_t length = std::min(extent->length, kExfatMaxDirectoryBytes);
        clusters = PlanExfatClusters(fat, *extent, (length + clusterBytes - 1) / clusterBytes).clusters;
    }
    bytes.resize(clusters.size() * clusterBytes);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        if (session.listingCancelled.load())
            break;
        std::span<std::uint8_t> part(bytes.data() + i * clusterBytes, clusterBytes);
        // An unreadable sector is zeros (no entries) and is counted.
        ReadSweepBlock(device, params.ClusterSector(clusters[i]), part, session.readDamage);
    }
    return bytes;
}

std::uint64_t PackExfatFolderDate(std::uint16_t dosDate, std::uint8_t utcOffset, std::uint64_t length)
{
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
    extent.length = (date >> 24) & kPackedLengthMask;
    extent.noFatChain = ((time >> 24) & kExfatNoFatChain) != 0;
    extent.deleted = deleted;
    return extent;
}

}
