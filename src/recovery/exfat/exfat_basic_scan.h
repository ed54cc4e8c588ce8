#pragma once

// The Basic scan of an exFAT volume: decodes its boot region and walks its
// directory tree from the root through the entry sets, deleted folders
// included, adding every folder to the result tree.

namespace stelvoran {

class ScanContext;
class Page;

// False when no boot region describes the volume (nothing was scanned).
// Folders go into the tree with the parent they were found in; a folder
// reached a second time (a loop, or a deleted entry that names a live
// folder's cluster) is added once, live entries first.
bool RunExfatBasicScan(ScanContext& session, Page& page);

}
