#pragma once

// The clusters that the live files of a FAT16 or FAT32 volume hold, found by
// walking the live folder tree from the root through the first FAT.
//
// The Basic scan's folder sweep passes over them: a cluster that the FAT
// gives to a live file, in a chain whose length matches the file's size and
// ends in an end-of-chain mark, holds that file's bytes and cannot begin a
// lost folder. On a full volume this spares the sweep most of its reading.

#include <cstdint>
#include <vector>

namespace stelvoran {

class ScanContext;
class Page;

struct ClusterRun {
    std::uint64_t first { 0 };
    std::uint64_t count { 0 };

    std::uint64_t End() const { return first + count; }
};

// Sorted, disjoint, non-adjacent runs of live files' clusters. A file whose
// chain does not match its size (a loop, a cut chain, a cross-link, a damaged
// FAT) adds nothing, and no run holds the first cluster of a live folder, so
// the sweep still examines every cluster that could begin one. Empty for
// FAT12 and for unusable parameters. The walk's work is bounded by the
// volume's cluster count; it ends early, keeping what it verified, when the
// page asks to stop or a bound is reached.
std::vector<ClusterRun> LiveFileClusters(ScanContext& session, Page& page);

}
