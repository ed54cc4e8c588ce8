#pragma once

// The page interface over Qt widgets, for one search page.
//
// Engines call it from worker threads. Texts and progress bars are stored
// under a lock and forwarded to the bound widgets on the UI thread by one
// short timer, so a sweep that reports every sector costs the UI one update
// per tick, never one queued event per call. Messages, questions and dialogs
// run on the UI thread: a worker waits until the user has answered (the
// event loop keeps running meanwhile); a call made on the UI thread runs
// directly. Release() lets waiting workers go with safe answers when the
// page closes, so a page never waits on a worker that waits on it.

#include "platform/page.h"
#include "platform/progress_bar.h"
#include "platform/progress_rate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QWidget;

class QtPage : public QObject, public stelvoran::Page {
    Q_OBJECT
public:
    // `dialogParent` is the window message boxes and dialogs are modal over.
    explicit QtPage(QWidget* dialogParent, QObject* parent = nullptr);
    ~QtPage() override;

    // Shows the texts of `role` in `label` (nullptr unbinds). The label gets
    // the role's current text at once.
    void BindText(stelvoran::TextRole role, QLabel* label);
    // Shows the bar of `role` in `bar` (nullptr unbinds).
    void BindBar(stelvoran::BarRole role, QProgressBar* bar);
    // Shows the rate of the bar of `role` in `label`: elapsed time, time
    // left, MB/s and, when `found` is given, that role's text (the counts
    // found so far). nullptr unbinds.
    void BindRateText(stelvoran::BarRole role, QLabel* label, std::optional<stelvoran::TextRole> found = {});
    // A new job on the bar of `role`: its elapsed time starts again.
    void RestartRate(stelvoran::BarRole role);
    // The rate text of `role` as last shown (UI thread).
    QString RateText(stelvoran::BarRole role) const;
    // Where the rates read the time; tests and screenshots pass their own.
    using RateClock = std::function<stelvoran::ProgressRate::Clock::time_point()>;
    void SetRateClock(RateClock clock);

    // Tests: called with every state set on any page's bars, on the thread
    // that set it, before the widgets see them coalesced (nullptr stops it).
    using BarRecorder = std::function<void(stelvoran::BarRole role, const stelvoran::ProgressState& state)>;
    static void SetBarRecorder(BarRecorder recorder);

    void SetDialogParent(QWidget* parent);
    QWidget* DialogParent() const { return m_dialogParent; }

    // The page's Stop: engines see it through StopRequested().
    void RequestStop() { m_stop.store(true); }
    void ClearStop() { m_stop.store(false); }

    // Lets every worker that waits for an answer go (with "no", skip-all and
    // cancel answers), and answers later questions the same way at once.
    // Call before joining a worker when the page closes.
    void Release();
    bool Released() const { return m_released.load(); }

    // The current text of a role (any thread).
    std::string Text(stelvoran::TextRole role) const;
    // Sends pending texts and bars to the widgets now (UI thread).
    void Flush();

    // Interval of the forwarding timer in milliseconds.
    static constexpr int kFlushIntervalMs = 40;

    // stelvoran::Page
    void SetText(stelvoran::TextRole role, std::string_view text) override;
    stelvoran::ProgressBar& Bar(stelvoran::BarRole role) override;
    void ShowMessage(std::string_view text, std::string_view caption = "Message",
        stelvoran::MessageIcon icon = stelvoran::MessageIcon::Information) override;
    bool AskYesNo(std::string_view text, std::string_view caption = "Message",
        stelvoran::MessageIcon icon = stelvoran::MessageIcon::Question) override;
    stelvoran::CollisionReply AskCollision(const stelvoran::CollisionQuestion& question) override;
    stelvoran::MediaRemovedAnswer AskMediaRemoved() override;
    bool AskWholeDisk() override;
    bool AskNoDevice() override;
    void ShowNothingFound(bool deep) override;
    bool StopRequested() const override { return m_stop.load(); }

signals:
    // A text of `role` reached its label (UI thread), for pages that react.
    void textShown(stelvoran::TextRole role, const QString& text);

private:
    // Runs `work` on the UI thread and waits for it; false when the page was
    // released before it ran (the caller then uses its safe answer).
    bool RunOnUiThread(const std::function<void()>& work);
    void ScheduleFlush();

    static constexpr std::size_t kRoles = static_cast<std::size_t>(stelvoran::TextRole::Count_);
    static constexpr std::size_t kBars = static_cast<std::size_t>(stelvoran::BarRole::Count_);

    QPointer<QWidget> m_dialogParent;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_released { false };

    mutable std::mutex m_mutex; // guards the pending texts and bar states
    std::array<std::string, kRoles> m_texts;
    std::array<bool, kRoles> m_textDirty {};
    std::array<stelvoran::ProgressState, kBars> m_barStates {};
    std::array<bool, kBars> m_barDirty {};
    bool m_flushScheduled { false };

    std::array<stelvoran::ProgressBar, kBars> m_bars;
    std::array<QPointer<QLabel>, kRoles> m_labels;
    std::array<QPointer<QProgressBar>, kBars> m_barWidgets;
    QTimer m_flushTimer;

    // The rates of the bars, fed on the UI thread as their states arrive.
    void UpdateRate(std::size_t bar, const stelvoran::ProgressState& state);
    std::array<stelvoran::ProgressRate, kBars> m_rates;
    std::array<bool, kBars> m_rateRestart {};
    std::array<QPointer<QLabel>, kBars> m_rateLabels;
    std::array<std::optional<stelvoran::TextRole>, kBars> m_rateFound;
    std::array<QString, kBars> m_rateTexts;
    RateClock m_rateClock;

    // Workers waiting for an answer wait here; Release() wakes them.
    std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
};
