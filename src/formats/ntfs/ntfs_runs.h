#pragma once

// The mapping pairs of a non-resident NTFS attribute: where its clusters lie
// on the volume, as a list of runs.

#include "io/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stelvoran {

// One run: `length` clusters from volume cluster `startCluster`, or, when
// `sparse`, `length` clusters of zeros that have no place on disk.
struct DataRun {
    std::uint64_t startCluster { 0 };
    std::uint64_t length { 0 };
    bool sparse { false };

    bool operator==(const DataRun&) const = default;
};

// Cluster numbers above this are refused: NTFS addresses clusters with 48 bits
// in practice, and keeping them there means cluster × sectors per cluster
// (at most 2^12 for 2 MiB clusters) can never overflow 64 bits.
inline constexpr std::uint64_t kMaxVolumeCluster = (1ULL << 48) - 1;

struct RunListResult {
    std::vector<DataRun> runs;
    bool complete { false }; // ended at a 0 header byte within the bytes given
    std::string error;       // why the list ended early, at which offset
};

// Decodes mapping pairs from `pairs` (the bytes from the first pair to the end
// of the attribute or record holding them). Offsets are signed and relative to
// the previous non-sparse run's start; the first run is relative to cluster 0.
// Stops at a 0 header byte, at the end of `pairs`, after `maxRuns` runs, or at
// the first pair that is malformed (a field wider than 8 bytes, a zero
// length, a start before cluster 0 or past kMaxVolumeCluster). The runs
// decoded before an error are kept.
RunListResult DecodeRunList(Bytes pairs, std::size_t maxRuns);

// Total clusters of a run list (saturating).
std::uint64_t RunListClusters(const std::vector<DataRun>& runs);

}
