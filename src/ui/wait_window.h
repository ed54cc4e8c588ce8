#pragma once

// Small modeless wait windows: the main window's please-wait window
// ("Loading required information. Please wait..." with a bar that moves one
// step of 2 every 80 ms while a page opens) and the Open action's window
// ("Opening File : " with the size and name, "This may take a while, Please
// wait...", and Stop).

#include "platform/progress_bar.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

class CWaitWindow : public QDialog {
    Q_OBJECT
public:
    CWaitWindow(const QString& text, bool withBar, bool withStop, QWidget* parent = nullptr);

    // The please-wait window of the main window.
    static CWaitWindow* PleaseWait(QWidget* parent);
    // The Open action's window for a file of `sizeText` named `name`.
    static CWaitWindow* OpeningFile(const QString& sizeText, const QString& name, QWidget* parent);

    void SetText(const QString& text);
    QProgressBar* Bar() const { return m_bar; }

    // Sets the bar to 0..100 step 2 and moves it one step every 80 ms.
    void StartTicking();
    void StopTicking();
    // Centres the window on its parent, shows it and raises it.
    void ShowCentred();

signals:
    void stopPressed();

private:
    QLabel* m_text;
    QProgressBar* m_bar { nullptr };
    QPushButton* m_stop { nullptr };
    stelvoran::ProgressBar m_progress;
    QTimer m_tick;
    std::uint64_t m_ticks { 0 };
};
