#pragma once

// The NTFS Basic scan: reads the master file table of an NTFS volume record
// by record, live and deleted records alike, records every file as a pointer
// to its record and rebuilds the folder tree from the parent references in
// the records' file-name attributes.

#include "formats/ntfs/ntfs_record.h"

#include <cstdint>

namespace stelvoran {

class ScanContext;
class Page;
class FoundCounter;
struct ResultStores;

// Decodes the volume's boot sector into the scan parameters, finds the MFT,
// sweeps it and places every folder in the result tree. Reports through the
// page and stops between records when the page asks; the folders found until
// then are still placed. Shows the nothing-found window when the tree ends
// empty.
void RunNtfsBasicScan(ScanContext& session, Page& page);

// Reads every record of the MFT in run order (record n is the n-th record of
// `recordSectors` sectors across the runs), adds a MftRecordTable row per
// named file record and places every named directory record: under its parent
// when the parent is in the tree already, else as a FolderTable row. Returns
// the number of records read.
std::uint64_t SweepMftRecords(ScanContext& session, Page& page, const MftRunTable& runs, std::uint32_t recordSectors);

// Links the FolderTable rows the sweep could not place and adds them to the
// tree breadth-first below the folders already placed; rows whose parent is
// nowhere go under "QZR_Miscellaneous". On the Deep page (`deepPage`) the
// status texts and the reset of the progress bar are left out.
void PlaceRemainingFolders(ScanContext& session, Page& page, bool deepPage = false);

// Files whose folder record is lost (deleted and overwritten, reformatted
// over, or outside the range) would be listed under no folder at all: each
// such parent number becomes an unnamed folder row, which placement puts
// under "QZR_Miscellaneous" as a "DIR_" folder, so the files can be listed
// and saved.
void AddLostParentFolders(ResultStores& stores);

// Shows the folders and files an NTFS sweep has found so far: the directory
// records placed in the tree or waiting for their parent, and the file rows.
void ShowNtfsFound(FoundCounter& counter, const ResultStores& stores);

// Adds the "QZR_Miscellaneous" folder below the tree's root (its parent the
// root record): it holds the folders whose parent is nowhere.
void AddNtfsMiscellaneous(ResultStores& stores);

}
