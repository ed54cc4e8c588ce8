#pragma once

// Whether a destination folder lies on the scanned source: the source's own
// file, or below the mount point of a volume that the source holds. Writing
// there could overwrite what is being recovered, so both front ends refuse it.

#include <string>
#include <vector>

namespace stelvoran {

class ScanContext;

// The message that refuses such a destination.
inline constexpr const char* kSameDriveText =
    "Please select only different drive to save the recovered data. Saving data in same drive/volume (from which "
    "you are trying to recover data) may cause overwriting and your data may be lost forever.";

// The source's file and the mount points of the volumes kept in that file.
std::vector<std::string> SourceLocations(const ScanContext& session);

// True when `folder` (which need not exist yet) is one of `locations` or lies
// below one. The root file system counts only as the location itself.
bool DestinationOnSource(const std::string& folder, const std::vector<std::string>& locations);

}
