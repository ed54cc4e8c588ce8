/*
 * Keeps a bounded deque of thumbnail jobs under one mutex and drains it on a single worker thread,
 * newest job first. Request pushes to the back and trims from the front; Work pops from the back
 * and makes the thumbnail with the lock released. It passes the result on only if no Forget or
 * destruction bumped the generation meanwhile.
 */
#include "thumbs/thumbnail_requests.h"

#include <QString>

#include <algorithm>

namespace stelvoran::thumbs {

// A bound of 0 becomes 1, so a new request always outlives the trim. The worker starts last
// because the header declares m_worker last.
ThumbnailRequests::ThumbnailRequests(Sink sink, std::size_t maxWaiting)
    : m_sink(std::move(sink))
    , m_maxWaiting(maxWaiting == 0 ? 1 : maxWaiting)
    , m_worker([this] { Work(); })
{
}

ThumbnailRequests::~ThumbnailRequests()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_waiting.clear();
        // Bumping the generation keeps a thumbnail still being made from reaching the sink.
        ++m_generation;
    }
    m_changed.notify_all();
    m_worker.join();
}

void ThumbnailRequests::Request(std::uint64_t key, std::string path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_ending)
            return;
        // A repeated key moves to the back, where the worker takes from.
        auto found = std::find_if(m_waiting.begin(), m_waiting.end(), [key](const Job& job) { return job.key == key; });
        if (found != m_waiting.end())
            m_waiting.erase(found);
        m_waiting.push_back({ key, std::move(path) });
        // With a bound of 2 and [A, B] waiting, C makes [A, B, C]; A is then dropped, leaving [B,
        // C], and C is made next.
        if (m_waiting.size() > m_maxWaiting)
            m_waiting.pop_front();
    }
    m_changed.notify_all();
}

void ThumbnailRequests::Forget()
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting.clear();
        ++m_generation;
    }
    m_changed.notify_all();
}

void ThumbnailRequests::WaitIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting.empty() && !m_busy; });
}

std::size_t ThumbnailRequests::Waiting() const
{
    std::lock_guard lock(m_mutex);
    // Counts the job being made, so WaitIdle returns exactly when this would read 0.
    return m_waiting.size() + (m_busy ? 1 : 0);
}

void ThumbnailRequests::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_ending || !m_waiting.empty(); });
        if (m_ending)
            return;
        Job job = std::move(m_waiting.back());
        m_waiting.pop_back();
        m_busy = true;
        const std::uint64_t generation = m_generation;
        lock.unlock();

        Thumbnail thumbnail = MakeThumbnailFromFile(QString::fromStdString(job.path));

        lock.lock();
        // A Forget while the thumbnail was made discards it.
        if (generation == m_generation && m_sink) {
            // The sink runs unlocked, so it may call Request or Forget without blocking on
            // m_mutex.
            lock.unlock();
            m_sink(job.key, std::move(thumbnail));
            lock.lock();
        }
        m_busy = false;
        // Wakes WaitIdle callers; the worker's own wait then sleeps again if nothing is queued.
        m_changed.notify_all();
    }
}

}
