#pragma once

// The Deep Search scan: the worker body that the Deep page starts after the
// scan target has been filled. It reads every sector of the target's range
// instead of trusting one boot sector.

namespace stelvoran {

class ScanContext;
class Page;

// Runs the whole Deep scan of the session's target and reports through the
// page. "FAT12", "FAT16" and "FAT32": sweeps the range for FAT boot sectors and
// directory starts, works out the volumes they belong to and builds each
// volume's folder tree. "NTFS": runs the NTFS Deep scan (ntfs_deep_scan.h).
// Stop (page.StopRequested()) ends the sweep between blocks; the scan then
// finishes the results from what the sweep collected.
void RunDeepScan(ScanContext& session, Page& page);

}
