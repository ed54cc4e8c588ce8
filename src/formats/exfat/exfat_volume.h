#pragma once

// An exFAT volume's parameters from its boot sector, its FAT followed through
// a device handle, and where a file's or directory's data lies by its stream
// extension (a contiguous run, or a FAT chain).

#include "formats/exfat/exfat_boot.h"
#include "formats/volume_params.h"
#include "io/sector_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace stelvoran {

// The largest cluster, in 512-byte units (32 MiB).
inline constexpr std::uint32_t kExfatMaxClusterUnits = 65536;
// FAT entries from here on are the bad-cluster and end-of-chain marks.
inline constexpr std::uint32_t kExfatFirstMark = 0xFFFFFFF7;

// Parameters of an exFAT volume that starts at `startSector`, from its
// decoded boot sector.
VolumeParams ExfatParams(const ExfatBootFields& fields, std::uint64_t startSector);

// How to read a file or directory: where its data lies, and whether that
// was known or assumed.
struct ExfatExtent {
    std::uint32_t firstCluster { 0 };
    std::uint64_t length { 0 };
    bool noFatChain { false };
    bool deleted { false };
};
struct ExfatClusterPlan {
    std::vector<std::uint32_t> clusters;
    // The FAT did not describe all of it (a deleted file's entries are
    // freed): the rest was assumed to follow the first cluster in a row.
    bool assumed { false };
};

// Reads the FAT entries of one volume through a handle, a sector at a time.
class ExfatFat {
public:
    ExfatFat(DeviceHandle& device, const VolumeParams& params);
    // The entry of `cluster`, or empty outside the FAT or on a read error.
    std::optional<std::uint32_t> Entry(std::uint32_t cluster);
    // The chain from firstCluster, at most `maxLength` clusters, ending at a
    // mark, a free entry, a repeat or the end of the FAT.
    std::vector<std::uint32_t> Chain(std::uint32_t firstCluster, std::uint64_t maxLength);

private:
    DeviceHandle& m_device;
    const VolumeParams& m_params;
    std::vector<std::uint8_t> m_sector;
    std::uint64_t m_loaded { UINT64_MAX };
};

// The clusters of an extent of `clusterCount` clusters: a run for
// no-FAT-chain data; else the FAT chain, and when the FAT gives fewer
// clusters than the length needs, a run from the first cluster instead.
ExfatClusterPlan PlanExfatClusters(ExfatFat& fat, const ExfatExtent& extent, std::uint64_t clusterCount);

// A folder's extent packed into its tree node's date and time, so that the
// tree, the listing and the recovery log carry it as they carry FAT folders'
// dates: date = DOS date | UTC offset << 16 | length << 24; time = DOS time |
// 10 ms << 16 | stream flags << 24.
std::uint64_t PackExfatFolderDate(std::uint16_t dosDate, std::uint8_t utcOffset, std::uint64_t length);
std::uint64_t PackExfatFolderTime(std::uint16_t dosTime, std::uint8_t tenMs, std::uint8_t streamFlags);
ExfatExtent UnpackExfatFolderExtent(std::uint32_t self, std::uint64_t date, std::uint64_t time, bool deleted);

}
