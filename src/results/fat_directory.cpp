/*
 * Feeds the directory sectors of one FAT folder to a visitor, reading through a device opened from
 * the session's target. A root that is not FAT32 comes from the fixed region at rootStart. Any
 * other folder, and the FAT32 root, is walked cluster by cluster along FollowFatChain. Sectors
 * that fail to read are recorded in readDamage and never reach the visitor.
 */
#include "results/fat_directory.h"

#include "fs/fat_chain.h"
#include "results/session.h"

#include <array>

namespace stelvoran {

namespace {

// A FAT16 root directory holds at most 65,535 entries of 32 bytes.
constexpr std::uint32_t kMaxRootSectors = 65535u * 32u / 512u + 1u;
// Largest cluster the FAT layout allows, in sectors.
constexpr std::uint32_t kMaxSectorsPerCluster = 128;

}

void VisitFatDirectory(Session& session, std::uint32_t folderSelf, const DirectorySectorVisitor& visitor)
{
    const VolumeParams& params = session.scanParams;
    const bool fat32 = params.fileSystem == "FAT32";
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid())
        return;
    std::array<std::uint8_t, kSectorSize> sector {};

    if (folderSelf == 0 && !fat32) {
        // Caps the root region at 4096 sectors, which is enough for 65,535 entries.
        std::uint32_t rootSectors = params.rootSectors < kMaxRootSectors ? params.rootSectors : kMaxRootSectors;
        for (std::uint32_t index = 0; index < rootSectors; ++index) {
            if (session.listingCancelled.load())
                return;
            std::uint64_t number = static_cast<std::uint64_t>(params.rootStart) + index;
            if (!device.ReadAt(number, sector)) {
                // The folder's entries there are lost: the result is not complete.
                session.readDamage.AddUnreadable(number, 1);
                continue;
            }
            if (!visitor(sector, number))
                return;
        }
        return;
    }

    // A zero or oversized cluster size ends the walk before the chain is followed.
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxSectorsPerCluster)
        return;
    // On FAT32 the root's first cluster is taken from rootStart.
    std::uint32_t first = folderSelf == 0 ? params.rootStart : folderSelf;
    for (std::uint32_t cluster : FollowFatChain(session, first)) {
        for (std::uint32_t offset = 0; offset < params.sectorsPerCluster; ++offset) {
            // Cancellation is checked before every sector, so a stop takes effect within one read.
            if (session.listingCancelled.load())
                return;
            std::uint64_t number = params.ClusterSector(cluster) + offset;
            if (!device.ReadAt(number, sector)) {
                // The folder's entries there are lost: the result is not complete.
                session.readDamage.AddUnreadable(number, 1);
                continue;
            }
            if (!visitor(sector, number))
                return;
        }
    }
}

}
