/*
 * Runs one worker thread over a deque of jobs under one mutex, with a single condition variable
 * signalled on every change, so Submit, WaitIdle and the worker each wait on it with their own
 * predicate. Cancel raises a generation counter. The worker notes the counter when it takes a job
 * and compares it afterwards to decide whether the result still goes to the sink.
 */
#include "thumbs/thumbnail_maker.h"

#include <QString>

namespace stelvoran::thumbs {

ThumbnailMaker::ThumbnailMaker(Sink sink, std::size_t maxPictures, std::size_t maxBytes)
    : m_sink(std::move(sink))
    , m_maxPictures(maxPictures == 0 ? 1 : maxPictures)
    , m_maxBytes(maxBytes)
    , m_worker([this] { Work(); })
{
}

ThumbnailMaker::~ThumbnailMaker()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

bool ThumbnailMaker::Submit(std::string name, std::string path, std::span<const std::uint8_t> bytes)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        if (m_cancelled || m_ending)
            return true;
        // An empty queue always admits the picture, so one larger than maxBytes goes in instead of
        // blocking for ever.
        if (m_queue.empty())
            return true;
        return m_queue.size() < m_maxPictures && m_queuedBytes + bytes.size() <= m_maxBytes;
    });
    if (m_cancelled || m_ending)
        return false;
    // The copy is made outside the lock, so the worker is not held up.
    lock.unlock();
    Job job { std::move(name), std::move(path), std::vector<std::uint8_t>(bytes.begin(), bytes.end()) };
    lock.lock();
    // A Cancel or destructor may have run during the copy; the copy is then dropped and nothing is
    // queued.
    if (m_cancelled || m_ending)
        return false;
    m_queuedBytes += job.bytes.size();
    m_queue.push_back(std::move(job));
    m_changed.notify_all();
    return true;
}

void ThumbnailMaker::Cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        ++m_generation;
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_changed.notify_all();
}

void ThumbnailMaker::Resume()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = false;
}

void ThumbnailMaker::WaitIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_queue.empty() && !m_busy; });
}

void ThumbnailMaker::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_ending || !m_queue.empty(); });
        // The wait also ends on m_ending while jobs remain, so the loop keeps draining the queue
        // and returns only once it is empty.
        if (m_queue.empty())
            return; // ending, and nothing left to make
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= job.bytes.size();
        m_busy = true;
        // The generation is noted before unlocking so that a Cancel during the making can be seen
        // afterwards.
        const std::uint64_t generation = m_generation;
        lock.unlock();
        m_changed.notify_all(); // room for a waiting Submit

        MadeThumbnail made;
        made.thumbnail = job.bytes.empty() ? MakeThumbnailFromFile(QString::fromStdString(job.path))
                                           : MakeThumbnail(job.bytes);
        // Swapping with an empty vector frees the picture's bytes before the sink runs.
        std::vector<std::uint8_t>().swap(job.bytes);
        made.name = std::move(job.name);
        made.path = std::move(job.path);

        lock.lock();
        // A Cancel while the thumbnail was made discards it.
        if (generation == m_generation && !m_cancelled) {
            lock.unlock();
            // The sink is called without the lock held, so a Cancel from another thread is not
            // held up by it.
            if (m_sink)
                m_sink(std::move(made));
            lock.lock();
        }
        // m_busy clears only after the sink returns, so WaitIdle cannot return while a thumbnail
        // is still being delivered.
        m_busy = false;
        m_changed.notify_all();
    }
}

}
