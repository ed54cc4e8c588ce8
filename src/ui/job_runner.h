#pragma once

// The background work of one page, one job at a time. Every job of the page
// (scan, listing, log load and write, save, Open, partition search) runs on
// the runner's one worker thread; a start while a job runs is refused, which
// is how the page keeps the writers of the shared state apart. When a job's
// body returns, the runner goes idle and then reports the job that ended
// through finished() on the thread it was made on, so a handler may start
// the next job at once.
//
// The runner has no stop of its own: a job ends early through the stop
// flags its engine already watches (the session's and the page's).

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <initializer_list>

enum class JobState {
    Idle,
    Scanning,            // a Basic, Deep or carving scan
    Listing,             // the file list of a result-tree folder
    LoadingLog,          // reading a recovery log
    SavingLog,           // writing a recovery log
    Saving,              // saving files to a destination
    Opening,             // copying a file out for Open
    SearchingPartitions, // Search More Partitions, or the automatic search
};

class JobRunner : public QObject {
    Q_OBJECT
public:
    explicit JobRunner(QObject* parent = nullptr);
    // Waits for a running body to return; pages wind their jobs down first.
    ~JobRunner() override;

    // The running job, Idle when none (any thread).
    JobState State() const { return m_state.load(); }
    bool Busy() const { return State() != JobState::Idle; }
    bool Running(JobState job) const { return State() == job; }
    bool RunningAny(std::initializer_list<JobState> jobs) const;

    // Runs `body` on the worker thread as `job` unless a job runs; false when
    // refused. `job` must not be Idle.
    bool Start(JobState job, std::function<void()> body);

    // Turns the event loop until no job runs: a body may still hand a last
    // report or question to this thread.
    void WaitIdle();

signals:
    // A job's body has returned; the runner is idle when this is emitted.
    void finished(JobState job);

private:
    void Finish(JobState job);

    std::atomic<JobState> m_state { JobState::Idle };
    QThread m_thread;
    QObject* m_worker { nullptr }; // lives on m_thread; the bodies run in its events
};
