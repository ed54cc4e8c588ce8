#pragma once

// The FAT of a FAT12 volume: 12-bit entries packed two to three bytes, so an
// entry may straddle a sector boundary. The whole table is small (at most
// 4,086 entries), so it is read into memory once and walked there.

#include "formats/volume_params.h"
#include "io/byte_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace stelvoran {

class DeviceHandle;

// FAT12 volumes have fewer than 4,085 clusters; with the two reserved
// entries the table holds at most this many entries.
inline constexpr std::uint32_t kFat12MaxEntries = 4085 + 2;
// 4,087 entries of 1.5 bytes fit in 12 sectors; a table field that claims
// more is read only this far.
inline constexpr std::uint32_t kFat12MaxTableSectors = 12;

// The entry of `cluster` in a FAT12 table: even clusters take the low 12 bits
// of the two bytes at cluster × 1.5, odd clusters the high 12 bits. Empty
// when the entry lies outside `table`.
std::optional<std::uint32_t> Fat12Entry(Bytes table, std::uint32_t cluster);

// The chain from `firstCluster` through `table`, beginning with firstCluster.
// It ends at an entry outside 2..0xFF6 (free, bad and end marks), outside the
// table, after `maxLength` clusters, or before a cluster repeats.
std::vector<std::uint32_t> FollowFat12Chain(Bytes table, std::uint32_t firstCluster, std::uint64_t maxLength);

// Reads the table that starts at `fatStart` (at most kFat12MaxTableSectors of
// `sectorsPerFat`). Empty when it cannot be read.
std::vector<std::uint8_t> ReadFat12Table(DeviceHandle& device, std::uint64_t fatStart, std::uint32_t sectorsPerFat);

}
