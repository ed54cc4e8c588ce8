/*
 * Keeps one bar's state under a mutex. Each setter changes the state, copies it while locked, then
 * passes the copy to the listener outside the lock, so a listener may read the bar again without
 * deadlock. HighestStep lives apart from the state and notifies nobody.
 */
#include "platform/progress_bar.h"

#include <algorithm>

namespace stelvoran {

void ProgressBar::SetRange(std::int32_t low, std::int32_t high)
{
    ProgressState copy;
    {
        std::lock_guard lock(m_mutex);
        m_state.low = low;
        m_state.high = high;
        // Keeps the position within the new range, whichever way round low and high are given: a
        // range of 0..50 pulls a position of 80 back to 50.
        m_state.position = std::clamp(m_state.position, std::min(low, high), std::max(low, high));
        copy = m_state;
    }
    Notify(copy);
}

void ProgressBar::SetStep(std::int32_t step)
{
    ProgressState copy;
    {
        std::lock_guard lock(m_mutex);
        m_state.step = step;
        copy = m_state;
    }
    Notify(copy);
}

void ProgressBar::SetPosition(std::int32_t position)
{
    ProgressState copy;
    {
        std::lock_guard lock(m_mutex);
        // Unlike StepIt, this does not clamp: a position outside the range is stored as given.
        m_state.position = position;
        copy = m_state;
    }
    Notify(copy);
}

void ProgressBar::StepIt()
{
    ProgressState copy;
    {
        std::lock_guard lock(m_mutex);
        std::int64_t next = static_cast<std::int64_t>(m_state.position) + m_state.step;
        // A full bar stays full rather than wrapping, as a progress control does.
        next = std::clamp<std::int64_t>(next, m_state.low, m_state.high);
        m_state.position = static_cast<std::int32_t>(next);
        copy = m_state;
    }
    Notify(copy);
}

void ProgressBar::SetWork(std::uint64_t done, std::uint64_t total, std::uint32_t unitBytes)
{
    ProgressState copy;
    {
        std::lock_guard lock(m_mutex);
        m_state.workDone = done;
        m_state.workTotal = total;
        m_state.unitBytes = unitBytes;
        copy = m_state;
    }
    Notify(copy);
}

ProgressState ProgressBar::State() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::int32_t ProgressBar::HighestStep() const
{
    std::lock_guard lock(m_mutex);
    return m_highestStep;
}

void ProgressBar::SetHighestStep(std::int32_t value)
{
    std::lock_guard lock(m_mutex);
    m_highestStep = value;
}

void ProgressBar::SetListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void ProgressBar::Notify(const ProgressState& state)
{
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        // The listener is copied under the lock, so a SetListener on another thread cannot replace
        // it in the middle of the call.
        listener = m_listener;
    }
    if (listener)
        listener(state);
}

}
