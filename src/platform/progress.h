#pragma once

// The two helpers that drive every progress bar. Ranges that fit a signed
// 32-bit bar are counted in steps; wider ranges (sector counts of large disks)
// are shown in percent, and the percentage never moves backwards.

#include "platform/progress_bar.h"

#include <cstdint>

namespace stelvoran {

// Widths of this many units or more are shown in percent.
inline constexpr std::uint64_t kLargeProgressRange = 0x7FFFFFFF;

void SetProgressRange(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::int32_t step);
void StepProgress(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::uint64_t current);

}
