#pragma once

// One kind of work of a search page (scan, listing, log load, ...) on a
// worker thread. A second start while one runs is refused, which is how the
// page keeps the writers of the shared state apart. When the body returns,
// the finishing step runs on the page's user-interface thread; the thread is
// joined there, never while the body may still be waiting on that thread.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <thread>

class PageWorker {
public:
    PageWorker() = default;
    PageWorker(const PageWorker&) = delete;
    PageWorker& operator=(const PageWorker&) = delete;
    ~PageWorker()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool Running() const { return m_running.load(); }

    // Runs `body` on a new thread unless this worker runs already; `done`
    // then runs on the thread of `context` (skipped when `context` is gone).
    // False when refused.
    bool Start(QObject* context, std::function<void()> body, std::function<void()> done = {})
    {
        if (m_running.load())
            return false;
        if (m_thread.joinable())
            m_thread.join();
        m_running = true;
        QPointer<QObject> guard(context);
        m_thread = std::jthread([this, guard, body = std::move(body), done = std::move(done)]() mutable {
            body();
            if (!guard) {
                m_running = false;
                return;
            }
            // The body has returned: from here the thread only posts and ends,
            // so joining it on the user-interface thread cannot wait long.
            QMetaObject::invokeMethod(
                guard.data(),
                [this, done = std::move(done)] {
                    if (m_thread.joinable())
                        m_thread.join();
                    m_running = false;
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
        });
        return true;
    }

private:
    std::atomic<bool> m_running { false };
    std::jthread m_thread;
};
