#pragma once

// Where the disk probe looks for lost boot sectors. A partition starts at a
// cylinder boundary of the 255 × 63 geometry (head 1, or head 0 when head 1
// shows nothing) or at a 1 MiB boundary. On a card every such place is
// read; on a large disk that would be millions of reads, so the plan reads
// every place in the first GiB and right after each known partition, skips
// the inside of known partitions, and spreads a bounded number of reads over
// the remaining gaps at a regular stride.

#include <cstdint>
#include <utility>
#include <vector>

namespace stelvoran {

// The first GiB of a disk, where nearly every partition starts: all of its
// places are read.
inline constexpr std::uint64_t kProbeDenseSectors = std::uint64_t { 1 } << 21;
// Reads a plan makes at most (a cylinder place counts twice, for its head
// 0 read): about a second's work on a slow disk.
inline constexpr std::uint64_t kMaxProbeReads = 65536;

struct ProbePoint {
    std::uint64_t sector { 0 };
    // Read when `sector` shows no boot sector: a cylinder's head 0 behind its
    // head 1. UINT64_MAX when there is none.
    std::uint64_t fallback { UINT64_MAX };
    std::uint64_t cylinder { 0 }; // the cylinder the place lies in, for the progress text
};

struct ProbeLayout {
    std::uint64_t cylinders { 0 };
    std::uint64_t cylinderSectors { 0 }; // heads × sectors per track, 0 when unknown
    std::uint64_t sectorsPerTrack { 0 };
    std::uint64_t diskSectors { 0 };
    // Partitions the disk's list holds already: [start, end) in sectors.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> known;
};

// The places to read, in ascending order, within kMaxProbeReads reads.
std::vector<ProbePoint> PlanProbe(const ProbeLayout& layout);

// The reads a plan costs (a place with a fallback counts twice).
std::uint64_t ProbeReadCount(const std::vector<ProbePoint>& plan);

// True when `sector` lies inside one of `known` (past its start).
bool InsideKnownPartition(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& known, std::uint64_t sector);

}
