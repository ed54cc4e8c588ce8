#include "ui/job_runner.h"

#include <QCoreApplication>

#include <utility>

JobRunner::JobRunner(QObject* parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("pageJobs"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    // The worker goes with its thread, on that thread.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

JobRunner::~JobRunner()
{
    m_thread.quit();
    m_thread.wait();
}

bool JobRunner::RunningAny(std::initializer_list<JobState> jobs) const
{
    const JobState state = State();
    for (JobState job : jobs) {
        if (state == job)
            return true;
    }
    return false;
}

bool JobRunner::Start(JobState job, std::function<void()> body)
{
    if (job == JobState::Idle || Busy())
        return false;
    m_state = job;
    QMetaObject::invokeMethod(
        m_worker,
        [this, job, body = std::move(body)] {
            body();
            // The report goes to this object's thread; it is dropped when the
            // runner is gone by then.
            QMetaObject::invokeMethod(this, [this, job] { Finish(job); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void JobRunner::Finish(JobState job)
{
    m_state = JobState::Idle;
    emit finished(job);
}

void JobRunner::WaitIdle()
{
    while (Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
