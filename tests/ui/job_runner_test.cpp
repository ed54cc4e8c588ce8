// The page's job runner: one job at a time, the end reported with the job
// that ended, idle by the time the report arrives, and a wait for the end
// that lets the job's last report through.

#include "ui/job_runner.h"
#include "ui_support.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(JobRunner, RunsOneJobAtATimeAndReportsWhichEnded)
{
    JobRunner runner;
    std::atomic<bool> release { false };
    std::atomic<bool> bodyOnOtherThread { false };
    QThread* const uiThread = QThread::currentThread();
    std::vector<JobState> ended;
    std::vector<bool> idleWhenReported;
    QObject::connect(&runner, &JobRunner::finished, &runner, [&](JobState job) {
        ended.push_back(job);
        idleWhenReported.push_back(!runner.Busy());
    });

    ASSERT_TRUE(runner.Start(JobState::Scanning, [&] {
        bodyOnOtherThread = QThread::currentThread() != uiThread;
        while (!release)
            QThread::yieldCurrentThread();
    }));
    EXPECT_TRUE(runner.Running(JobState::Scanning));
    EXPECT_TRUE(runner.RunningAny({ JobState::Listing, JobState::Scanning }));
    EXPECT_FALSE(runner.RunningAny({ JobState::Listing, JobState::Saving }));

    // Every other start is refused while the scan runs, and its body never runs.
    bool refusedRan = false;
    EXPECT_FALSE(runner.Start(JobState::Listing, [&] { refusedRan = true; }));
    EXPECT_FALSE(runner.Start(JobState::Scanning, [&] { refusedRan = true; }));
    EXPECT_TRUE(runner.Running(JobState::Scanning));
    // Idle is no job.
    EXPECT_FALSE(runner.Start(JobState::Idle, [] {}));

    release = true;
    ASSERT_TRUE(uitest::WaitUntil([&] { return !ended.empty(); }));
    EXPECT_TRUE(bodyOnOtherThread);
    EXPECT_FALSE(refusedRan);
    EXPECT_EQ(ended, std::vector<JobState> { JobState::Scanning });
    EXPECT_EQ(idleWhenReported, std::vector<bool> { true });
    EXPECT_EQ(runner.State(), JobState::Idle);
}

TEST(JobRunner, FinishingStepMayStartTheNextJob)
{
    // A finished scan lists its root at once: the report comes when the
    // runner takes a new job.
    JobRunner runner;
    std::vector<JobState> ended;
    bool listed = false;
    QObject::connect(&runner, &JobRunner::finished, &runner, [&](JobState job) {
        ended.push_back(job);
        if (job == JobState::Scanning) {
            EXPECT_TRUE(runner.Start(JobState::Listing, [&] { listed = true; }));
        }
    });
    ASSERT_TRUE(runner.Start(JobState::Scanning, [] {}));
    ASSERT_TRUE(uitest::WaitUntil([&] { return ended.size() == 2; }));
    EXPECT_TRUE(listed);
    EXPECT_EQ(ended, (std::vector<JobState> { JobState::Scanning, JobState::Listing }));
}

TEST(JobRunner, WaitIdleLetsTheJobReachThisThread)
{
    // A body that waits on this thread (a question to the user) still ends:
    // the wait turns the event loop.
    JobRunner runner;
    QObject receiver;
    std::atomic<bool> answered { false };
    bool reported = false;
    QObject::connect(&runner, &JobRunner::finished, &runner, [&](JobState) { reported = true; });
    ASSERT_TRUE(runner.Start(JobState::Saving, [&] {
        QMetaObject::invokeMethod(&receiver, [&] { answered = true; }, Qt::BlockingQueuedConnection);
    }));
    runner.WaitIdle();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(reported);
    EXPECT_FALSE(runner.Busy());
}
