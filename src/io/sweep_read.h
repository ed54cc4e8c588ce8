#pragma once

// Reading a sweep's large blocks from a medium that may be failing: a block
// whose read fails is read again sector by sector, so one bad sector costs
// only itself and not the folders of the whole block. What stayed
// unreadable, and where a source that ended before the range's end ended,
// is kept for the scan's report.

#include "io/sector_reader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace stelvoran {

struct ReadDamage {
    std::uint64_t unreadableSectors { 0 };
    std::uint64_t firstUnreadable { 0 };          // meaningful when unreadableSectors > 0
    std::optional<std::uint64_t> endedAt;         // the source ended here, before `plannedEnd`
    std::uint64_t plannedEnd { 0 };               // where the scan meant to end

    bool Any() const { return unreadableSectors > 0 || endedAt.has_value(); }
    void Clear() { *this = ReadDamage {}; }
    // Counts `count` sectors from `first` that could not be read.
    void AddUnreadable(std::uint64_t first, std::uint64_t count);
    // The source ended at `sector` while the scan meant to read up to `end`.
    void NoteEnded(std::uint64_t sector, std::uint64_t end);
    // Adds what another reader of the same scan found.
    void Merge(const ReadDamage& other);
};

// Reads `buffer` (whole sectors) at `sector` in one read; when that fails,
// sector by sector, an unreadable sector reading as zeros and counted in
// `damage`. Returns the sectors that now hold the medium's bytes or the zeros
// of a bad sector: fewer than asked only where the source ended.
std::size_t ReadSweepBlock(DeviceHandle& device, std::uint64_t sector, std::span<std::uint8_t> buffer,
    ReadDamage& damage);

// The scan's own words for the damage: "" when there is none, else one line
// per kind ("N sectors could not be read ...", "The scan stopped at sector N
// of M ...").
std::string DescribeReadDamage(const ReadDamage& damage);

}
