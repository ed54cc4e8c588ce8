#include "recovery/fat/fat_file_state.h"

namespace stelvoran {

FileState DeletedFatFileState(FatTable& table, const FatClusterPlan& plan, std::uint32_t firstCluster,
    std::uint64_t size, std::uint64_t lastCluster)
{
    if (size == 0)
        return FileState::Deleted;
    if (firstCluster < 2 || firstCluster > lastCluster)
        return FileState::DeletedIncomplete;
    // The plan keeps the first cluster unless another file now holds it.
    if (!plan.clusters.empty())
        return plan.clusters.front() != firstCluster ? FileState::Overwritten
            : plan.guess                               ? FileState::DeletedIncomplete
                                                       : FileState::Deleted;
    // No plan: the free clusters ran out, or too many were taken.
    return table.IsTaken(firstCluster) ? FileState::Overwritten : FileState::DeletedIncomplete;
}

FileState DeletedFatFileState(FatTable& table, std::uint32_t firstCluster, std::uint64_t size,
    std::uint64_t clusterBytes, std::uint64_t lastCluster)
{
    // Without a cluster size no run can be measured.
    if (size == 0 || clusterBytes == 0)
        return size == 0 ? FileState::Deleted : FileState::DeletedIncomplete;
    const std::uint64_t count = (size + clusterBytes - 1) / clusterBytes;
    FatClusterPlan plan = PlanUnchainedClusters(table, firstCluster, count, lastCluster);
    return DeletedFatFileState(table, plan, firstCluster, size, lastCluster);
}

}
