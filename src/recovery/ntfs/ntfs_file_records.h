#pragma once

// A file record read together with its extension records, through the
// session's device and the places the scan learnt: what the sweeps, the
// file list and saving use for files whose attributes spill over.

#include "formats/ntfs/ntfs_attribute_list.h"
#include "formats/volume_params.h"

#include <cstdint>
#include <optional>

namespace stelvoran {

class ScanContext;

// True when the record (fix-ups applied) has an attribute list.
bool HasAttributeList(Bytes record);
bool HasAttributeList(const AttributeWalk& walk);

// True when the record (fix-ups applied) has more than one resident file
// name that is not the DOS alias of another: a file with hard links.
bool HasSeveralLinks(Bytes record);
// The same over a walk of `record` already made.
bool HasSeveralLinks(Bytes record, const AttributeWalk& walk);

// The scan's parameters for the file record at `sector`: a Deep search's
// volume that holds it gives its own start (cluster0Start), cluster size and
// record size; elsewhere, and on a Basic search, the scan's own.
VolumeParams NtfsParamsAt(const ScanContext& session, std::uint64_t sector);

// Gathers the file whose base record `record` (fix-ups applied) lies at
// `sector`, reading its extension records from the session's device. A Basic
// search's listing or save after a log was loaded finds the MFT again from
// the scan parameters.
NtfsFileView ReadNtfsFile(ScanContext& session, Bytes record, std::uint64_t sector,
    std::optional<std::uint64_t> number, bool decodeNames);

}
