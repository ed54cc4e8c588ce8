#pragma once

// Where the master file table itself lies: the data runs of record 0's
// unnamed data attribute, followed through record 0's attribute list into
// the extension records that hold the rest of a fragmented MFT.

#include "formats/ntfs/ntfs_record.h"
#include "formats/volume_params.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace stelvoran {

class SectorReader;

// A non-resident attribute list of record 0 is read through at most this many
// runs and this many bytes: real lists are a few KiB.
inline constexpr std::size_t kMaxAttributeListRuns = 300;
inline constexpr std::size_t kMaxAttributeListBytes = 256 * 1024;
// At most this many extension records are followed for the MFT's data.
inline constexpr std::size_t kMaxMftExtensionRecords = 4096;
// Sectors per cluster above this are refused (2 MiB clusters, the largest NTFS
// allows), so cluster × sectors per cluster stays far inside 64 bits.
inline constexpr std::uint32_t kMaxNtfsSectorsPerCluster = 4096;

struct MftLayout {
    MftRunTable runs;             // empty when the MFT could not be found
    std::uint32_t recordSectors { 2 }; // sectors per file record
    std::string error;            // why the table is empty or ends early
    bool fromMirror { false };    // record 0 came from the MFT mirror
};

// Sectors per record from the volume's parameters: 2, 4, 6 or 8; 2 (1024-byte
// records) when the parameters give nothing usable.
std::uint32_t UsableRecordSectors(const VolumeParams& params);

// Reads record 0 at the volume's MFT sector (or, when that is unusable, the
// copy in the MFT mirror), decodes its data runs and follows its attribute
// list. Runs are absolute device sectors.
MftLayout LoadMftRuns(const SectorReader& reader, std::string_view devicePath, const VolumeParams& params);

// Decodes the data runs of the unnamed data attribute with lowest VCN
// `lowestVcn` in `record` (fix-ups applied) into device sectors, appending to
// `runs`. Returns the clusters added; 0 with `error` set when there is none.
std::uint64_t AppendMftDataRuns(Bytes record, std::uint64_t lowestVcn, const VolumeParams& params,
    MftRunTable& runs, std::string& error);

}
