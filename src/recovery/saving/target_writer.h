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
// The queue holds at most kMaxQueuedFiles files and kMaxQueuedBytes bytes;
// Queue waits while it is full, so memory stays bounded whatever the save.

#include "platform/unique_fd.h"
#include "recovery/saving/file_times.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stelvoran {

struct WriteFailure {
    std::string path;
    int error { 0 }; // errno of the failed write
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
    // A buffer whose content was written, to be filled again (spares the
    // allocation of a new one per file); empty when none is free.
    std::vector<std::uint8_t> SpareBuffer();
    // Waits until every queued file is written and closed.
    void Drain();
    // The writes that failed since the last call, oldest first.
    std::vector<WriteFailure> TakeFailures();

private:
    struct Job {
        UniqueFd fd;
        std::vector<std::uint8_t> bytes;
        std::size_t length { 0 }; // of bytes, what the file holds
        FileTimes times;
        std::string path;
    };

    void Run();
    // Writes one job; the error number of a failed write, else 0.
    static int WriteJob(Job& job);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::size_t m_queuedBytes { 0 };
    bool m_busy { false }; // the thread holds a job it took off the queue
    bool m_ending { false };
    std::vector<WriteFailure> m_failures;
    std::vector<std::vector<std::uint8_t>> m_spare;
    std::thread m_thread;
};

}
