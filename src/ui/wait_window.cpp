#include "ui/wait_window.h"
#include "ui/window_placement.h"

#include "platform/progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTickMs = 80;

}

CWaitWindow::CWaitWindow(const QString& text, bool withBar, bool withStop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("waitWindow");
    setWindowTitle("Stelvoran");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(text);
    m_text->setObjectName("waitText");
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    if (withBar) {
        m_bar = new QProgressBar;
        m_bar->setObjectName("waitBar");
        m_bar->setRange(0, 100);
        m_bar->setValue(0);
        layout->addWidget(m_bar);
        m_progress.SetListener([this](const stelvoran::ProgressState& state) {
            // Set from the tick timer on the UI thread only.
            m_bar->setRange(state.low, std::max(state.high, state.low + 1));
            m_bar->setValue(state.position);
        });
    }
    if (withStop) {
        m_stop = new QPushButton("Stop");
        m_stop->setObjectName("waitStopButton");
        connect(m_stop, &QPushButton::clicked, this, &CWaitWindow::stopPressed);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(m_stop);
        layout->addLayout(row);
    }
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        ++m_ticks;
        stelvoran::StepProgress(m_progress, 0, 100, m_ticks);
    });
    setMinimumWidth(360);
}

CWaitWindow* CWaitWindow::PleaseWait(QWidget* parent)
{
    auto* window = new CWaitWindow("Loading required information. Please wait...", true, false, parent);
    window->setObjectName("pleaseWaitWindow");
    return window;
}

CWaitWindow* CWaitWindow::OpeningFile(const QString& sizeText, const QString& name, QWidget* parent)
{
    auto* window = new CWaitWindow(
        QString("Opening File : %1 %2\nThis may take a while, Please wait...").arg(sizeText.trimmed(), name), false, true,
        parent);
    window->setObjectName("openWaitWindow");
    return window;
}

void CWaitWindow::SetText(const QString& text)
{
    m_text->setText(text);
}

void CWaitWindow::StartTicking()
{
    if (!m_bar)
        return;
    m_ticks = 0;
    stelvoran::SetProgressRange(m_progress, 0, 100, 2);
    m_tick.start();
}

void CWaitWindow::StopTicking()
{
    m_tick.stop();
}

void CWaitWindow::ShowCentred()
{
    CentreOnParent(*this);
    show();
    raise();
}
