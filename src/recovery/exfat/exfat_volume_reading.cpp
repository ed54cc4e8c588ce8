#include "recovery/exfat/exfat_volume_reading.h"

#include "formats/exfat/exfat_entry_set.h"

#include "results/scan_context.h"

#include <algorithm>

namespace stelvoran {

namespace {

// Reads one boot region (12 volume sectors) at `first`, a 512-byte sector.
std::vector<std::uint8_t> ReadRegion(const ScanContext& session, std::uint64_t first, std::uint8_t shift)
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
RegionCopy ReadCopy(const ScanContext& session, std::uint64_t first)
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

bool DecodeExfatVolume(ScanContext& session)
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

std::vector<std::uint8_t> ReadExfatDirectory(ScanContext& session, const std::optional<ExfatExtent>& extent)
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

}
