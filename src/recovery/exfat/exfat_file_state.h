#pragma once

// The state of a deleted exFAT file from the volume's allocation bitmap: a
// deletion clears the file's bits, so a bit set again inside its clusters
// means another file may have written there.

#include "io/byte_reader.h"
#include "results/file_state.h"

#include <cstdint>

namespace stelvoran {

class ScanContext;

// The state of a deleted file whose data begins at `firstCluster` and holds
// `dataLength` bytes, on a volume of `clusterBytes` per cluster. `bitmap`
// holds one bit per cluster from cluster 2 (empty: nothing known).
//  - a file kept in one run (`noFatChain`): PossiblyOverwritten when a bit of
//    its run is set, else Deleted (recoverable);
//  - a file kept in a FAT chain: PossiblyOverwritten when its first
//    cluster's bit is set; else DeletedIncomplete when it held more than one
//    cluster (the freed chain no longer tells where the rest lay), else
//    Deleted.
FileState DeletedExfatState(Bytes bitmap, std::uint32_t firstCluster, std::uint64_t dataLength,
    std::uint64_t clusterBytes, bool noFatChain);

// The allocation bitmap of the session's exFAT volume, found through its
// root directory and read once per volume (kept in the result stores);
// empty when it cannot be read.
Bytes ExfatClusterBitmap(ScanContext& session);

}
