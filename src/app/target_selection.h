#pragma once

// Filling the scan target from what the user selected in the page's drive
// tree when Next is pressed: a partition, a whole disk, a logical drive
// (scanned through the physical disk that holds it) or, on the Deep page, a
// recognised entry inside a drive.
//
// The command line names its target by number or letter; the Select*Target
// functions list the devices once, select the matching item and fill the
// target as the Basic page does. PrepareScanRange completes it.

#include <string>

namespace stelvoran {

class Session;
class Page;

// The whole-disk selection of the Basic page starts at this sector, past the
// usual first track of a partitioned disk.
inline constexpr unsigned kWholeDiskStartSector = 63;

// The page's Next: checks the selection and fills the target by the page's
// rules (Basic, Deep or carving, from the session's page kind). Shows the
// page's message and returns false when the scan may not start.
bool FillScanTarget(Session& session, Page& page);

// Lists the devices (and, on the Basic and Deep pages, runs the automatic
// search of disks without partitions) unless the drive tree is listed.
void EnsureDriveTree(Session& session, Page& page);

bool SelectDriveTarget(Session& session, char letter, std::string* error);
bool SelectPartitionTarget(Session& session, int disk, int partition, std::string* error);
bool SelectDiskTarget(Session& session, int disk, std::string* error);

// Completes the target for a Basic or Deep scan from its range: start and
// end, the end lowered to the disk's size, endByte and the mode name.
void PrepareScanRange(Session& session, const std::string& modeName);

}
