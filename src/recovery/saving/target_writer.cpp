#include "recovery/saving/target_writer.h"

#include <cerrno>
#include <unistd.h>

namespace stelvoran {

namespace {

// Buffers kept for reuse: enough to keep the reader fed while the queue is
// full, no more.
constexpr std::size_t kMaxSpareBuffers = 4;

}

TargetWriter::TargetWriter()
    : m_thread([this] { Run(); })
{
}

TargetWriter::~TargetWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TargetWriter::Queue(UniqueFd fd, std::vector<std::uint8_t> bytes, std::size_t length, FileTimes times,
    std::string path)
{
    if (length > bytes.size())
        length = bytes.size();
    std::unique_lock lock(m_mutex);
    // A file larger than the byte bound alone waits for an empty queue, and
    // then goes.
    m_changed.wait(lock, [&] {
        return m_jobs.empty()
            || (m_jobs.size() < kMaxQueuedFiles && m_queuedBytes + length <= kMaxQueuedBytes);
    });
    m_queuedBytes += length;
    m_jobs.push_back(Job { std::move(fd), std::move(bytes), length, times, std::move(path) });
    lock.unlock();
    m_changed.notify_all();
}

std::vector<std::uint8_t> TargetWriter::SpareBuffer()
{
    std::lock_guard lock(m_mutex);
    if (m_spare.empty())
        return {};
    std::vector<std::uint8_t> buffer = std::move(m_spare.back());
    m_spare.pop_back();
    return buffer;
}

void TargetWriter::Drain()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_jobs.empty() && !m_busy; });
}

std::vector<WriteFailure> TargetWriter::TakeFailures()
{
    std::lock_guard lock(m_mutex);
    std::vector<WriteFailure> failures = std::move(m_failures);
    m_failures.clear();
    return failures;
}

void TargetWriter::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_ending || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // ending, and nothing left to write
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();

        const int error = WriteJob(job);

        lock.lock();
        m_queuedBytes -= job.length;
        m_busy = false;
        if (error != 0)
            m_failures.push_back(WriteFailure { std::move(job.path), error });
        if (m_spare.size() < kMaxSpareBuffers)
            m_spare.push_back(std::move(job.bytes));
        m_changed.notify_all();
    }
}

int TargetWriter::WriteJob(Job& job)
{
    const std::uint8_t* data = job.bytes.data();
    std::size_t left = job.length;
    while (left > 0) {
        const ssize_t wrote = ::write(job.fd.Get(), data, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write that takes nothing is a full destination.
            const int error = wrote == 0 ? ENOSPC : errno;
            job.fd.Close();
            return error;
        }
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    // Last, after every write: a write sets the time of change anew.
    ApplyFileTimes(job.fd.Get(), job.times);
    job.fd.Close();
    return 0;
}

}
