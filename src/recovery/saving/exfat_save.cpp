// Saving an exFAT file: its clusters as one run when its stream says so,
// else from the FAT; a deleted file whose FAT entries were freed is read as
// a run from its first cluster and noted as possibly incomplete. Past its
// valid data length a file is zeros.

#include "formats/exfat/exfat_volume.h"
#include "recovery/listing/exfat_file_list.h"
#include "recovery/saving/piece_copier.h"
#include "recovery/saving/save_files.h"
#include "results/scan_context.h"

#include <algorithm>
#include <array>

namespace stelvoran {

namespace {

// Writes `count` zero bytes: the part of a file past its valid data length.
bool WriteZeros(SaveContext& context, TargetFile& target, std::uint64_t count)
{
    static constexpr std::array<std::uint8_t, 64 * 1024> kZeros {};
    while (count > 0) {
        if (context.StopFile())
            return false;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
        if (!target.Write(context, Bytes(kZeros.data(), take)))
            return false;
        count -= take;
        context.totals.bytesWritten += take;
        context.ShowBytes();
    }
    return true;
}

}

SaveStatus SaveExfatFile(SaveContext& context, const SaveRequest& request)
{
    ScanContext& session = context.session;
    const VolumeParams& params = session.scanParams;
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kExfatMaxClusterUnits)
        return SaveStatus::Failed;

    auto path = TargetPathFor(context, request);
    if (!path)
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Skipped;
    // An empty file owns no cluster: nothing is read.
    if (request.size == 0 || request.firstCluster < 2) {
        auto target = TargetFile::Create(context, *path, !context.showProgress);
        if (!target)
            return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
        target->Close();
        return SaveStatus::Saved;
    }

    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid())
        return SaveStatus::Failed;
    const std::uint64_t clusterBytes = params.ClusterBytes();
    // Only the valid data length was ever written; the rest of the file
    // reads as zeros, whatever stale bytes its clusters hold.
    const std::uint64_t validBytes = std::min(request.validLength, request.size);
    const std::uint64_t count = validBytes / clusterBytes + (validBytes % clusterBytes != 0 ? 1 : 0);
    ExfatExtent extent;
    extent.firstCluster = request.firstCluster;
    extent.length = validBytes;
    extent.noFatChain = (request.exfatFlags & kExfatRowNoFatChain) != 0;
    extent.deleted = (request.exfatFlags & kExfatRowDeleted) != 0;
    ExfatFat fat(device, params);
    ExfatClusterPlan plan = count > 0 ? PlanExfatClusters(fat, extent, count) : ExfatClusterPlan {};
    if (count > 0 && plan.clusters.empty())
        return SaveStatus::Failed;

    auto target = TargetFile::Create(context, *path, !context.showProgress);
    if (!target)
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    PieceCopier copier(context, device, *target, validBytes, params.sectorsPerCluster);
    // Zeros follow the valid data where it ends early; then the file stays here.
    if (validBytes == request.size)
        copier.MayHandOver();
    copier.CopyExtents(ClusterExtents(params, plan.clusters, plan.clusters.size()));
    if (!copier.WriteFailed() && copier.Complete() && !WriteZeros(context, *target, request.size - validBytes)) {
        target->Close();
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    }
    target->Close();
    if (copier.WriteFailed())
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Failed;
    if (!copier.Complete())
        return context.StopAll() ? SaveStatus::Stopped : SaveStatus::Skipped;
    // Its FAT chain is gone: saved as one run from its first cluster.
    if (plan.assumed && count > 1)
        context.totals.guesses.push_back(SaveGuess { *path, GuessReason::ContiguousFallback, request.size, request.size });
    copier.Finish();
    return SaveStatus::Saved;
}

}
