/*
 * Maps a unit range onto a bar, with one bar unit per work unit, or in percent once the width
 * reaches kLargeProgressRange. The work in units is recorded alongside for the rate display.
 * SetProgressRange must come first: it resets HighestStep, which the other two use to keep a
 * percentage from moving back.
 */
#include "platform/progress.h"

#include <algorithm>

namespace stelvoran {

namespace {

bool IsLargeRange(std::uint64_t low, std::uint64_t high)
{
    return high - low >= kLargeProgressRange;
}

}

void SetProgressRange(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::int32_t step,
    std::uint32_t unitBytes)
{
    bar.SetHighestStep(0);
    bar.SetWork(0, high > low ? high - low : 0, unitBytes);
    bar.SetPosition(0);
    std::uint64_t width = high - low;
    bool large = IsLargeRange(low, high);
    if (large) {
        bar.SetRange(0, 100);
        bar.SetStep(1);
    } else {
        bar.SetRange(0, static_cast<std::int32_t>(width));
        bar.SetStep(step);
    }
    bar.SetPosition(0);
    // A step larger than the whole run shows the bar full at once.
    auto wideStep = static_cast<std::int64_t>(step);
    if (!large && wideStep > 0
        && (static_cast<std::uint64_t>(wideStep) > high || static_cast<std::uint64_t>(wideStep) > width)) {
        bar.SetPosition(static_cast<std::int32_t>(static_cast<std::uint32_t>(high)));
    }
}

void StepProgress(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::uint64_t current)
{
    const ProgressState before = bar.State();
    const std::uint64_t width = high > low ? high - low : 0;
    if (current >= low)
        bar.SetWork(std::min(current - low, width), width, before.unitBytes);
    // Narrow ranges just step, while the recorded work uses the real current, so the work stays
    // right even if the bar's steps drift from it.
    if (!IsLargeRange(low, high)) {
        bar.StepIt();
        return;
    }
    std::uint32_t percentage = 0;
    // With low 0, high 4,000,000,000 and current 1,000,000,000 this gives 25. The guard keeps a
    // current below low from wrapping.
    if (high != 0 && high > low && current >= low)
        percentage = static_cast<std::uint32_t>((current - low) * 100 / (high - low));
    if (static_cast<std::int64_t>(percentage) > bar.HighestStep()) {
        bar.SetPosition(static_cast<std::int32_t>(percentage));
        bar.SetHighestStep(static_cast<std::int32_t>(percentage));
    }
}

void ShowProgressAt(ProgressBar& bar, std::uint64_t low, std::uint64_t high, std::uint64_t current)
{
    const ProgressState before = bar.State();
    const std::uint64_t width = high > low ? high - low : 0;
    const std::uint64_t done = current >= low ? std::min(current - low, width) : 0;
    bar.SetWork(done, width, before.unitBytes);
    if (!IsLargeRange(low, high)) {
        bar.SetPosition(static_cast<std::int32_t>(done));
        return;
    }
    // Only reached for large ranges, so width is at least kLargeProgressRange and never zero.
    const auto percentage = static_cast<std::int32_t>(done * 100 / width);
    if (percentage > bar.HighestStep()) {
        bar.SetPosition(percentage);
        bar.SetHighestStep(percentage);
    }
}

}
