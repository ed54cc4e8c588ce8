#pragma once

// A progress bar as the engines see it: a 32-bit range, a step size and a
// position. Front ends observe it; the engines drive it only through
// SetProgressRange and StepProgress (progress.h).

#include <cstdint>
#include <functional>
#include <mutex>

namespace stelvoran {

struct ProgressState {
    std::int32_t low { 0 };
    std::int32_t high { 100 };
    std::int32_t step { 10 };
    std::int32_t position { 0 };
    // The work behind the bar in its own units (sectors, bytes, rows), for
    // the rate and the time left. `unitBytes` is the size of one unit in
    // bytes, 0 when the units are not bytes (rows, folders, files).
    std::uint64_t workDone { 0 };
    std::uint64_t workTotal { 0 };
    std::uint32_t unitBytes { 0 };
};

class ProgressBar {
public:
    using Listener = std::function<void(const ProgressState&)>;

    void SetRange(std::int32_t low, std::int32_t high);
    void SetStep(std::int32_t step);
    void SetPosition(std::int32_t position);
    // Advances the position by the step, stopping at the top of the range.
    void StepIt();
    // Sets the work behind the bar without moving it.
    void SetWork(std::uint64_t done, std::uint64_t total, std::uint32_t unitBytes);

    ProgressState State() const;

    // Highest percentage shown so far while the bar counts in percent.
    std::int32_t HighestStep() const;
    void SetHighestStep(std::int32_t value);

    // Called after every change, on the thread that made it.
    void SetListener(Listener listener);

private:
    void Notify(const ProgressState& state);

    mutable std::mutex m_mutex;
    ProgressState m_state;
    std::int32_t m_highestStep { 0 };
    Listener m_listener;
};

}
