// The rate and time left of a long job, driven by made-up times.

#include "platform/progress_rate.h"

#include <gtest/gtest.h>

using namespace stelvoran;
using namespace std::chrono_literals;

namespace {

using Clock = ProgressRate::Clock;
const Clock::time_point kT0 {};

}

TEST(ProgressRate, SteadyWorkGivesRateAndTimeLeftOnceSettled)
{
    ProgressRate rate;
    rate.Start(kT0);
    // 10 MB/s of 500-byte units, 1 GB in all.
    const std::uint64_t total = 2'000'000;
    const std::uint64_t perSecond = 20'000;
    rate.Sample(0, total, 500, kT0);
    EXPECT_EQ(rate.Text(), "0:00 elapsed");
    rate.Sample(perSecond, total, 500, kT0 + 1s);
    // A rate, but no time left while the phase settles.
    ASSERT_TRUE(rate.BytesPerSecond());
    EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 10e6);
    EXPECT_FALSE(rate.Left());
    for (int s = 2; s <= 20; ++s)
        rate.Sample(perSecond * static_cast<std::uint64_t>(s), total, 500, kT0 + std::chrono::seconds(s));
    ASSERT_TRUE(rate.Left());
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(*rate.Left()).count(), 80.0);
    EXPECT_EQ(rate.Text(), "0:20 elapsed \xC2\xB7 1:20 left \xC2\xB7 10.0 MB/s");
}

TEST(ProgressRate, RateFollowsTheRecentWindowAndAStallSlowsIt)
{
    ProgressRate rate;
    rate.Start(kT0);
    std::uint64_t done = 0;
    // 30 s fast (1000 units/s), then 30 s slow (100 units/s).
    for (int s = 0; s <= 60; ++s) {
        rate.Sample(done, 1'000'000, 1, kT0 + std::chrono::seconds(s));
        done += s < 30 ? 1000 : 100;
    }
    ASSERT_TRUE(rate.UnitsPerSecond());
    EXPECT_NEAR(*rate.UnitsPerSecond(), 100.0, 1.0);
    // Nothing more arrives for 10 s: the rate over the window halves.
    rate.Tick(kT0 + 70s);
    EXPECT_LT(*rate.UnitsPerSecond(), 60.0);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(rate.Elapsed()).count(), 70);
}

TEST(ProgressRate, NewPhaseRestartsTheRateButNotElapsed)
{
    ProgressRate rate;
    rate.Start(kT0);
    for (int s = 0; s <= 10; ++s)
        rate.Sample(static_cast<std::uint64_t>(s) * 100, 1000, 512, kT0 + std::chrono::seconds(s));
    ASSERT_TRUE(rate.Left());
    // The folder tree after the sweep: rows, not bytes, from zero.
    rate.Sample(0, 50, 0, kT0 + 11s);
    EXPECT_FALSE(rate.UnitsPerSecond());
    EXPECT_FALSE(rate.Left());
    EXPECT_EQ(rate.Text(), "0:11 elapsed");
    rate.Sample(10, 50, 0, kT0 + 15s);
    ASSERT_TRUE(rate.Left());
    EXPECT_FALSE(rate.BytesPerSecond()); // rows have no byte rate
    EXPECT_EQ(rate.Text(), "0:15 elapsed \xC2\xB7 0:16 left");
}

TEST(ProgressRate, NothingMovingOrNoTotalGivesNoTimeLeft)
{
    ProgressRate rate;
    EXPECT_EQ(rate.Text(), "");
    // A first sample starts the job by itself.
    rate.Sample(5, 100, 1, kT0 + 1s);
    rate.Sample(5, 100, 1, kT0 + 9s);
    EXPECT_FALSE(rate.Left());
    ProgressRate unknown;
    unknown.Sample(0, 0, 1, kT0);
    unknown.Sample(0, 0, 1, kT0 + 9s);
    EXPECT_FALSE(unknown.Left());
    // Times that run backwards do not shorten elapsed time.
    rate.Sample(6, 100, 1, kT0);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(rate.Elapsed()).count(), 8);
}

TEST(ProgressRate, ClockAndRateTexts)
{
    struct Case {
        long long seconds;
        const char* text;
    } cases[] = { { 0, "0:00" }, { 5, "0:05" }, { 754, "12:34" }, { 3723, "1:02:03" }, { 360000, "100:00:00" } };
    for (const Case& c : cases)
        EXPECT_EQ(ClockText(std::chrono::seconds(c.seconds)), c.text);
    EXPECT_EQ(RateText(45.64e6), "45.6 MB/s");
    EXPECT_EQ(RateText(0), "0.0 MB/s");
}
