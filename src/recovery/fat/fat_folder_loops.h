#pragma once

// Cutting loops out of the parent links of swept FAT folders. A damaged ".."
// entry can make a folder the child of its own descendant; followed as it
// stands, the whole loop (and all below it) is reached from nowhere.

namespace stelvoran {

class ScanContext;

// For each loop among the FolderTable's parent links, cuts only the link
// that the claimed parent's directory does not confirm (it holds no folder
// entry for the child's cluster): that folder becomes a top-level one when
// the root directory lists it, else a lost one under "QZR_Miscellaneous".
// Every other folder keeps its parent. When every link of a loop is
// confirmed, the link that closes the loop is cut. Reads each directory at
// most once per loop; a loop has at most as many links as there are rows.
void CutFolderLoops(ScanContext& session);

}
