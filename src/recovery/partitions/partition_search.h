#pragma once

// The lost-partition search ("Search More Partitions"): the disk probe reads
// one or two sectors at cylinder boundaries of a 255 × 63 geometry and one
// at 1 MiB (2,048-sector) boundaries (all of them in the first GiB and after
// known partitions, a bounded number elsewhere: probe_plan.h), tests them
// for FAT16, FAT32 and NTFS boot sectors, and records the volumes the disk's list does not hold
// yet as found partitions. Also the automatic search of disks listed without
// partitions, the validation mode a Basic or Deep scan of a whole disk uses,
// and the result texts.

#include "results/tree_model.h"
#include "io/byte_reader.h"
#include "io/fs_kind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace stelvoran {

class ScanContext;
class Page;

// The search kind the Search More Partitions buttons set.
inline constexpr int kSearchKindButton = 5;
// Sectors of one cylinder of the normalised geometry (255 heads × 63).
inline constexpr std::uint64_t kNormalCylinder = 16065;
// Partitions have been aligned to 1 MiB for many years: every boundary of
// this many sectors is probed as well.
inline constexpr std::uint64_t kAlignmentSectors = 2048;

// A boot sector the probe accepts: its file system and the size it claims.
struct ProbedBoot {
    FsKind fileSystem { FsKind::None }; // FAT12, FAT16, FAT32, exFAT or NTFS
    std::uint64_t sectors { 0 };
};

// The probe's boot-sector tests: 0x55 0xAA at 510, then bytes 85-86 "32"
// (FAT32), 57-58 "16" (FAT16) or 3-6 "NTFS". The size is the 32-bit count
// at 32 (for a small FAT16 volume whose count there is 0, the 16-bit count
// at 19), or NTFS's 64-bit count at 40, in 512-byte units: a volume of
// 1,024- to 4,096-byte sectors has its count multiplied.
std::optional<ProbedBoot> ProbeBootSector(Bytes sector);

// What one run of the disk probe works on.
struct ProbeRequest {
    TreeHandle diskItem { kNoItem };
    int diskNumber { 0 };
    std::string path;
    std::uint64_t cylinders { 0 };
    std::uint32_t heads { 0 };
    std::uint32_t sectorsPerTrack { 0 };
    std::uint64_t diskSectors { 0 };
    bool automatic { false }; // the automatic search: runs whatever the search kind
};

// A request for the current disk (the session's current disk index and
// figures) with `diskItem` as the disk's item.
ProbeRequest CurrentDiskRequest(const ScanContext& session, TreeHandle diskItem);

// The disk probe, on the calling thread. Stops between reads when the user
// stops the search; partitions recorded by then stay.
void ProbeDisk(ScanContext& session, Page& page, const ProbeRequest& request);

// The Search More Partitions button: checks the selection (a disk; on the
// Deep page also a logical drive, which runs the range scan) and runs the
// search on the calling thread (the desktop program calls it from its
// page's worker). False when nothing started.
bool SearchMorePartitions(ScanContext& session, Page& page);

// The automatic search of the disks queued by the listing (Basic and Deep
// pages), on the calling thread.
void RunAutomaticSearch(ScanContext& session, Page& page);

// Validation mode: probes the current disk for the first volume and, when it
// finds one, leaves it in the scan target with its boot sector decoded.
// True when a volume was found and decoded.
bool ValidateWholeDisk(ScanContext& session, Page& page, TreeHandle diskItem);

// "Found %d more partitions in selected %s ( %s - %d )" and its forms.
std::string SearchResultText(bool found, std::uint32_t count, const std::string& kindWord, int diskNumber,
    const std::string& driveText);

}
