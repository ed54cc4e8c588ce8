#pragma once

// Reading an exFAT volume for a scan: decoding its boot region into the
// context's parameters, and reading its directories.

#include "formats/exfat/exfat_volume.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace stelvoran {

class ScanContext;

// Decodes the boot region at the target's start sector into the session's
// decoded parameters: the main region when its fields and checksum hold,
// else the backup region, else a main region whose fields hold despite its
// checksum. False when no copy describes a volume.
bool DecodeExfatVolume(ScanContext& session);

// Reads the bytes of a directory: the root (a FAT chain from the root
// cluster) when `extent` is empty, else the extent, up to 256 MiB. Clusters
// that cannot be read arrive as zeros.
std::vector<std::uint8_t> ReadExfatDirectory(ScanContext& session, const std::optional<ExfatExtent>& extent);

}
