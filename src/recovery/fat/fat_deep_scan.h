#pragma once

// The FAT Deep scan: every sector of the target's range is examined for FAT
// boot sectors and for directory starts (a "." and a ".." entry); the
// directory starts are assigned to volumes (assign_volumes.h), and each
// volume's folder tree is built with the linking, naming and tree phases of
// the Basic scan. Several volumes may come out of one range; every folder
// carries its volume's cluster0Start.

#include "io/byte_reader.h"
#include "io/fs_kind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace stelvoran {

class ScanContext;
class Page;
class ResultTable;

// A FAT boot sector met by the sweep, as its BootSectorTable row holds it.
struct BootCandidateRow {
    std::uint64_t sector { 0 };
    std::uint32_t sectorsPerFat { 0 };
    std::uint32_t sectorsPerCluster { 0 };
    std::uint32_t rootSectors { 0 };
    std::uint64_t rootStart { 0 }; // FAT32: root cluster; FAT16: first root sector
    std::uint32_t reserveSectors { 0 };
    std::uint64_t cluster0Start { 0 };
    std::uint64_t firstFat { 0 };
    std::uint64_t secondFat { 0 };
    std::uint64_t totalSectors { 0 }; // the sector just past the volume
    FsKind partType { FsKind::Fat16 }; // FAT12, FAT16 or FAT32
};

// A directory start met by the sweep.
struct DirStartRow {
    std::uint64_t sector { 0 };
    std::uint32_t self { 0 };
    std::uint32_t parent { 0 };
    std::uint16_t date { 0 };
    std::uint16_t time { 0 };
};

// The sweep's boot-sector test for one 512-byte sector at `sectorNumber`:
// 0x55 0xAA at 510 and "32" at 85 (FAT32), or "16" or "12" at 57 (FAT16,
// FAT12). Empty when
// the sector is no candidate, or when its fields describe positions that
// cannot exist (the data area would begin below sector 0, or a FAT or root
// position does not fit the 32-bit fields the volume parameters hold).
std::optional<BootCandidateRow> DecodeBootCandidate(Bytes sector, std::uint64_t sectorNumber);

// The sweep's directory-start test: ". " at 0 and ".. " at 32.
std::optional<DirStartRow> DecodeDirStart(Bytes sector, std::uint64_t sectorNumber);

// Streams the target's range from startSector to endSector in blocks of 1024
// sectors through one open handle and writes a BootSectorTable row for every
// boot candidate and a DirClusterTable row for every directory start. Stop
// ends the sweep between blocks; the rows written stay.
void SweepRange(ScanContext& session, Page& page);

// True when the root directory of the volume in the scan parameters holds at
// least two plausible entries that name files or folders (long names read
// with their entries; labels, "." and ".." not counted).
bool CheckCandidateRoot(ScanContext& session);

// Looks for the two FAT copies before the data area of row `row` of `table`
// (BootSectorTable or VolumeTable, which share their first columns): the
// first two sectors starting 0xF8 0xFF 0xFF within 550 (FAT16) or 30,000
// (FAT32) sectors before its cluster0Start. Completes "firstFAT",
// "secondFAT" and, when both were found, "SPF" and "Root Start".
void FindFatCopies(ScanContext& session, Page& page, ResultTable& table, std::size_t row);

// Loads the scan parameters from a BootSectorTable or VolumeTable row (with
// FindFatCopies first when its "firstFAT" is 0).
void LoadScanParamsFromRow(ScanContext& session, Page& page, ResultTable& table, std::size_t row);

// Builds the folder tree of every volume in the VolumeTable from the
// DirClusterTable, then empties the DirClusterTable and makes volume 1 the
// scan parameters.
void StoreDeepVolumes(ScanContext& session, Page& page);

// The FAT Deep scan: decoding, sweep, volume assignment and tree building.
// After Stop the scan finishes the results from what the sweep found.
void RunFatDeepScan(ScanContext& session, Page& page);

// Steps after the sweep: the root-only candidate, the volume assignment and
// the tree. Used by RunFatDeepScan; callable on its own with rows already in
// the tables.
void FinishFatDeepScan(ScanContext& session, Page& page);

}
