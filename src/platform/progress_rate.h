#pragma once

// The rate of a long job and the time it has left, from samples of the work
// done: elapsed time since the job started, the rate as an average over the
// last few seconds (so a pause or a slow stretch shows soon, and one fast
// block does not), and the time left at that rate. Nothing here reads a
// clock: the caller passes the time of each sample, so tests drive it with
// made-up times.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace stelvoran {

class ProgressRate {
public:
    using Clock = std::chrono::steady_clock;

    // The rate is averaged over this much of the most recent work.
    static constexpr Clock::duration kWindow = std::chrono::seconds(10);
    // No time left is given until a phase has run this long: the first
    // seconds of a scan (caches, seeks) say little about the rest.
    static constexpr Clock::duration kSettle = std::chrono::seconds(3);
    // A rate needs samples at least this far apart.
    static constexpr Clock::duration kMinSpan = std::chrono::seconds(1);

    // Starts a job at `now`: elapsed time counts from here.
    void Start(Clock::time_point now);
    bool Started() const { return m_started; }

    // `done` of `total` units at `now`; `unitBytes` is a unit's size in
    // bytes, 0 when the units are not bytes. Work that goes backwards or a
    // new total starts a new phase (a scan's sweep, then its folder tree):
    // the rate starts again, elapsed time does not. A first sample starts
    // the job when Start was not called.
    void Sample(std::uint64_t done, std::uint64_t total, std::uint32_t unitBytes, Clock::time_point now);
    // Moves the time on without new work (a stalled read still ages).
    void Tick(Clock::time_point now);

    Clock::duration Elapsed() const;
    // Units per second over the window; none until the samples span kMinSpan.
    std::optional<double> UnitsPerSecond() const;
    // Bytes per second; none when the units are not bytes.
    std::optional<double> BytesPerSecond() const;
    // Time left at the current rate; none while the phase settles, when
    // nothing moved in the window, or when the total is not known.
    std::optional<Clock::duration> Left() const;

    // "12:34 elapsed · 1:02:03 left · 45.6 MB/s", leaving out what is not
    // known yet; "" before the first sample.
    std::string Text() const;

private:
    struct Point {
        Clock::time_point at;
        std::uint64_t done;
    };

    bool m_started { false };
    Clock::time_point m_start {};
    Clock::time_point m_now {};
    Clock::time_point m_phaseStart {};
    std::uint64_t m_done { 0 };
    std::uint64_t m_total { 0 };
    std::uint32_t m_unitBytes { 0 };
    std::deque<Point> m_points;
};

// A duration as a clock reads: "0:05", "12:34", "1:02:03".
std::string ClockText(std::chrono::seconds duration);
// Bytes per second in megabytes (10^6 bytes): "45.6 MB/s".
std::string RateText(double bytesPerSecond);

}
