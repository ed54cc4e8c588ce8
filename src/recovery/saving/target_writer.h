#pragma once

// Writing saved files on a thread of their own, so that the next file is
// read from the source while this one goes to the destination: a save of
// many small files then keeps both cores busy. The save opens each target
// itself (so a name that cannot be created fails at once, as before) and
// hands over the open descriptor with the file's whole content; the writer
// writes it, gives the file its recorded times and closes it. A write that
// fails is reported back, with the path and the error number, when the save
// asks for failures: the save then counts that file as failed.
//
// A file that needs no look at its bytes beyond its head can instead be
// handed over as a place on the source (QueueDirect): the writer has the
// kernel copy it (sendfile), so its bytes never pass through a buffer. Where
// that copy stops short (a read error, the source's end), the rest is read
// a piece at a time as the save would, a piece that cannot be read written
// as zeros and reported back with the file.
//
// The queue holds at most kMaxQueuedFiles files and kMaxQueuedBytes bytes;
// Queue waits while it is full, so memory stays bounded whatever the save.

#include "io/sector_reader.h"
#include "platform/unique_fd.h"
#include "recovery/saving/file_times.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stelvoran {

struct WriteFailure {
    std::string path;
    int error { 0 }; // errno of the failed write; 0 when only pieces could not be read
    std::uint64_t unreadablePieces { 0 }; // pieces of a direct copy written as zeros
};

// The place of a file's content on the source, for a copy by the kernel:
// the file's bytes run on from `firstSector` of the device.
struct DirectCopy {
    DeviceHandle::SharedSource source;
    std::uint64_t firstSector { 0 };
    std::uint32_t pieceSectors { 1 }; // what is read at once where the copy stops short
};

class TargetWriter {
public:
    static constexpr std::size_t kMaxQueuedFiles = 64;
    static constexpr std::size_t kMaxQueuedBytes = 16u << 20;

    TargetWriter();
    // Writes what is queued, then ends the thread.
    ~TargetWriter();
    TargetWriter(const TargetWriter&) = delete;
    TargetWriter& operator=(const TargetWriter&) = delete;

    // Queues the whole content of a file: the first `length` of `bytes` are
    // written to `fd` (just created, at offset 0), then `times` are set and
    // `fd` is closed. Waits while the queue is full.
    void Queue(UniqueFd fd, std::vector<std::uint8_t> bytes, std::size_t length, FileTimes times, std::string path);
    // Queues a file of `length` bytes to be copied from the source at `copy`
    // into `fd`; then as Queue.
    void QueueDirect(UniqueFd fd, DirectCopy copy, std::size_t length, FileTimes times, std::string path);
    // A buffer whose content was written, to be filled again (spares the
    // allocation of a new one per file); empty when none is free.
    std::vector<std::uint8_t> SpareBuffer();
    // The files queued and not yet written (the one being written included).
    std::size_t Backlog();
    // Waits until every queued file is written and closed.
    void Drain();
    // The writes that failed since the last call, oldest first.
    std::vector<WriteFailure> TakeFailures();

private:
    struct Job {
        UniqueFd fd;
        std::vector<std::uint8_t> bytes;
        std::size_t length { 0 }; // what the file holds (of bytes, or at direct)
        FileTimes times;
        std::string path;
        std::optional<DirectCopy> direct;
    };

    void Push(Job job, std::size_t bufferedBytes);
    void Run();
    // Writes one job; the error number of a failed write, else 0. Counts the
    // pieces of a direct copy that could not be read in `unreadable`.
    static int WriteJob(Job& job, std::uint64_t& unreadable);
    static int CopyDirect(Job& job, std::uint64_t& unreadable);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::size_t m_queuedBytes { 0 };
    bool m_busy { false }; // the thread holds a job it took off the queue
    bool m_ending { false };
    std::vector<WriteFailure> m_failures;
    std::vector<std::vector<std::uint8_t>> m_spare;
    std::size_t m_spareBytes { 0 }; // the capacity of the spare buffers
    std::thread m_thread;
};

}
