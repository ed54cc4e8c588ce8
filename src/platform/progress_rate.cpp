#include "platform/progress_rate.h"

#include <cstdio>

namespace stelvoran {

namespace {

// The middle dot between the parts of a progress text.
constexpr const char* kSeparator = " \xC2\xB7 ";

}

void ProgressRate::Start(Clock::time_point now)
{
    *this = ProgressRate {};
    m_started = true;
    m_start = now;
    m_now = now;
    m_phaseStart = now;
}

void ProgressRate::Sample(std::uint64_t done, std::uint64_t total, std::uint32_t unitBytes, Clock::time_point now)
{
    if (!m_started)
        Start(now);
    Tick(now);
    if (done < m_done || total != m_total || unitBytes != m_unitBytes) {
        m_points.clear();
        m_phaseStart = m_now;
    }
    m_done = done;
    m_total = total;
    m_unitBytes = unitBytes;
    m_points.push_back({ m_now, done });
    // Keep one point at or before the window's start, so the average spans
    // the whole window once the job has run that long.
    while (m_points.size() > 2 && m_points[1].at <= m_now - kWindow)
        m_points.pop_front();
}

void ProgressRate::Tick(Clock::time_point now)
{
    // Times never run backwards, whatever the caller passes.
    if (now > m_now)
        m_now = now;
}

ProgressRate::Clock::duration ProgressRate::Elapsed() const
{
    return m_started ? m_now - m_start : Clock::duration::zero();
}

std::optional<double> ProgressRate::UnitsPerSecond() const
{
    if (m_points.empty())
        return std::nullopt;
    // Up to now, not to the last sample: a job that stopped moving slows.
    const Clock::duration span = m_now - m_points.front().at;
    if (span < kMinSpan)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<double>(m_points.back().done - m_points.front().done) / seconds;
}

std::optional<double> ProgressRate::BytesPerSecond() const
{
    auto units = UnitsPerSecond();
    if (!units || m_unitBytes == 0)
        return std::nullopt;
    return *units * m_unitBytes;
}

std::optional<ProgressRate::Clock::duration> ProgressRate::Left() const
{
    auto rate = UnitsPerSecond();
    if (!rate || *rate <= 0 || m_total == 0 || m_now - m_phaseStart < kSettle)
        return std::nullopt;
    const std::uint64_t rest = m_done < m_total ? m_total - m_done : 0;
    const double seconds = static_cast<double>(rest) / *rate;
    // Beyond this a figure means nothing to a reader (and would overflow).
    constexpr double kLongest = 100.0 * 3600;
    if (seconds > kLongest)
        return std::nullopt;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string ProgressRate::Text() const
{
    if (!m_started)
        return {};
    std::string text = ClockText(std::chrono::duration_cast<std::chrono::seconds>(Elapsed())) + " elapsed";
    if (auto left = Left()) {
        // Rounded up: "0:00 left" only at the very end.
        auto seconds = std::chrono::ceil<std::chrono::seconds>(*left);
        text += kSeparator + ClockText(seconds) + " left";
    }
    if (auto bytes = BytesPerSecond())
        text += kSeparator + RateText(*bytes);
    return text;
}

std::string ClockText(std::chrono::seconds duration)
{
    long long total = duration.count() < 0 ? 0 : static_cast<long long>(duration.count());
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    return text;
}

std::string RateText(double bytesPerSecond)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond < 0 ? 0.0 : bytesPerSecond / 1e6);
    return text;
}

}
