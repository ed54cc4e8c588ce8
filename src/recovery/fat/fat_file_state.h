#pragma once

// The state of a deleted FAT file, read from the FAT as it stands now: a
// deletion frees the file's chain, so the clusters it needs are either still
// free or were given to files written since.

#include "formats/fat/fat_table.h"
#include "results/file_state.h"

#include <cstdint>

namespace stelvoran {

// The state of a deleted file of `size` bytes whose entry names
// `firstCluster`, on a volume of `clusterBytes` per cluster and clusters up to
// `lastCluster`:
//  - Overwritten when the FAT gives its first cluster to another file;
//  - Deleted (recoverable) when the free clusters from its first one hold
//    its whole size, so the save reads exactly the clusters it had if it lay
//    in one piece;
//  - DeletedIncomplete when other files' clusters lie inside that run, or it
//    runs out of the volume, or its first cluster is not a cluster.
// A FAT that cannot be read (a quick format's empty one, or none found by a
// Deep search) reads as all free. A file of no bytes is Deleted.
FileState DeletedFatFileState(FatTable& table, std::uint32_t firstCluster, std::uint64_t size,
    std::uint64_t clusterBytes, std::uint64_t lastCluster);

// The same from a plan PlanUnchainedClusters made for the file, for callers
// that need the plan too.
FileState DeletedFatFileState(FatTable& table, const FatClusterPlan& plan, std::uint32_t firstCluster,
    std::uint64_t size, std::uint64_t lastCluster);

}
