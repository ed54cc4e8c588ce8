#pragma once

// The drive branch of the tree's selection handler: selecting a group, a
// disk, a logical drive, a partition or a recognised entry fills the page's
// properties list, its range fields and file-system choice, and sets the
// selection kind of the scan target.

#include "results/tree_model.h"

#include <cstdint>
#include <string>

namespace stelvoran {

class ScanContext;

void SelectDriveItem(ScanContext& session, TreeHandle item);
// A "Recognised" entry under a logical drive (Deep page).
void SelectRecognisedItem(ScanContext& session, TreeHandle item);

// The disk number and partition index of a partition item; false when the
// item is not a recorded partition.
bool FindPartitionOfItem(const ScanContext& session, TreeHandle item, int& disk, int& partitionIndex);

// "Log|\\.\X:|": the key of a drive's rows in the recognised-partition table.
std::string RecognisedKey(const std::string& drivePath);

// The sector count of a drive from the logical-drive list: the first entry
// that contains "X:" gives the number after its last "|". Empty when none.
bool DriveSectorsFromList(const ScanContext& session, const std::string& volume, std::uint64_t& sectors);

}
