#include "recovery/saving/target_writer.h"

#include "recovery/saving/save_files.h"

#include <algorithm>
#include <cerrno>
#include <sys/sendfile.h>
#include <unistd.h>

namespace stelvoran {

namespace {

// Buffers kept for reuse: as many as the queue may hold, within its byte
// bound, so that a queue that fills and empties again costs no allocation
// (and no clearing of fresh memory) per file.
constexpr std::size_t kMaxSpareBuffers = TargetWriter::kMaxQueuedFiles;
constexpr std::size_t kMaxSpareBytes = TargetWriter::kMaxQueuedBytes;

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
    Push(Job { std::move(fd), std::move(bytes), length, times, std::move(path), std::nullopt }, length);
}

void TargetWriter::QueueDirect(UniqueFd fd, DirectCopy copy, std::size_t length, FileTimes times, std::string path)
{
    // A direct copy holds no buffer: only the bound on files applies.
    Push(Job { std::move(fd), {}, length, times, std::move(path), std::move(copy) }, 0);
}

void TargetWriter::Push(Job job, std::size_t bufferedBytes)
{
    std::unique_lock lock(m_mutex);
    // A file larger than the byte bound alone waits for an empty queue, and
    // then goes.
    m_changed.wait(lock, [&] {
        return m_jobs.empty()
            || (m_jobs.size() < kMaxQueuedFiles && m_queuedBytes + bufferedBytes <= kMaxQueuedBytes);
    });
    m_queuedBytes += bufferedBytes;
    m_jobs.push_back(std::move(job));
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
    m_spareBytes -= buffer.capacity();
    return buffer;
}

std::size_t TargetWriter::Backlog()
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size() + (m_busy ? 1 : 0);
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

        std::uint64_t unreadable = 0;
        const int error = WriteJob(job, unreadable);

        lock.lock();
        if (!job.direct)
            m_queuedBytes -= job.length;
        m_busy = false;
        if (error != 0 || unreadable != 0)
            m_failures.push_back(WriteFailure { std::move(job.path), error, unreadable });
        if (!job.direct && m_spare.size() < kMaxSpareBuffers
            && m_spareBytes + job.bytes.capacity() <= kMaxSpareBytes) {
            m_spareBytes += job.bytes.capacity();
            m_spare.push_back(std::move(job.bytes));
        }
        m_changed.notify_all();
    }
}

namespace {

// Writes `bytes` at `offset` of `fd`; the error number when that fails.
int WriteAt(int fd, Bytes bytes, std::uint64_t offset)
{
    while (!bytes.empty()) {
        const ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write that takes nothing is a full destination.
        if (wrote <= 0)
            return wrote == 0 ? ENOSPC : errno;
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
        offset += static_cast<std::uint64_t>(wrote);
    }
    return 0;
}

}

int TargetWriter::CopyDirect(Job& job, std::uint64_t& unreadable)
{
    const DirectCopy& copy = *job.direct;
    const std::uint64_t start = copy.source.byteOffset + SectorToByte(copy.firstSector);
    std::uint64_t done = 0;
    // The kernel copies from the source's cache to the target: the target was
    // just created, so its position is where each piece belongs.
    while (done < job.length) {
        off_t from = static_cast<off_t>(start + done);
        const ssize_t sent = ::sendfile(job.fd.Get(), copy.source.fd->Get(), &from, job.length - done);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            break;
        done += static_cast<std::uint64_t>(sent);
    }
    if (done == job.length)
        return 0;
    // The rest, from the piece where the copy stopped, as the save reads it:
    // a piece that fails is read sector by sector and its bad sectors are
    // zeros. A destination that refused the copy says so again here.
    const std::size_t pieceBytes = static_cast<std::size_t>(copy.pieceSectors) * kSectorSize;
    std::vector<std::uint8_t> piece(pieceBytes);
    DeviceHandle device(copy.source.fd, copy.source.byteOffset, copy.source.byteLength);
    for (std::uint64_t at = done / pieceBytes * pieceBytes; at < job.length; at += pieceBytes) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, job.length - at));
        const std::size_t sectorBytes = (take + kSectorSize - 1) / kSectorSize * kSectorSize;
        std::span<std::uint8_t> span(piece.data(), sectorBytes);
        if (!ReadPiece(device, copy.firstSector + at / kSectorSize, span))
            ++unreadable;
        if (const int error = WriteAt(job.fd.Get(), Bytes(piece.data(), take), at); error != 0)
            return error;
    }
    return 0;
}

int TargetWriter::WriteJob(Job& job, std::uint64_t& unreadable)
{
    const int error = job.direct ? CopyDirect(job, unreadable)
                                 : WriteAt(job.fd.Get(), Bytes(job.bytes.data(), job.length), 0);
    if (error != 0) {
        job.fd.Close();
        return error;
    }
    // Last, after every write: a write sets the time of change anew.
    ApplyFileTimes(job.fd.Get(), job.times);
    job.fd.Close();
    return 0;
}

}
