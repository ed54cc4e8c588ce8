/*
 * Implements the test helpers that wait for work and answer modal dialogs. `WaitUntil` polls a
 * condition while processing events. `MessageBoxAnswerer` and `WhenModal` each run a 20 ms
 * `QTimer`. Timers fire inside whatever nested event loop a modal dialog runs, so these helpers
 * can inspect and close the dialog while the code under test is blocked showing it.
 */
#include "ui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace uitest {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a condition that holds on the last round still
    // returns true.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Each round processes events for at most 20 ms and then sleeps 2 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(2);
    }
    return true;
}

// The state sits on the heap so the timer lambda can hold a stable pointer. `owner` leads back to
// the public lists it fills.
struct MessageBoxAnswerer::State {
    MessageBoxAnswerer* owner { nullptr };
    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton fallback { QMessageBox::Ok };
    QTimer timer;
    QPointer<QMessageBox> answering; // the box clicked last, until it closes
};

MessageBoxAnswerer::MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers,
    QMessageBox::StandardButton fallback)
    : m_state(new State)
{
    m_state->owner = this;
    m_state->answers = std::move(answers);
    m_state->fallback = fallback;
    m_state->timer.setInterval(20);
    State* state = m_state;
    QObject::connect(&state->timer, &QTimer::timeout, [state] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box clicked last is skipped while it is still closing, so one box is never recorded
        // or answered twice.
        if (!box || !box->isVisible() || box == state->answering)
            return;
        MessageBoxAnswerer* owner = state->owner;
        owner->texts << box->text();
        owner->captions << box->windowTitle();
        owner->icons.push_back(box->icon());
        QAbstractButton* defaultButton = box->defaultButton();
        // A box without a default button records `NoButton`.
        owner->defaults.push_back(defaultButton ? box->standardButton(defaultButton) : QMessageBox::NoButton);
        QMessageBox::StandardButton answer = state->fallback;
        // Scripted answers are used first and then the fallback. For example, with a script of
        // {Yes} and fallback Ok, the first box gets Yes and every later box gets Ok.
        if (!state->answers.empty()) {
            answer = state->answers.front();
            state->answers.pop_front();
        }
        state->answering = box;
        // If the box has no such button, `done` closes it with that code anyway.
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->done(answer);
    });
    state->timer.start();
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    // Deleting the state destroys its timer, so no box is answered after the answerer is gone.
    delete m_state;
}

void WhenModal(const std::function<bool(QWidget*)>& action, int timeoutMs)
{
    // The timer and clock outlive this call. The timeout lambda frees both once the action
    // succeeds or the time runs out.
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        bool done = false;
        if (modal && modal->isVisible()) {
            // The action may turn the event loop itself: no second tick meanwhile.
            timer->stop();
            done = action(modal);
            if (!done)
                timer->start();
        }
        // The time limit is only checked on a tick, so the timer ends at most about 20 ms after
        // `timeoutMs`.
        if (done || clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start();
}

}
