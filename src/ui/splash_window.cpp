/*
 * A non-modal loading dialog that polls a completion callback on a timer and closes itself once
 * the callback reports done.
 */
#include "ui/splash_window.h"

#include <QLabel>
#include <QVBoxLayout>

CSplashWindow::CSplashWindow(std::function<bool()> done, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_done(std::move(done))
{
    setObjectName("splashWindow");
    setWindowTitle("Stelvoran");
    setModal(false);
    auto* text = new QLabel("Loading required information.\nPlease wait...");
    text->setObjectName("splashText");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        // An empty callback counts as done, so the dialog closes at the first tick.
        if (!m_done || m_done()) {
            m_poll.stop();
            close();
        }
    });
    m_poll.start();
}
