#pragma once

// The Deep scan of exFAT volumes whose boot regions, FAT or root directory
// were lost or rewritten (a quick format): sweeps the range once for boot
// regions and directory clusters (clusters whose entry sets check out),
// assigns the clusters to volumes (exfat_deep_sweep.h), and rebuilds each
// volume's folders from the sets that name them.

#include "formats/exfat/exfat_entry_set.h"

#include <cstdint>
#include <vector>

namespace stelvoran {

class ScanContext;
class Page;

// One directory cluster the sweep found: its number and the sets it holds.
struct ExfatDirCluster {
    std::uint32_t cluster { 0 };
    std::vector<ExfatEntrySet> sets;
    bool endsDirectory { false }; // an end-of-directory entry stands in it
};

// The sets of one cluster's bytes when they look like a directory: at least
// one set whose checksum holds. Empty otherwise.
std::optional<ExfatDirCluster> DecodeExfatDirCluster(Bytes bytes, std::uint32_t cluster);

// A folder rebuilt from the directory clusters.
struct ExfatDeepFolder {
    std::uint32_t self { 0 };   // first cluster of its directory
    std::uint32_t parent { 0 }; // the parent's self; 0: the volume's root; kMiscellaneousSelf: unknown
    std::string name;           // empty when no set names it
    std::uint64_t clusters { 0 }; // clusters of its directory
    bool noFatChain { true };
    bool deleted { false };
    ExfatTimestamp modified;
};

// Rebuilds the folders of a volume from its directory clusters (in cluster
// order): a folder named by a set takes that set's extent and the folder
// whose clusters hold the set as its parent; runs of directory clusters that
// no set names become folders of unknown parent, a run continuing while a
// cluster has no end-of-directory entry. `rootCluster` is the volume's root.
std::vector<ExfatDeepFolder> RebuildExfatFolders(const std::vector<ExfatDirCluster>& found, std::uint32_t rootCluster,
    std::uint64_t clusterBytes);

// Runs the whole Deep scan of the session's target range and fills the result
// tree and the VolumeTable (one row per volume); the page shows progress and
// its nothing-found window.
void RunExfatDeepScan(ScanContext& session, Page& page);

}
