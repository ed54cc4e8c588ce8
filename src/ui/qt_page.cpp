/*
 * Implements the engines' page with Qt widgets. Worker threads write texts and bar states into
 * buffers guarded by a mutex and mark them dirty. The user-interface thread copies them to the
 * bound labels and bars in Flush, either at once when the caller is on that thread, or from a
 * single-shot timer that one queued call arms. Questions and windows run on the user-interface
 * thread through RunOnUiThread, which blocks the worker until the work is done or Release lets the
 * worker go; each ask then falls back to a fixed answer. A rate text for each bar is worked out
 * from every flushed bar state.
 */
#include "ui/qt_page.h"

#include "ui/collision_dialog.h"
#include "ui/media_removed_dialog.h"
#include "ui/no_device_dialog.h"
#include "ui/nothing_found_window.h"
#include "ui/whole_disk_dialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>

#include <algorithm>

using namespace stelvoran;

namespace {

// Error maps to Critical, and a value outside the switch falls back to Information.
QMessageBox::Icon BoxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::Information;
}

QString ToQString(std::string_view text)
{
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ShowBar(QProgressBar* widget, const ProgressState& state)
{
    // A bar whose range is empty would turn into Qt's busy indicator.
    int high = state.high > state.low ? state.high : state.low + 1;
    widget->setRange(state.low, high);
    widget->setValue(std::clamp(state.position, state.low, high));
}

}

namespace {

// One recorder for the whole process, guarded by its own mutex because bar listeners may run on
// any thread.
std::mutex g_recorderMutex;
QtPage::BarRecorder g_barRecorder;

// Every bar change of every QtPage passes through here, whether or not a recorder is set.
void RecordBar(BarRole role, const ProgressState& state)
{
    std::lock_guard lock(g_recorderMutex);
    if (g_barRecorder)
        g_barRecorder(role, state);
}

}

void QtPage::SetBarRecorder(BarRecorder recorder)
{
    std::lock_guard lock(g_recorderMutex);
    // An empty recorder turns recording off.
    g_barRecorder = std::move(recorder);
}

QtPage::QtPage(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_dialogParent(dialogParent)
{
    // Single-shot, and armed only when a report comes from another thread, so an idle page has no
    // timer running.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &QtPage::Flush);
    for (std::size_t i = 0; i < kBars; ++i) {
        // Each bar's initial state is copied so that a widget bound before any report shows it.
        m_barStates[i] = m_bars[i].State();
        // The listener runs on whichever thread moved the bar. It stores the state and marks it
        // dirty under the mutex before scheduling, so the flush finds it.
        m_bars[i].SetListener([this, i](const ProgressState& state) {
            RecordBar(static_cast<BarRole>(i), state);
            {
                std::lock_guard lock(m_mutex);
                m_barStates[i] = state;
                m_barDirty[i] = true;
            }
            ScheduleFlush();
        });
    }
}

QtPage::~QtPage()
{
    // Release comes first so a worker blocked in RunOnUiThread is let go; the listeners are then
    // removed so no bar calls back into this object.
    Release();
    for (auto& bar : m_bars)
        bar.SetListener(nullptr);
}

void QtPage::BindText(TextRole role, QLabel* label)
{
    auto index = static_cast<std::size_t>(role);
    if (index >= kRoles)
        return;
    m_labels[index] = label;
    // A label bound late shows the latest text at once, without waiting for the next change.
    if (label)
        label->setText(QString::fromStdString(Text(role)));
}

void QtPage::BindBar(BarRole role, QProgressBar* bar)
{
    auto index = static_cast<std::size_t>(role);
    if (index >= kBars)
        return;
    m_barWidgets[index] = bar;
    if (bar) {
        ProgressState state;
        {
            std::lock_guard lock(m_mutex);
            state = m_barStates[index];
        }
        ShowBar(bar, state);
    }
}

void QtPage::SetDialogParent(QWidget* parent)
{
    m_dialogParent = parent;
}

void QtPage::Release()
{
    m_stop.store(true);
    {
        std::lock_guard lock(m_waitMutex);
        // m_released is stored under m_waitMutex, so a worker between its check and its wait
        // cannot miss the notification.
        m_released.store(true);
    }
    m_waitCondition.notify_all();
}

std::string QtPage::Text(TextRole role) const
{
    auto index = static_cast<std::size_t>(role);
    if (index >= kRoles)
        return {};
    std::lock_guard lock(m_mutex);
    return m_texts[index];
}

void QtPage::SetText(TextRole role, std::string_view text)
{
    auto index = static_cast<std::size_t>(role);
    if (index >= kRoles)
        return;
    {
        std::lock_guard lock(m_mutex);
        // An unchanged text is skipped unless a flush is still pending for that role.
        if (m_texts[index] == text && !m_textDirty[index])
            return;
        m_texts[index].assign(text);
        m_textDirty[index] = true;
    }
    ScheduleFlush();
}

ProgressBar& QtPage::Bar(BarRole role)
{
    auto index = static_cast<std::size_t>(role);
    // An out-of-range role gets bar 0, so callers always receive a reference.
    return m_bars[index < kBars ? index : 0];
}

void QtPage::ScheduleFlush()
{
    // On the user-interface thread the widgets are updated at once, without the timer.
    if (QThread::currentThread() == thread()) {
        Flush();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Flush clears m_flushScheduled under the same mutex, so any report after its copy
        // schedules a new flush.
        if (m_flushScheduled)
            return;
        m_flushScheduled = true;
    }
    // One queued call per tick at most: the timer collects everything the
    // worker reports until it fires.
    QMetaObject::invokeMethod(
        this, [this] {
            if (!m_flushTimer.isActive())
                m_flushTimer.start();
        },
        Qt::QueuedConnection);
}

void QtPage::Flush()
{
    // Dirty entries are copied and cleared under the lock, and the widgets are set after it is
    // released, so workers never wait on widget updates.
    std::array<std::string, kRoles> texts;
    std::array<bool, kRoles> textDirty {};
    std::array<ProgressState, kBars> bars;
    std::array<bool, kBars> barDirty {};
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < kRoles; ++i) {
            if (m_textDirty[i]) {
                texts[i] = m_texts[i];
                textDirty[i] = true;
                m_textDirty[i] = false;
            }
        }
        for (std::size_t i = 0; i < kBars; ++i) {
            if (m_barDirty[i]) {
                bars[i] = m_barStates[i];
                barDirty[i] = true;
                m_barDirty[i] = false;
            }
        }
        m_flushScheduled = false;
    }
    for (std::size_t i = 0; i < kRoles; ++i) {
        if (!textDirty[i])
            continue;
        QString text = QString::fromStdString(texts[i]);
        if (m_labels[i])
            m_labels[i]->setText(text);
        // textShown is emitted for every changed text, whether a label is bound or not.
        emit textShown(static_cast<TextRole>(i), text);
    }
    for (std::size_t i = 0; i < kBars; ++i) {
        if (barDirty[i] && m_barWidgets[i])
            ShowBar(m_barWidgets[i], bars[i]);
        // Rates are sampled only from flushed states, so several reports merged into one flush
        // count as one sample.
        if (barDirty[i])
            UpdateRate(i, bars[i]);
    }
}

void QtPage::BindRateText(BarRole role, QLabel* label, std::optional<TextRole> found)
{
    auto index = static_cast<std::size_t>(role);
    if (index >= kBars)
        return;
    m_rateLabels[index] = label;
    m_rateFound[index] = found;
    // A label bound late gets the current rate text at once.
    if (label)
        label->setText(m_rateTexts[index]);
}

void QtPage::RestartRate(BarRole role)
{
    auto index = static_cast<std::size_t>(role);
    if (index >= kBars)
        return;
    // The next flushed state restarts the measurement from that moment.
    m_rateRestart[index] = true;
    m_rateTexts[index].clear();
    if (m_rateLabels[index])
        m_rateLabels[index]->clear();
}

QString QtPage::RateText(BarRole role) const
{
    auto index = static_cast<std::size_t>(role);
    return index < kBars ? m_rateTexts[index] : QString();
}

void QtPage::SetRateClock(RateClock clock)
{
    m_rateClock = std::move(clock);
}

void QtPage::UpdateRate(std::size_t bar, const ProgressState& state)
{
    // An injected clock, when set, replaces ProgressRate::Clock.
    const auto now = m_rateClock ? m_rateClock() : ProgressRate::Clock::now();
    ProgressRate& rate = m_rates[bar];
    if (m_rateRestart[bar] || !rate.Started()) {
        m_rateRestart[bar] = false;
        rate.Start(now);
    }
    rate.Sample(state.workDone, state.workTotal, state.unitBytes, now);
    std::string text = rate.Text();
    // When a found-count role is bound and its text is not empty, that text is appended after a
    // separator.
    if (m_rateFound[bar]) {
        const std::string found = Text(*m_rateFound[bar]);
        if (!found.empty())
            text += " \xC2\xB7 " + found;
    }
    m_rateTexts[bar] = QString::fromStdString(text);
    if (m_rateLabels[bar])
        m_rateLabels[bar]->setText(m_rateTexts[bar]);
}

bool QtPage::RunOnUiThread(const std::function<void()>& work)
{
    // On the user-interface thread, pending output is flushed and the work runs directly, because
    // waiting for its own event loop would never return.
    if (QThread::currentThread() == thread()) {
        Flush();
        work();
        return true;
    }
    // After Release nothing is queued, and false tells the caller to use its fallback answer.
    if (m_released.load())
        return false;

    // The worker waits here; the UI thread runs `work` from its event loop
    // and marks it done. `work` owns everything it writes (shared state), so
    // a worker let go by Release() leaves nothing behind that `work` touches.
    struct Call {
        bool done { false };
        bool ran { false };
    };
    // Shared so that the queued call can still mark a Call the worker has stopped waiting on after
    // Release.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        this, [this, call, work] {
            // If Release came between queueing and running, the work is skipped and ran stays
            // false.
            if (m_released.load()) {
                std::lock_guard lock(m_waitMutex);
                call->done = true;
                m_waitCondition.notify_all();
                return;
            }
            // Flushing first puts the texts reported before a question on screen when its window
            // opens.
            Flush();
            work();
            std::lock_guard lock(m_waitMutex);
            call->done = true;
            call->ran = true;
            m_waitCondition.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(m_waitMutex);
    // Wakes on completion or on Release; ran then tells whether the work finished.
    m_waitCondition.wait(lock, [&] { return call->done || m_released.load(); });
    return call->ran;
}

void QtPage::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon)
{
    QString message = ToQString(text);
    QString title = ToQString(caption);
    RunOnUiThread([this, message, title, icon] {
        QMessageBox box(BoxIcon(icon), title, message, QMessageBox::Ok, m_dialogParent);
        box.exec();
    });
}

bool QtPage::AskYesNo(std::string_view text, std::string_view caption, MessageIcon icon)
{
    QString message = ToQString(text);
    QString title = ToQString(caption);
    auto answer = std::make_shared<bool>(false);
    bool ran = RunOnUiThread([this, message, title, icon, answer] {
        QMessageBox box(BoxIcon(icon), title, message, QMessageBox::Yes | QMessageBox::No, m_dialogParent);
        // Yes is the default button, so Enter accepts the question.
        box.setDefaultButton(QMessageBox::Yes);
        *answer = box.exec() == QMessageBox::Yes;
    });
    // A worker let go by Release() never reads what the window may still write.
    return ran && *answer;
}

CollisionReply QtPage::AskCollision(const CollisionQuestion& question)
{
    auto reply = std::make_shared<CollisionReply>();
    bool ran = RunOnUiThread([this, question, reply] { *reply = CCollisionDialog::Ask(question, m_dialogParent); });
    // A worker let go by Release gets SkipAll instead of an answer nobody gave.
    return ran ? *reply : CollisionReply { CollisionAnswer::SkipAll, true, {} };
}

MediaRemovedAnswer QtPage::AskMediaRemoved()
{
    // CancelSearching is both the starting value and the answer a released worker gets.
    auto answer = std::make_shared<MediaRemovedAnswer>(MediaRemovedAnswer::CancelSearching);
    bool ran = RunOnUiThread([this, answer] { *answer = CMediaRemovedDialog::Ask(m_dialogParent); });
    return ran ? *answer : MediaRemovedAnswer::CancelSearching;
}

bool QtPage::AskWholeDisk()
{
    auto answer = std::make_shared<bool>(false);
    // False when the worker was released, the same as AskNoDevice.
    bool ran = RunOnUiThread([this, answer] { *answer = CWholeDiskDialog::Ask(m_dialogParent); });
    return ran && *answer;
}

bool QtPage::AskNoDevice()
{
    auto answer = std::make_shared<bool>(false);
    bool ran = RunOnUiThread([this, answer] { *answer = CNoDeviceDialog::Ask(m_dialogParent); });
    return ran && *answer;
}

void QtPage::ShowNothingFound(bool deep)
{
    // Nothing is returned, so a released worker simply goes on.
    RunOnUiThread([this, deep] { CNothingFoundWindow::Show(deep, m_dialogParent); });
}
