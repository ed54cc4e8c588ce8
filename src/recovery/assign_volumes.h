#pragma once

// Working out which FAT volume each directory start of a Deep sweep belongs
// to: first through the boot sectors the sweep met, then by inferring a
// volume's cluster size and data-area position from pairs of directory
// starts that agree on both.

#include <cstdint>
#include <functional>
#include <vector>

namespace stelvoran {

class ScanContext;
class Page;

// "File System" of a directory start that no volume could be found for.
inline constexpr std::uint64_t kNoVolume = 4294967295ULL;

// One directory start: its sector and the cluster of its "." entry.
struct DirStart {
    std::uint64_t sector { 0 };
    std::uint32_t self { 0 };
    bool pending { true }; // still unassigned ("File System" "0")
};

// What a boot candidate contributes to the assignment.
struct BootCandidate {
    std::uint64_t cluster0Start { 0 };
    std::uint64_t endSector { 0 }; // "TotalSectors": the sector just past the volume
    std::uint32_t sectorsPerCluster { 0 };
};

// A recovered volume: either a boot candidate's row, or inferred.
struct AssignedVolume {
    bool fromCandidate { false };
    std::size_t candidate { 0 };      // index into the candidates when fromCandidate
    std::uint32_t sectorsPerCluster { 0 };
    std::uint64_t cluster0Start { 0 };
    bool fat32 { false };             // inferred: a member's self cluster exceeds 65,536
};

struct VolumeAssignment {
    // Per directory start: 0 when it was not pending, kNoVolume when dropped,
    // else the volume number from 1.
    std::vector<std::uint64_t> volumeOfRow;
    std::vector<AssignedVolume> volumes;
};

// Cluster sizes an inferred volume may have.
inline constexpr std::uint32_t kInferredClusterSizes[] = { 1, 2, 4, 8, 16, 32, 64, 128 };

// The assignment rule over plain rows, in table order.
//  1. `rootOnlyVolume`: candidate 0 is volume 1 and nothing else happens.
//  2. Each pending row belongs to the first candidate (in order) whose range
//     cluster0Start..endSector holds its sector and for which sector =
//     cluster0Start + self × sectorsPerCluster. Candidates get volume numbers
//     in order as they get their first member.
//  3. Repeatedly the first pending row i is paired with the first later
//     pending row j (in table order) for which cj > ci, sj > si, sj > cj,
//     si > cj, q = (sj − si) / (cj − ci) divides exactly and is a cluster
//     size, and si − ci × q = sj − cj × q = c0 > 0. The pair makes a volume
//     (q, c0) with every pending row whose sector is c0 + self × q; a row
//     without a partner is dropped.
// Pairs are found through an index on (q, c0) with a range-minimum tree per
// index bucket, so the cost is about rows × 8 × log(rows), not rows².
// `onRowHandled` (may be empty) is called with the number of rows handled.
VolumeAssignment AssignDirStarts(const std::vector<DirStart>& rows, const std::vector<BootCandidate>& candidates,
    bool rootOnlyVolume, const std::function<void(std::size_t handled)>& onRowHandled = {});

// Step 4 of the Deep FAT scan over the session's tables: reads the
// DirClusterTable and BootSectorTable, writes every row's volume number and
// cluster0Start, and appends one VolumeTable row per volume (a copy of its
// boot candidate's row, or "SPC", "Cluster0Start" and "PartType" of an
// inferred one; "PartType" is the target's file system, or "FAT32" when a
// member's cluster needs it). Returns the number of volumes.
std::uint64_t AssignVolumes(ScanContext& session, Page& page, bool rootOnlyVolume);

}
