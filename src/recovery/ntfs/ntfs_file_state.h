#pragma once

// The state of an NTFS file from its record and the volume's cluster bitmap
// ($Bitmap, record 6): a record no longer in use is a deleted file, and its
// data runs still name the clusters it had; when the bitmap marks any of them
// in use again, another file may have written over them.

#include "formats/ntfs/ntfs_runs.h"
#include "io/byte_reader.h"
#include "results/file_state.h"

#include <cstdint>
#include <vector>

namespace stelvoran {

class ScanContext;

// Record number of the cluster bitmap.
inline constexpr std::uint64_t kNtfsBitmapRecord = 6;

// The state of a deleted file whose data lies in `runs`: PossiblyOverwritten
// when `bitmap` marks a cluster of a non-sparse run in use (clusters past the
// bitmap's end count as unknown, not in use), DeletedIncomplete when the
// runs are not complete, else Deleted. An empty bitmap tells nothing: Deleted.
FileState DeletedRunsState(const std::vector<DataRun>& runs, bool runsComplete, Bytes bitmap);

// The state of the file whose base record `record` (fix-ups applied) lies at
// `sector`: Live when the record is in use; otherwise from its data runs and
// the volume's bitmap. Data kept in the record itself is Deleted
// (recoverable) as long as the record is there.
FileState NtfsRecordState(ScanContext& session, Bytes record, std::uint64_t sector);

// The cluster bitmap of the session's NTFS volume, read once per volume and
// kept in the result stores; empty when it cannot be read.
Bytes NtfsClusterBitmap(ScanContext& session);

}
