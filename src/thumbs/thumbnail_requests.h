#pragma once

// Makes thumbnails of written picture files on request, newest request
// first. The Photo page adds each carved picture to its view at once and
// asks here for the thumbnails it lacks: the ones on screen last, so they
// are made first. On a fast source the scan outruns the decoding; the
// pictures the view shows are then the ones that get their thumbnails
// while the scan runs, and the rest follow behind it. The scan never waits
// for a thumbnail.
//
// A request names its picture by a key the caller chooses. Requests are
// bounded: past the bound the oldest waiting request is dropped (the caller
// may ask again). One worker thread makes the thumbnails and passes each to
// the sink on its own thread.

#include "thumbs/thumbnail.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace stelvoran::thumbs {

class ThumbnailRequests {
public:
    using Sink = std::function<void(std::uint64_t key, Thumbnail&&)>;

    explicit ThumbnailRequests(Sink sink, std::size_t maxWaiting = 4096);
    ThumbnailRequests(const ThumbnailRequests&) = delete;
    ThumbnailRequests& operator=(const ThumbnailRequests&) = delete;
    // Drops what waits, finishes the thumbnail being made, ends the worker.
    ~ThumbnailRequests();

    // Asks for the thumbnail of the file at `path`. A key already waiting
    // moves to the front: it is made next.
    void Request(std::uint64_t key, std::string path);
    // Drops every waiting request; a thumbnail being made is not passed on.
    void Forget();
    // Waits until no request waits and none is being made.
    void WaitIdle();
    std::size_t Waiting() const;

private:
    struct Job {
        std::uint64_t key;
        std::string path;
    };

    void Work();

    Sink m_sink;
    const std::size_t m_maxWaiting;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_waiting; // the back is made next
    bool m_busy { false };
    bool m_ending { false };
    std::uint64_t m_generation { 0 }; // grows with every Forget

    std::thread m_worker; // last: started when everything above exists
};

}
