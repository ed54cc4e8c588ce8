#pragma once

// The NTFS Deep scan: MFT file records found anywhere in the target's range,
// each numbered by its own header rather than by its place in an MFT.

namespace stelvoran {

class Session;
class Page;

// Sweeps the session's target range for 1024-byte file records, rebuilds
// the folder tree from them and sets the scan parameters that saving uses.
void RunNtfsDeepScan(Session& session, Page& page);

}
