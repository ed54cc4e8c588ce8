#pragma once

// Whether a sector opens a FAT subdirectory: every subdirectory's first
// cluster begins with its "." entry and then its ".." entry.

#include "io/byte_reader.h"

#include <cstdint>
#include <optional>

namespace stelvoran {

// The cluster a sweep expects the "." entry to name, and whether the entry's
// high word (offset 20) counts, as it does on FAT32 only.
struct DotClusterCheck {
    std::uint64_t cluster { 0 };
    bool fat32 { false };
};

// True when the sector starts with a "." entry (". " at 0) and a ".." entry
// (".. " at 32); with `check`, the "." entry must also name check->cluster.
bool IsDirectoryStart(Bytes sector, std::optional<DotClusterCheck> check = std::nullopt);

}
