/*
 * Builds the saving progress window and connects it to the shared Session and a QtPage. Stop and
 * Skip set the session's stop-all and skip-current flags, then emit signals. Bind hands the
 * window's labels, bars and rate line to the page's save roles, so the saver's reports land here.
 * Unbind hands back nulls, and it runs on rebinding and in the destructor. The close box and
 * Escape act as Stop and do not close the window.
 */
#include "ui/saving_window.h"

#include "app/session.h"
#include "ui/qt_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace stelvoran;

namespace {

// Paths longer than this wrap at their separators.
constexpr int kWrapPathLength = 70;

}

CSavingWindow::CSavingWindow(Session& session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
{
    setObjectName("savingWindow");
    setWindowTitle("Saving Files...");

    // Labels and bars are made children of the window, so they are deleted with it; the object
    // names let them be looked up by name.
    auto makeLabel = [this](const QString& text, const char* name) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        return label;
    };
    auto makeBar = [this](const char* name) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(name);
        // Bars hold percentages; SetFolders works out its bar's percent itself.
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    };
    m_fileName = makeLabel({}, "savingFileName");
    m_filePath = makeLabel({}, "savingFilePath");
    m_filePath->setWordWrap(true);
    m_bytes = makeLabel("0 / 0 Bytes", "savingBytes");
    m_files = makeLabel("0 / 0", "savingFiles");
    m_folders = makeLabel("0 / 0", "savingFolders");
    // Stays hidden until ShowGathering(true).
    m_gathering = makeLabel("Gathering Clusters Linking Information. This may take a while, Please wait...", "savingGathering");
    m_gathering->hide();
    m_rate = makeLabel({}, "savingRate");
    m_fileBar = makeBar("savingFileBar");
    m_totalBar = makeBar("savingTotalBar");
    m_folderBar = makeBar("savingFolderBar");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("File Name :"), 0, 0);
    grid->addWidget(m_fileName, 0, 1);
    grid->addWidget(new QLabel("File Path  :"), 1, 0);
    grid->addWidget(m_filePath, 1, 1);
    grid->addWidget(new QLabel(" Recovered Current File :"), 2, 0);
    grid->addWidget(m_bytes, 2, 1);
    grid->addWidget(m_fileBar, 3, 0, 1, 2);
    grid->addWidget(new QLabel("Total Files Recovered :"), 4, 0);
    grid->addWidget(m_files, 4, 1);
    grid->addWidget(m_totalBar, 5, 0, 1, 2);
    grid->addWidget(new QLabel("Total Folders Recovered :"), 6, 0);
    grid->addWidget(m_folders, 6, 1);
    grid->addWidget(m_folderBar, 7, 0, 1, 2);
    grid->addWidget(m_rate, 8, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    m_stop = new QPushButton("Stop", this);
    m_stop->setObjectName("savingStopButton");
    m_skip = new QPushButton("Skip", this);
    m_skip->setObjectName("savingSkipButton");
    // The flag is set before the signal, so a receiver of stopPressed already sees it set.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_session.stopAll.store(true);
        emit stopPressed();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] {
        m_session.skipCurrent.store(true);
        emit skipPressed();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);
    buttons->addWidget(m_skip);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_gathering);
    layout->addLayout(buttons);
    setMinimumWidth(520);
}

CSavingWindow::~CSavingWindow()
{
    // Hands the roles back so the page is not left pointing at labels that are about to be
    // deleted.
    Unbind();
}

void CSavingWindow::Bind(QtPage& page)
{
    // Unbinding first releases any earlier page, so after a second Bind only the new page reports
    // into this window.
    Unbind();
    m_page = &page;
    page.BindText(TextRole::SaveFileName, m_fileName);
    page.BindText(TextRole::SaveBytes, m_bytes);
    page.BindText(TextRole::SaveCount, m_files);
    page.BindBar(BarRole::SaveFile, m_fileBar);
    page.BindBar(BarRole::SaveTotal, m_totalBar);
    page.BindText(TextRole::SaveFolderCount, m_folders);
    page.BindBar(BarRole::SaveFolders, m_folderBar);
    // The rate is restarted before it is bound, so elapsed time and rate count from this save.
    page.RestartRate(BarRole::SaveTotal);
    page.BindRateText(BarRole::SaveTotal, m_rate);
    // A new save starts from zero, whatever the last one left in the roles.
    m_bytes->setText("0 / 0 Bytes");
    m_files->setText("0 / 0");
    m_folders->setText("0 / 0");
}

void CSavingWindow::Unbind()
{
    // m_page is a QPointer, so a page already destroyed reads as null and is skipped.
    if (!m_page)
        return;
    m_page->BindText(TextRole::SaveFileName, nullptr);
    m_page->BindText(TextRole::SaveBytes, nullptr);
    m_page->BindText(TextRole::SaveCount, nullptr);
    m_page->BindBar(BarRole::SaveFile, nullptr);
    m_page->BindBar(BarRole::SaveTotal, nullptr);
    m_page->BindText(TextRole::SaveFolderCount, nullptr);
    m_page->BindBar(BarRole::SaveFolders, nullptr);
    m_page->BindRateText(BarRole::SaveTotal, nullptr);
    m_page = nullptr;
}

QString CSavingWindow::WrappedPath(const QString& path)
{
    // Paths of 70 characters or fewer are returned as they are. A longer "/a/b/c…" becomes " /a /b
    // /c…", leading space included.
    if (path.size() <= kWrapPathLength)
        return path;
    QString wrapped = path;
    wrapped.replace('/', " /");
    return wrapped;
}

void CSavingWindow::SetFilePath(const QString& path)
{
    m_filePath->setText(WrappedPath(path));
}

void CSavingWindow::SetFolders(std::uint64_t done, std::uint64_t total)
{
    // The done count is clamped to the total: 7 of 5 shows "5 / 5" and a full bar. A total of 0
    // gives 0% rather than a division by zero.
    done = std::min(done, total);
    m_folders->setText(QString("%1 / %2").arg(done).arg(total));
    int percent = total == 0 ? 0 : static_cast<int>(done * 100 / total);
    m_folderBar->setValue(percent);
}

void CSavingWindow::ShowGathering(bool shown)
{
    m_gathering->setVisible(shown);
}

void CSavingWindow::reject()
{
    // Does not call QDialog::reject, so the window stays open; whoever handles stopPressed decides
    // when it closes.
    m_session.stopAll.store(true);
    emit stopPressed();
}
