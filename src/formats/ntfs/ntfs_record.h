#pragma once

// One NTFS file record (an MFT entry): its header, the update-sequence
// fix-ups that restore the last two bytes of every sector, and where a
// record lies on the device through the MFT's run table.

#include "io/byte_reader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace stelvoran {

// The size the sweep and the listing read a record in when the volume gives
// no usable record size.
inline constexpr std::size_t kNtfsRecordBytes = 1024;
// The largest record size accepted (8 sectors): NTFS never uses more.
inline constexpr std::size_t kMaxNtfsRecordBytes = 4096;
// Every fix-up covers one 512-byte stride, whatever the device's sector size.
inline constexpr std::size_t kFixupStride = 512;
// Record number of the root directory.
inline constexpr std::uint32_t kNtfsRootRecordNumber = 5;

// Record flags (low byte of the flags word).
inline constexpr std::uint16_t kRecordInUse = 0x01;
inline constexpr std::uint16_t kRecordDirectory = 0x02;

// The header fields of a record that the scans use.
struct NtfsRecordHeader {
    std::uint16_t usaOffset { 0 };      // offset of the update sequence array
    std::uint16_t usaCount { 0 };       // its entries, the sequence number included
    std::uint16_t firstAttribute { 0 }; // offset of the first attribute
    std::uint16_t flags { 0 };
    std::uint32_t bytesInUse { 0 };
    std::uint64_t baseRecord { 0 };     // 0 for a base record, else the record it extends
};

// True when the record starts with "FILE".
bool HasFileSignature(Bytes record);

// The header, or nothing (with the reason in `error`) when the record lacks
// "FILE" or is shorter than a header.
std::optional<NtfsRecordHeader> ReadRecordHeader(Bytes record, std::string* error = nullptr);

struct FixupResult {
    bool applied { false };        // every sector end inside the record was restored
    bool sequenceMatched { true }; // each sector end held the sequence number before
    std::string error;             // what was wrong, at which offset
};

// Restores the last two bytes of every 512-byte stride of `record` from its
// update sequence array. Nothing is written when the array does not lie
// inside the record or names more strides than the record holds. A sector end
// that did not hold the sequence number (a torn write) is still restored, and
// reported: deleted records are often the only copy there is. Stops early
// when `cancel` is set.
FixupResult ApplyFixups(std::span<std::uint8_t> record, const std::atomic<bool>* cancel = nullptr);

// One extent of the MFT on the device: `lengthSectors` sectors from
// `startSector`; a sparse extent (no clusters on disk) has start 0.
struct MftRun {
    std::uint64_t startSector { 0 };
    std::uint64_t lengthSectors { 0 };
    bool sparse { false };
};
using MftRunTable = std::vector<MftRun>;

// The run table holds at most this many runs (its count is a 16-bit number).
inline constexpr std::size_t kMaxMftRuns = 65535;

// The device sector of MFT sector `mftSectorIndex` (counted from the MFT's
// first sector across all runs), or nothing when no run covers it or it lies
// in a sparse run.
std::optional<std::uint64_t> MftSectorToDevice(const MftRunTable& runs, std::uint64_t mftSectorIndex);

// The first sector of record `recordNumber` for records of `recordSectors`
// sectors, or nothing when the run table does not cover it.
std::optional<std::uint64_t> RecordSector(const MftRunTable& runs, std::uint64_t recordNumber,
    std::uint32_t recordSectors = kNtfsRecordBytes / kFixupStride);

// Total sectors of the run table.
std::uint64_t MftRunSectors(const MftRunTable& runs);

}
