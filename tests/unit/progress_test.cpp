// Progress bars: counted steps for ranges that fit, percentages that never
// move back for ranges that do not.

#include "platform/progress.h"

#include <gtest/gtest.h>

using namespace stelvoran;

TEST(Progress, StepsFillASmallRange)
{
    ProgressBar bar;
    SetProgressRange(bar, 0, 1000, 512);
    EXPECT_EQ(bar.State().high, 1000);
    EXPECT_EQ(bar.State().position, 0);
    StepProgress(bar, 0, 1000, 0);
    StepProgress(bar, 0, 1000, 512);
    EXPECT_EQ(bar.State().position, 1000);
}

TEST(Progress, StepLargerThanTheRangeShowsFullAtOnce)
{
    ProgressBar bar;
    SetProgressRange(bar, 0, 100, 512);
    EXPECT_EQ(bar.State().position, 100);
}

TEST(Progress, LargeRangesCountInPercentThatNeverMovesBack)
{
    ProgressBar bar;
    const std::uint64_t high = 3'000'000'000ull;
    SetProgressRange(bar, 0, high, 512);
    EXPECT_EQ(bar.State().high, 100);
    StepProgress(bar, 0, high, 1'500'000'000ull);
    EXPECT_EQ(bar.State().position, 50);
    StepProgress(bar, 0, high, 1'000ull);
    EXPECT_EQ(bar.State().position, 50);
    // A new run starts from nothing again.
    SetProgressRange(bar, 0, high, 512);
    StepProgress(bar, 0, high, 300'000'000ull);
    EXPECT_EQ(bar.State().position, 10);
}

TEST(Progress, BoundaryBetweenStepsAndPercent)
{
    ProgressBar counted, percent;
    SetProgressRange(counted, 10, 10 + 2'147'483'646ull, 1);
    SetProgressRange(percent, 10, 10 + 2'147'483'647ull, 1);
    EXPECT_EQ(counted.State().high, 2'147'483'646);
    EXPECT_EQ(percent.State().high, 100);
}

// The work behind a bar follows the engine's own units, whether the bar
// counts steps or percent, so a front end can tell the rate.
TEST(Progress, BarsCarryTheWorkInTheEnginesUnits)
{
    for (std::uint64_t high : { 1000ull, 3'000'000'000ull }) {
        SCOPED_TRACE(high);
        ProgressBar bar;
        SetProgressRange(bar, 200, 200 + high, 8, 512);
        EXPECT_EQ(bar.State().workDone, 0u);
        EXPECT_EQ(bar.State().workTotal, high);
        EXPECT_EQ(bar.State().unitBytes, 512u);
        StepProgress(bar, 200, 200 + high, 200 + high / 2);
        EXPECT_EQ(bar.State().workDone, high / 2);
        StepProgress(bar, 200, 200 + high, 200 + high * 2);
        EXPECT_EQ(bar.State().workDone, high);
    }
}
