#pragma once

// What a Deep sweep finds of exFAT volumes, and which volume each directory
// cluster belongs to. Boot regions whose checksums hold give volumes outright;
// without one, a volume's geometry is inferred from its folders: the entry set
// of a folder names the folder's first cluster, and that cluster opens with
// entry sets of its own, so the clusters named by sets and the sectors that
// open directories agree on one cluster size and one heap position.

#include "formats/exfat/exfat_boot.h"
#include "formats/volume_params.h"
#include "io/byte_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace stelvoran {

// Bytes a block needs past its last examined sector so that an entry set that
// starts there is read whole (a set is at most 19 entries of 32 bytes).
inline constexpr std::size_t kExfatSweepOverlap = 1024;

struct ExfatBootHit {
    std::uint64_t sector { 0 }; // the first sector of a boot region whose checksum holds
    ExfatBootFields fields;
};

// A folder's entry set: the sector it starts in and the first cluster it names.
struct ExfatNamedFolder {
    std::uint64_t sector { 0 };
    std::uint32_t cluster { 0 };
};

struct ExfatSweepFindings {
    std::vector<ExfatBootHit> boots;
    // Sectors whose first entry starts a set whose checksum holds, or opens a
    // root directory (an allocation bitmap entry then an up-case table entry
    // among the first entries), ascending.
    std::vector<std::uint64_t> dirSectors;
    std::vector<std::uint64_t> rootSectors; // those of dirSectors that open a root
    std::vector<ExfatNamedFolder> named;    // in sector order
};

// Examines the first `count` sectors of `block`, which begins at sector
// `first`. Sets that start in those sectors are decoded with the bytes that
// follow them in the block (up to kExfatSweepOverlap more). Boot regions are
// not looked for here (they need reads of their own).
void ExamineExfatBlock(Bytes block, std::uint64_t first, std::size_t count, ExfatSweepFindings& findings);

// A volume's geometry as directory clusters imply it.
struct ExfatGeometry {
    std::uint32_t sectorsPerCluster { 0 };
    std::uint64_t cluster0Start { 0 };
    std::size_t agreeing { 0 }; // named clusters whose sector opens a directory
};

// Cluster sizes, in 512-byte sectors, that an inferred volume may have
// (512 bytes to 32 MiB).
inline constexpr std::uint32_t kExfatMaxInferredUnits = 65536;

// The cluster size q and cluster-0 sector c0 for which the most named
// clusters c have c0 + c × q among `dirSectors` (ascending). Empty when no
// geometry explains at least two of them.
std::optional<ExfatGeometry> InferExfatGeometry(const std::vector<std::uint64_t>& dirSectors,
    const std::vector<std::uint32_t>& namedClusters);

// One volume of the range and the directory clusters it claims.
struct ExfatDeepVolume {
    VolumeParams params;          // rootStart 0 when no root was found; fatSector 0 when unknown
    std::uint64_t heapStart { 0 }; // sector of cluster 2
    std::uint64_t heapEnd { 0 };   // sector past the heap
    std::vector<std::uint32_t> dirClusters; // ascending
    bool fromBoot { false };
    std::uint64_t bootSector { 0 };
};

// The volumes of the findings, numbered in this order: first each boot
// region that claims at least one directory sector (a sector of its heap at a
// cluster's start), then volumes inferred from the sectors and named clusters
// no boot region explained, one after another while a geometry explains two
// or more. `rangeEnd` bounds the heaps.
std::vector<ExfatDeepVolume> AssignExfatVolumes(const ExfatSweepFindings& findings, std::uint64_t rangeEnd);

}
