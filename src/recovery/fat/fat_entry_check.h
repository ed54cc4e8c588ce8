#pragma once

// Whether 32 bytes of a FAT directory are a plausible short-name entry.
// Directories hold leftovers (deleted long-name slots whose attribute byte
// was cleared, stray data in a cluster that was reused) that decode as
// entries with absurd sizes or clusters; these checks keep them out of the
// results, as a careful reader of FAT does.

#include "formats/volume_params.h"
#include "io/byte_reader.h"

#include <cstdint>

namespace stelvoran {

class ScanContext;

inline constexpr std::uint8_t kVolumeLabelAttribute = 0x08;

// What the volume can hold: the highest cluster number and the bytes of its
// data area (clusters 2 to lastCluster). Both 0 when the parameters describe
// no data area.
struct FatVolumeLimits {
    std::uint64_t lastCluster { 0 };
    std::uint64_t dataBytes { 0 };
};

// The limits of the volume described by `params` on a device of
// `deviceSectors` sectors (in the same numbering as params.cluster0Start; 0
// when unknown): no cluster lies past the device's end, and none past the
// entries one FAT holds. The device, not the scan range, bounds the volume:
// a range the user narrowed does not cut the files found in it.
FatVolumeLimits FatLimitsFor(const VolumeParams& params, std::uint64_t deviceSectors);

// The same for the session's volume on its target device: the widest of the
// device's length (when known), the target's end and its range's end.
FatVolumeLimits FatLimitsFor(const ScanContext& session);

// True when a short-name entry (not a long-name slot) can be a file, folder
// or label of this volume: no attribute bits above 0x20, not label and
// folder at once, 8.3 name bytes allowed in a short name (a first byte 0xE5
// or 0x05 is allowed, trailing NUL padding is tolerated), a first cluster of
// 0 or 2 to lastCluster, and a size no larger than the data area.
bool IsPlausibleShortEntry(Bytes entry, bool fat32, const FatVolumeLimits& limits);

// True for the volume label: an entry of the root directory whose
// attribute byte is exactly the label bit.
bool IsVolumeLabelEntry(Bytes entry, bool inRoot);

}
