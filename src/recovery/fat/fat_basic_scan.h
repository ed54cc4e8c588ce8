#pragma once

// The phases of the FAT Basic scan, over the session's scan parameters and
// target.

#include <cstdint>

namespace stelvoran {

class ScanContext;
class Page;

// Phase 1 (fat_folder_sweep.cpp): sweeps the data area from cluster 2 to the
// target's end sector, passing over live files' clusters, up to 512 sectors per
// read on two threads, and writes a FolderTable row, in cluster order, for
// every cluster that starts with a "." entry naming that cluster and a ".."
// entry. Stops between reads when the page asks; the rows found so far stay.
void SweepDirectoryClusters(ScanContext& session, Page& page);

// Phase 2: gives every row whose parent was not found the parent
// "QZR_Miscellaneous", leaves the table sorted by parent, and empties the
// result tree (unless `resetTree` is false: a Deep scan's later volumes add
// to the tree of the earlier ones).
void LinkFolderRows(ScanContext& session, Page& page, bool resetTree = true);

// Phases 3 and 4: names the top-level folders from the root directory and
// builds the result tree breadth-first; rows no expansion reached go under
// "QZR_Miscellaneous". False only when a FAT16 root-directory sector cannot be
// read (the tree is then not built). `deep`: every folder node carries the
// "Cluster0Start" of its row (the Deep scan's volume).
bool BuildFolderTree(ScanContext& session, Page& page, bool deep = false);

}
