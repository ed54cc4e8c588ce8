// Saving a FAT file: its clusters from the first FAT, else the second FAT,
// else from its first cluster through the free clusters after it.

#include "fs/fat_entry_check.h"
#include "fs/fat12_table.h"
#include "fs/fat_table.h"
#include "results/save_files.h"
#include "results/session.h"

#include <array>
#include <cstdint>

namespace stelvoran {

namespace {

// Largest cluster the FAT format allows, in sectors; a larger or zero value
// cannot describe a readable volume.
constexpr std::uint32_t kMaxSectorsPerCluster = kMaxFatSectorsPerCluster;
constexpr std::uint32_t kFat16EntriesPerSector = kSectorSize / 2;
constexpr std::uint32_t kFat32EntriesPerSector = kSectorSize / 4;
// Entries from these values up are bad-cluster and end-of-chain marks; the
// upper four bits of a FAT32 entry are reserved and masked off.
constexpr std::uint32_t kFat16Reserved = 0xFFF7;
constexpr std::uint32_t kFat32Reserved = 0x0FFFFFF7;
constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFF;

SaveStatus SaveEmptyFile(SaveContext& context, const SaveRequest& request, std::string& writtenPath)
{
    auto path = TargetPathFor(context, request);
    if (!path)
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Skipped;
    auto target = TargetFile::Create(context, *path, !context.showProgress);
    if (!target)
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    writtenPath = *path;
    return SaveStatus::Saved;
}

}

std::vector<std::uint32_t> CollectFileClusters(SaveContext& context, bool fat32, std::uint32_t firstCluster,
    std::uint32_t fatStart, std::uint64_t wantedCount)
{
    std::vector<std::uint32_t> clusters { firstCluster };
    if (fatStart == 0)
        return clusters;
    const VolumeParams& params = context.session.scanParams;
    const std::uint32_t perSector = fat32 ? kFat32EntriesPerSector : kFat16EntriesPerSector;
    DeviceHandle device = context.session.reader.OpenDevice(context.session.target.devicePath);
    if (!device.IsValid())
        return clusters;
    if (params.fileSystem == "FAT12")
        return FollowFat12Chain(ReadFat12Table(device, fatStart, params.sectorsPerFat), firstCluster, wantedCount + 1);
    std::array<std::uint8_t, kSectorSize> sector {};
    std::uint64_t loadedIndex = UINT64_MAX;
    std::uint32_t cluster = firstCluster;
    // At most wantedCount + 1 clusters, so a chain that loops or runs longer
    // than the file ends here and shows as the wrong length.
    while (clusters.size() <= wantedCount && !context.StopFile()) {
        std::uint64_t sectorIndex = cluster / perSector;
        // An entry past the end of the FAT does not exist.
        if (params.sectorsPerFat != 0 && sectorIndex >= params.sectorsPerFat)
            break;
        if (sectorIndex != loadedIndex) {
            if (!device.ReadAt(static_cast<std::uint64_t>(fatStart) + sectorIndex, sector))
                break;
            loadedIndex = sectorIndex;
        }
        std::size_t offset = static_cast<std::size_t>(cluster % perSector) * (fat32 ? 4 : 2);
        std::uint32_t next = fat32 ? ReadU32(sector, offset).value_or(0) & kFat32EntryMask
                                   : ReadU16(sector, offset).value_or(0);
        if (next < 2 || next >= (fat32 ? kFat32Reserved : kFat16Reserved))
            break;
        clusters.push_back(next);
        cluster = next;
    }
    return clusters;
}

SaveStatus SaveFatFile(SaveContext& context, const SaveRequest& request)
{
    Session& session = context.session;
    const VolumeParams& params = session.scanParams;
    const bool fat32 = params.fileSystem == "FAT32";
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxSectorsPerCluster) {
        context.failReason = "the volume's cluster size is not valid";
        return SaveStatus::Failed;
    }

    // A recorded size of 0 is saved as an empty file. With a first cluster
    // the entry may once have held data, but that cluster now belongs to
    // whatever was written there since (often a folder), so its bytes are
    // not the file's; the summary names the file so that a carving search can
    // look for its content.
    if (request.size == 0) {
        std::string written;
        SaveStatus status = SaveEmptyFile(context, request, written);
        if (status == SaveStatus::Saved && request.firstCluster != 0) {
            ++context.totals.filesRecordedEmpty;
            context.totals.notes.push_back(written + ": recorded size 0, saved as an empty file");
        }
        return status;
    }

    const std::uint64_t size = request.size;
    const std::uint64_t clusterBytes = params.ClusterBytes();
    const std::uint64_t count = (size + clusterBytes - 1) / clusterBytes;
    // No file is larger than the volume's data area, and none starts outside
    // it: such a size or cluster comes from bytes that are not an entry.
    const FatVolumeLimits limits = FatLimitsFor(session);
    if (size > limits.dataBytes || request.firstCluster < 2 || request.firstCluster > limits.lastCluster) {
        context.failReason = "its size or first cluster lies outside the volume";
        return SaveStatus::Failed;
    }

    std::vector<std::uint32_t> clusters = CollectFileClusters(context, fat32, request.firstCluster, params.firstFat, count);
    if (clusters.size() != count)
        clusters = CollectFileClusters(context, fat32, request.firstCluster, params.secondFat, count);

    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid()) {
        context.failReason = "the source cannot be opened";
        return SaveStatus::Failed;
    }
    // Neither FAT describes the file (a deleted file's entries are zeroed):
    // take its first cluster and the free ones after it.
    bool guess = false;
    if (clusters.size() != count) {
        FatTable table(params, device, params.firstFat);
        FatClusterPlan plan = PlanUnchainedClusters(table, request.firstCluster, count, limits.lastCluster);
        if (plan.clusters.size() != count) {
            context.failReason = "not enough free clusters from its first cluster to the end of the volume";
            return SaveStatus::Failed;
        }
        clusters = std::move(plan.clusters);
        guess = plan.guess;
    }
    if (device.ByteLength() != 0 && SectorToByte(params.ClusterSector(request.firstCluster)) >= device.ByteLength()) {
        context.failReason = "its first cluster lies past the end of the source";
        return SaveStatus::Failed;
    }

    auto path = TargetPathFor(context, request);
    if (!path)
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Skipped;
    auto target = TargetFile::Create(context, *path, !context.showProgress);
    if (!target)
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;

    PieceCopier copier(context, device, *target, size, params.sectorsPerCluster);
    for (std::uint64_t index = 0; index < count; ++index) {
        std::uint64_t cluster = clusters[index];
        if (!copier.CopyCluster(params.ClusterSector(cluster)))
            break;
    }
    target->Close();
    if (copier.WriteFailed())
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    if (!copier.Complete())
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Skipped;
    if (guess)
        context.totals.notes.push_back(*path + ": its FAT chain is gone; saved from the free clusters from its first "
                                               "cluster on, which may be incomplete");
    copier.Finish();
    return SaveStatus::Saved;
}

}
