#pragma once

// Filling the scan target from what the user selected: a logical drive, a
// partition of a disk, or a whole disk. A logical drive is scanned through the
// physical disk that holds it.

#include <string>

namespace stelvoran {

class Session;

// The whole-disk selection starts at this sector, past the usual track of a
// partitioned disk.
inline constexpr unsigned kWholeDiskStartSector = 63;

bool SelectDriveTarget(Session& session, char letter, std::string* error);
bool SelectPartitionTarget(Session& session, int disk, int partition, std::string* error);
bool SelectDiskTarget(Session& session, int disk, std::string* error);

// Completes the target for a Basic or Deep scan: start and end from the
// selected range, the end clamped to the disk, endByte and the mode name.
void PrepareScanRange(Session& session, const std::string& modeName);

}
