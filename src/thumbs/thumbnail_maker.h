#pragma once

// Makes thumbnails off the scan's path. The scan hands each finished
// picture (its bytes, or the path of its written file when the bytes were
// too many to keep) to a bounded queue and goes on; one worker thread makes
// the thumbnails and passes each to the sink, on the worker's thread, in the
// order the pictures came. When the queue is full the scan waits: no picture
// is dropped, and the memory the queue holds stays bounded.

#include "thumbs/thumbnail.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace stelvoran::thumbs {

struct MadeThumbnail {
    std::string name; // the carved file's name
    std::string path; // the carved file
    Thumbnail thumbnail;
};

class ThumbnailMaker {
public:
    using Sink = std::function<void(MadeThumbnail&&)>;

    // At most `maxPictures` pictures and `maxBytes` of their bytes wait in
    // the queue; one picture is always let in, whatever its size.
    explicit ThumbnailMaker(Sink sink, std::size_t maxPictures = 4, std::size_t maxBytes = 32u << 20);
    ThumbnailMaker(const ThumbnailMaker&) = delete;
    ThumbnailMaker& operator=(const ThumbnailMaker&) = delete;
    // Makes what is queued, then ends the worker.
    ~ThumbnailMaker();

    // Queues a copy of `bytes` (when empty, the file at `path` is read).
    // Waits while the queue is full; false when the maker was cancelled
    // before or while waiting, and then nothing was queued.
    bool Submit(std::string name, std::string path, std::span<const std::uint8_t> bytes);

    // Drops what waits, lets a waiting Submit return, and passes nothing
    // more to the sink (a thumbnail being made is discarded) until Resume.
    void Cancel();
    void Resume();

    // Waits until every queued picture has reached the sink (or was dropped).
    void WaitIdle();

private:
    struct Job {
        std::string name;
        std::string path;
        std::vector<std::uint8_t> bytes;
    };

    void Work();

    Sink m_sink;
    const std::size_t m_maxPictures;
    const std::size_t m_maxBytes;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    std::size_t m_queuedBytes { 0 };
    bool m_busy { false };      // the worker holds a job
    bool m_cancelled { false };
    bool m_ending { false };
    std::uint64_t m_generation { 0 }; // grows with every Cancel

    std::thread m_worker; // last: started when everything above exists
};

}
