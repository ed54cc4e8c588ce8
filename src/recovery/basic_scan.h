#pragma once

// The Basic Search scan: the worker body that the Basic page starts after
// the scan target has been filled.

namespace stelvoran {

class ScanContext;
class Page;

// Runs the whole Basic scan of the session's target and reports through the
// page. FAT16 and FAT32: decodes the boot sector (inferring the parameters
// when it does not check out), sweeps the data area for directory clusters,
// links them into a folder tree and names the top-level folders from the root
// directory. NTFS: runs the NTFS Basic scan. The result tree ends with at
// least its "Root" item; when it holds no folder the page shows its
// nothing-found window.
void RunBasicScan(ScanContext& session, Page& page);

// Tells the page what the scan could not read (session.readDamage): how
// many sectors stayed unreadable, and where a medium that ended early
// ended. Nothing when every sector was read.
void ReportReadDamage(const ScanContext& session, Page& page);

}
