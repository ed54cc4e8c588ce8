#pragma once

// Helpers of the GUI tests: answering modal windows from a timer while the
// code under test runs its own event loop, and waiting with the event loop
// turning.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>

namespace uitest {

// Spins the event loop until `condition` holds or `timeoutMs` passed. The
// limit only ends a wait for something that is not coming: it is generous so
// that a busy machine never reaches it.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 120000);

// The first child of `parent` with `objectName` and type T (nullptr if none).
template <class T>
T* Find(QWidget* parent, const QString& objectName)
{
    return parent ? parent->findChild<T*>(objectName) : nullptr;
}

// While it lives, answers every modal QMessageBox that opens: with the next
// scripted button, or with `fallback` when the script is empty. Records the
// text, caption and icon of each box it answered.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers = {},
        QMessageBox::StandardButton fallback = QMessageBox::Ok);
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    QStringList texts;
    QStringList captions;
    std::vector<QMessageBox::Icon> icons;
    std::vector<QMessageBox::StandardButton> defaults; // each box's default button

    int Count() const { return texts.size(); }

private:
    struct State;
    State* m_state;
};

// Runs `action` once on the next active modal widget of type T (a dialog
// under test), polling every 20 ms for up to `timeoutMs`. Returns at once;
// the action runs from the event loop of whatever shows the dialog.
void WhenModal(const std::function<bool(QWidget*)>& action, int timeoutMs = 120000);

template <class T>
void WhenModalOf(std::function<void(T*)> action, int timeoutMs = 120000)
{
    WhenModal(
        [action](QWidget* widget) {
            auto* typed = qobject_cast<T*>(widget);
            if (!typed)
                return false;
            action(typed);
            return true;
        },
        timeoutMs);
}

}
