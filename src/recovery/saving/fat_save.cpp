// Saving a FAT file: its clusters from the first FAT, else the second FAT,
// else, for a deleted file, from its first cluster through the free clusters
// after it. A live file's chain that ends early is used as far as it goes;
// every file whose bytes rest on such an assumption is recorded as a guess
// for the summary.

#include "recovery/fat/fat_entry_check.h"
#include "formats/fat/fat12_table.h"
#include "formats/fat/fat_table.h"
#include "recovery/saving/piece_copier.h"
#include "recovery/saving/save_files.h"
#include "results/scan_context.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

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
// FAT sectors read at once while a chain is followed (64 KiB).
constexpr std::uint32_t kFatWindowSectors = 128;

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
    if (fatStart == 0 || wantedCount <= 1)
        return clusters;
    const VolumeParams& params = context.session.scanParams;
    const std::uint32_t perSector = fat32 ? kFat32EntriesPerSector : kFat16EntriesPerSector;
    DeviceHandle device = context.session.reader.OpenDevice(context.session.target.devicePath);
    if (!device.IsValid())
        return clusters;
    if (params.fileSystem == FsKind::Fat12)
        return FollowFat12Chain(ReadFat12Table(device, fatStart, params.sectorsPerFat), firstCluster, wantedCount);
    // The FAT is read a window of sectors at a time, so a long chain costs a
    // few large reads, and the window is kept for the next file; a window
    // cut by the device's end falls back to one sector.
    SaveContext::FatWindow& cached = context.fatWindow;
    if (cached.fatStart != fatStart || cached.bytes.empty()) {
        cached.fatStart = fatStart;
        cached.start = UINT64_MAX;
        cached.sectors = 0;
        cached.bytes.assign(static_cast<std::size_t>(kFatWindowSectors) * kSectorSize, 0);
    }
    std::vector<std::uint8_t>& window = cached.bytes;
    std::uint64_t& windowStart = cached.start;
    std::uint64_t& windowSectors = cached.sectors;
    std::uint32_t cluster = firstCluster;
    // The chain is followed until it ends, loops back onto a cluster it
    // passed, or covers the file; wantedCount is bounded by the data area's
    // clusters, so the set stays as small as the file.
    std::unordered_set<std::uint32_t> seen { firstCluster };
    while (clusters.size() < wantedCount && !context.StopFile()) {
        std::uint64_t sectorIndex = cluster / perSector;
        // An entry past the end of the FAT does not exist.
        if (params.sectorsPerFat != 0 && sectorIndex >= params.sectorsPerFat)
            break;
        if (windowStart == UINT64_MAX || sectorIndex < windowStart || sectorIndex - windowStart >= windowSectors) {
            const std::uint64_t at = static_cast<std::uint64_t>(fatStart) + sectorIndex;
            windowSectors = kFatWindowSectors;
            if (!device.ReadAt(at, window)) {
                windowSectors = 1;
                if (!device.ReadAt(at, std::span<std::uint8_t>(window.data(), kSectorSize))) {
                    windowStart = UINT64_MAX;
                    break;
                }
            }
            windowStart = sectorIndex;
        }
        Bytes sector(window.data() + (sectorIndex - windowStart) * kSectorSize, kSectorSize);
        std::size_t offset = static_cast<std::size_t>(cluster % perSector) * (fat32 ? 4 : 2);
        std::uint32_t next = fat32 ? ReadU32(sector, offset).value_or(0) & kFat32EntryMask
                                   : ReadU16(sector, offset).value_or(0);
        if (next < 2 || next >= (fat32 ? kFat32Reserved : kFat16Reserved) || !seen.insert(next).second)
            break;
        clusters.push_back(next);
        cluster = next;
    }
    return clusters;
}

SaveStatus SaveFatFile(SaveContext& context, const SaveRequest& request)
{
    ScanContext& session = context.session;
    const VolumeParams& params = session.scanParams;
    const bool fat32 = params.fileSystem == FsKind::Fat32;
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

    const std::uint64_t clusterBytes = params.ClusterBytes();
    // No file is larger than the volume's data area, and none starts outside
    // it. A larger size is cut to the data area (and the file named as a
    // guess); the chain below then decides how much of it is really there.
    const FatVolumeLimits limits = FatLimitsFor(session);
    if (request.firstCluster < 2 || request.firstCluster > limits.lastCluster || limits.dataBytes == 0) {
        context.failReason = "its first cluster lies outside the volume";
        return SaveStatus::Failed;
    }
    const bool clamped = request.size > limits.dataBytes;
    std::uint64_t size = clamped ? limits.dataBytes : request.size;
    const std::uint64_t count = (size + clusterBytes - 1) / clusterBytes;
    std::optional<GuessReason> guess;
    if (clamped)
        guess = GuessReason::SizeClamped;

    // A deleted file's FAT entries were cleared: a chain from its first
    // cluster is another file's, so it is not followed.
    std::vector<std::uint32_t> clusters;
    if (!request.deleted) {
        clusters = CollectFileClusters(context, fat32, request.firstCluster, params.firstFat, count);
        if (clusters.size() != count) {
            std::vector<std::uint32_t> second = CollectFileClusters(context, fat32, request.firstCluster, params.secondFat, count);
            if (second.size() > clusters.size())
                clusters = std::move(second);
        }
    }
    const bool unchained = request.deleted || clusters.size() <= 1;

    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid()) {
        context.failReason = "the source cannot be opened";
        return SaveStatus::Failed;
    }
    // Neither FAT describes the file: take its first cluster and the free
    // ones after it, passing over clusters the FAT gives to other files.
    bool passedOver = false;
    if (count > 0 && clusters.size() < count) {
        if (unchained) {
            FatTable table(params, device, params.firstFat);
            FatClusterPlan plan = PlanUnchainedClusters(table, request.firstCluster, count, limits.lastCluster);
            if (plan.clusters.empty()) {
                context.failReason = "not enough free clusters from its first cluster to the end of the volume";
                return SaveStatus::Failed;
            }
            clusters = std::move(plan.clusters);
            passedOver = plan.guess;
            if (clusters.size() < count)
                size = static_cast<std::uint64_t>(clusters.size()) * clusterBytes;
            if (count > 1 || passedOver)
                guess = guess.value_or(GuessReason::ContiguousFallback);
        } else {
            // The chain ends, or loops back, before the file's size: what it
            // gives is the file's beginning, and nothing says where the rest lies.
            size = static_cast<std::uint64_t>(clusters.size()) * clusterBytes;
            guess = guess.value_or(GuessReason::ChainCutShort);
        }
    }
    const std::uint64_t writeCount = (size + clusterBytes - 1) / clusterBytes;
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
    copier.MayHandOver();
    copier.CopyExtents(ClusterExtents(params, clusters, writeCount));
    target->Close();
    if (copier.WriteFailed())
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    if (!copier.Complete())
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Skipped;
    if (passedOver)
        context.totals.notes.push_back(*path + ": its FAT chain is gone; saved from the free clusters from its first "
                                               "cluster on, which may be incomplete");
    copier.Finish();
    context.heldFile = copier.HeldFile();
    if (guess)
        context.totals.guesses.push_back(SaveGuess { *path, *guess, request.size, size });
    return SaveStatus::Saved;
}

}
