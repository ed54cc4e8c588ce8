#pragma once

// The two helpers that drive every progress bar. Ranges that fit a signed
// 32-bit bar are counted in steps; wider ranges (sector counts of large disks)
// are shown in percent, and the percentage never moves backwards.

#include "platform/progress_bar.h"

#include <cstdint>

namespace stelvoran {

// Widths of this many units or more are shown in percent.
inline constexpr std::uint64_t kLargeProgressRange = 0x7FFFFFFF;

// Both also record the work behind the bar (done of high - low units);
// `unitBytes` is the size of a unit in bytes (a sector's for sweeps), 0 when
// the units are rows or files.
void SetProgressRange(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::int32_t step,
    std::uint32_t unitBytes = 0);
void StepProgress(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::uint64_t current);
// Puts the bar at `current` itself rather than one step on: for work that
// advances by amounts other than the step (a file's bytes written a chunk
// at a time). In percent for wide ranges, never moving backwards there.
void ShowProgressAt(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::uint64_t current);

}
