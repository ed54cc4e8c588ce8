#pragma once

// A file whose attributes do not fit in one record keeps an attribute list
// in its base record and the rest of its attributes in extension records.
// This reads the list and gathers, from the base record and the extension
// records it names, what the scans, the lists and saving need: every file
// name (hard links included) and the unnamed data attribute with all its
// pieces, in VCN order.
//
// Extension records are fetched through a callback, so the decoder knows
// nothing of devices. Each is read at most once, only when it points back at
// the base record, and never more than kMaxExtensionRecords of them.

#include "formats/ntfs/ntfs_attributes.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "formats/ntfs/ntfs_runs.h"
#include "io/byte_reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stelvoran {

// Attribute lists are read up to kMaxAttributeListBytes through at most
// kMaxAttributeListRuns runs (ntfs_mft_runs.h). At most this many extension records are read for one file.
inline constexpr std::size_t kMaxExtensionRecords = 4096;

// One entry of an attribute list.
struct AttributeListEntry {
    std::uint32_t type { 0 };
    std::uint8_t nameLength { 0 };
    std::uint64_t lowestVcn { 0 };
    std::uint64_t record { 0 }; // the record holding the attribute (48-bit number)
};

// The entries of a list, in list order. Ends at an entry shorter than its
// header, at a type of 0 or 0xFFFFFFFF, or at the end of the bytes.
std::vector<AttributeListEntry> ParseAttributeList(Bytes list);

// What a file record and its extension records say together.
struct NtfsFileView {
    bool hasAttributeList { false };
    // Every resident file name, base record first, then the extension
    // records in list order.
    std::vector<NtfsFileName> names;
    // The unnamed data attribute's first piece (lowest VCN 0): sizes and
    // flags. Nothing when the file has no unnamed data attribute.
    std::optional<NtfsAttribute> data;
    std::vector<std::uint8_t> residentData; // the value of a resident data attribute
    // The runs of all pieces, in VCN order. `runsComplete` is false when a
    // piece is missing, a record could not be read, or a run list was damaged.
    std::vector<DataRun> runs;
    bool runsComplete { true };
    std::string error; // the first thing that went wrong, for the save report
};

// How the gathering reaches beyond the base record: `readRecord` fills
// `record` (already sized) with the raw bytes of record `number`, and
// `readCluster` fills `bytes` (already sized) with one volume cluster. Either
// returns false when it cannot.
struct NtfsRecordFetch {
    std::function<bool(std::uint64_t number, std::vector<std::uint8_t>& record)> readRecord;
    std::function<bool(std::uint64_t cluster, std::vector<std::uint8_t>& bytes)> readCluster;
    std::size_t clusterBytes { 0 };
};

// The record number a record gives itself: the header field at 44 in records
// of NTFS 3.1 (update sequence array at 48 or later). Nothing for older ones.
std::optional<std::uint64_t> OwnRecordNumber(Bytes record);

// True when `record` (fix-ups applied) is an extension record of base record
// `baseNumber`, numbered `number` when it tells its own number.
bool IsExtensionOf(Bytes record, std::uint64_t number, std::uint64_t baseNumber);

// Gathers the names and data of the file whose base record is `base` (fix-ups
// applied). `baseNumber` is the record's number when the caller knows it;
// otherwise the record's own number field, or the list's entry for the
// standard information (which always lies in the base record), tells it.
// `decodeNames` decodes the names (cleaned as the lists show them).
NtfsFileView GatherNtfsFile(Bytes base, std::optional<std::uint64_t> baseNumber, const NtfsRecordFetch& fetch,
    bool decodeNames);

// The links of a file: one name per parent folder and name, the DOS alias of
// a long name left out (it is the same link). A folder that holds only a DOS
// name keeps it. Order: as the names come.
std::vector<NtfsFileName> DistinctLinks(const std::vector<NtfsFileName>& names);

}
