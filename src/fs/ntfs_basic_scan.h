#pragma once

// The NTFS Basic scan: reads the master file table of an NTFS volume record
// by record, live and deleted records alike, records every file as a pointer
// to its record and rebuilds the folder tree from the parent references in
// the records' file-name attributes.

namespace stelvoran {

class Session;
class Page;

// Decodes the volume's boot sector and MFT location, sweeps the MFT and
// places every folder in the result tree. Reports through the page; stops
// between records when the page asks.
void RunNtfsBasicScan(Session& session, Page& page);

}
