#pragma once

// The splash window shown while a recovery log given at start loads:
// caption "Stelvoran", "Loading required information.\nPlease wait...".
// Every 2,000 ms it asks `done` and closes itself once that says so.

#include <QDialog>
#include <QTimer>

#include <functional>

class CSplashWindow : public QDialog {
    Q_OBJECT
public:
    CSplashWindow(std::function<bool()> done, QWidget* parent = nullptr);

    static constexpr int kPollIntervalMs = 2000;

private:
    std::function<bool()> m_done;
    QTimer m_poll;
};
