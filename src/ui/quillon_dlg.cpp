/*
 * Builds the main window and drives the search pages from it. OpenModePage runs pages modally one
 * after another, following each page's switch request, while m_pageOpen and the disabled mode
 * buttons keep a second page from opening. The please-wait and splash windows are hidden by
 * zero-delay timers that fire once a page's own event loop runs. CheckStartupLogPath checks a log
 * given at start through a StartupPage and opens its page, and the exit path removes the temporary
 * copies before closeEvent lets the window close.
 */
#include "ui/quillon_dlg.h"

#include "platform/temp_files.h"
#include "app/logs/recovery_log.h"
#include "app/session.h"
#include "ui/about_dialog.h"
#include "ui/basic_search.h"
#include "ui/deep_search.h"
#include "ui/help_dialog.h"
#include "ui/instruction_texts.h"
#include "ui/qt_page.h"
#include "ui/raw_search.h"
#include "ui/sig_duplicate.h"
#include "ui/signature_search.h"
#include "ui/splash_window.h"
#include "ui/wait_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace {

// Shown when the log given at start cannot be opened: %1 its path, %2 why.
constexpr const char* kStartupLogUnreadable
    = "The selected recovery Log (index of recovered files and folders) file cannot be opened.\n\n%1: %2\n\n"
      "Please browse the valid Log file or Scan the disk again.";

// Why a start-up log cannot be read: the system's description of the open
// failure, or that the path names something other than a file. Opened
// without blocking, so a FIFO given as the log cannot hold the program.
QString LogOpenFailure(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int error = 0;
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        // fstat on the opened descriptor checks the very object that was opened, not the path
        // again.
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = EISDIR;
        else if (!S_ISREG(info.st_mode))
            error = EINVAL;
        ::close(fd);
    }
    if (error == EINVAL)
        return QStringLiteral("not a regular file");
    // Error 0 means the path opened and is a regular file although the log check refused it, so
    // only a general reason can be given.
    if (error == 0)
        return QStringLiteral("it could not be read");
    // Any other errno becomes its system text, for example ENOENT gives "No such file or
    // directory" and EISDIR the directory message.
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

// The page used for the start-up log check: its message first closes the
// splash window, so the two never stand over each other.
class StartupPage : public QtPage {
public:
    StartupPage(QWidget* parent, std::function<void()> beforeMessage)
        : QtPage(parent)
        , m_beforeMessage(std::move(beforeMessage))
    {
    }
    void ShowMessage(std::string_view text, std::string_view caption, stelvoran::MessageIcon icon) override
    {
        // Runs before the base class shows the box, so the splash is gone before the message
        // appears.
        m_beforeMessage();
        QtPage::ShowMessage(text, caption, icon);
    }

private:
    std::function<void()> m_beforeMessage;
};

QLabel* Heading(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}

CQuillonDlg::CQuillonDlg(stelvoran::Session& session, const QString& startupLogPath, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_startupLogPath(startupLogPath)
{
    setObjectName("mainWindow");
    setWindowTitle("Stelvoran");
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Stelvoran");
    QFont big = title->font();
    big.setBold(true);
    // Twice the default point size.
    big.setPointSizeF(big.pointSizeF() * 2);
    title->setFont(big);
    layout->addWidget(title);
    auto* intro = new QLabel("Choose how to search the memory card, USB stick, external disk or disk image:");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // The mode rows live in one container so OpenModePage can disable every Go button with one
    // call.
    m_modeButtons = new QWidget;
    m_modeButtons->setObjectName("modeButtons");
    auto* grid = new QGridLayout(m_modeButtons);
    // Column 1, holding the descriptions, takes the spare width; the Go buttons sit in column 2.
    grid->setColumnStretch(1, 1);
    AddMode(grid, 0, ModeBasic, "Basic Search",
        "Basic Search is quick and recovers data in most common data loss cases on the basis of fundamental "
        "partition parameters.",
        "Start with 'Basic Search' mode");
    AddMode(grid, 1, ModeDeep, "Deep Search",
        "Deep Search thoroughly scans the storage media to recover data even in complicated data loss cases. Deep "
        "Search may be slower than Basic Search.",
        "Start with 'Deep Search' mode");
    AddMode(grid, 2, ModePhoto, "Photo Search",
        "This mode uses signature search algorithm to find individual photo file regardless of file system "
        "structure of storage media.",
        "Start with 'Photo Search' mode");
    AddMode(grid, 3, ModeVideo, "Video Search",
        "Video Search mode searched for lost videos using signature search algorithm regardless of file system "
        "structure of storage media.",
        "Start with 'Video Search' mode");
    AddMode(grid, 4, ModeSignature, "Signature Search",
        "This mode uses signature search algorithm to find different file types regardless of file system "
        "structure of storage media.",
        "Start with 'Signature Search' mode");
    layout->addWidget(m_modeButtons);

    auto* images = new QHBoxLayout;
    auto* attach = new QPushButton("Attach disk image...");
    attach->setObjectName("attachImageButton");
    attach->setToolTip("Search a raw disk image (made with dd or ddrescue) as a removable disk");
    connect(attach, &QPushButton::clicked, this, &CQuillonDlg::OnAttachImage);
    auto* attached = new QLabel;
    attached->setObjectName("attachedImagesLabel");
    attached->setWordWrap(true);
    images->addWidget(attach);
    images->addWidget(attached, 1);
    layout->addLayout(images);
    // Rebuilds the text from the catalog on each emit, listing only image disks by file name; with
    // none the label is cleared.
    connect(this, &CQuillonDlg::devicesChanged, this, [this, attached] {
        QStringList names;
        for (const auto& disk : m_session.catalog.Disks()) {
            if (disk.isImage)
                names << QFileInfo(QString::fromStdString(disk.file)).fileName();
        }
        attached->setText(names.isEmpty() ? QString() : "Attached images: " + names.join(", "));
    });

    auto* buttons = new QHBoxLayout;
    auto* about = new QPushButton("About Us");
    about->setObjectName("aboutButton");
    auto* help = new QPushButton("Need Help");
    help->setObjectName("helpButton");
    auto* exitButton = new QPushButton("Exit");
    exitButton->setObjectName("exitButton");
    connect(about, &QPushButton::clicked, this, [this] { CAboutDialog(this).exec(); });
    connect(help, &QPushButton::clicked, this, [this] { CHelpDialog(this).exec(); });
    connect(exitButton, &QPushButton::clicked, this, &CQuillonDlg::OnExit);
    buttons->addWidget(about);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);

    m_session.target.selectionKind = stelvoran::SelectionKind::None;
    // Fills the images label from whatever the catalog already holds.
    emit devicesChanged();
}

CQuillonDlg::~CQuillonDlg()
{
    // The QPointers are null once their windows are deleted elsewhere, so only live windows are
    // deleted here.
    if (m_pleaseWait)
        delete m_pleaseWait;
    if (m_splash)
        delete m_splash;
}

QPushButton* CQuillonDlg::AddMode(QGridLayout* grid, int row, int mode, const QString& title, const QString& text,
    const QString& tooltip)
{
    // Indexed by the mode value, so mode must be 0 to 5: ModeBasic (1) gives "basic", hence
    // "basicTitle", "basicText" and "basicButton".
    static const char* const kNames[] = { "", "basic", "deep", "photo", "video", "signature" };
    QString name = kNames[mode];
    auto* heading = Heading(title);
    heading->setObjectName(name + "Title");
    auto* description = new QLabel(text);
    description->setObjectName(name + "Text");
    description->setWordWrap(true);
    auto* button = new QPushButton("Go");
    button->setObjectName(name + "Button");
    button->setToolTip(tooltip);
    connect(button, &QPushButton::clicked, this, [this, mode] { OnModeButton(mode); });
    // Each mode takes two grid rows: the heading spans columns 0 and 1 of row 2·row, and the
    // description and Go button share row 2·row+1; Deep Search (row 1) uses grid rows 2 and 3.
    grid->addWidget(heading, row * 2, 0, 1, 2);
    grid->addWidget(description, row * 2 + 1, 1);
    grid->addWidget(button, row * 2 + 1, 2);
    return button;
}

// The mode descriptions wrap, so the height they need depends on the
// window's width. A window's minimum height does not follow that by itself,
// and its first size is cut to a part of the screen, which would clip the
// texts: each width sets the minimum height the layout needs at that width.
void CQuillonDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    QLayout* box = layout();
    if (!box || !box->hasHeightForWidth())
        return;
    // Uses the width the event reports; skipping a zero result and an unchanged value avoids
    // setting the same minimum on every resize.
    const int needed = box->totalHeightForWidth(event->size().width());
    if (needed > 0 && needed != minimumHeight())
        setMinimumHeight(needed);
}

bool CQuillonDlg::AttachImage(const QString& path, QString* error)
{
    std::string reason;
    // Only a successful attach emits devicesChanged, which refreshes the images label.
    bool ok = m_session.catalog.AttachImage(path.toStdString(), &reason);
    if (!ok && error)
        *error = QString::fromStdString(reason);
    if (ok)
        emit devicesChanged();
    return ok;
}

void CQuillonDlg::OnAttachImage()
{
    QString path = QFileDialog::getOpenFileName(this, "Attach disk image", QString(),
        "Disk images (*.img *.dd *.raw *.bin *.iso *.image);;All files (*)");
    // An empty path means the chooser was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    if (!AttachImage(path, &error))
        QMessageBox::information(this, "Message", "The disk image could not be attached.\n\n" + error);
}

void CQuillonDlg::OnModeButton(int mode)
{
    // Only one page at a time.
    if (m_pageOpen || mode < ModeBasic || mode > ModeSignature)
        return;
    // Only pages opened from a button reset this flag; a page reached by a switch request or a
    // start-up log keeps it.
    m_session.drives.logicalDrivesListed = false;
    OpenModePage(mode);
}

void CQuillonDlg::OpenModePage(int mode, const QString& logPath)
{
    // Guards against a nested call while a page's modal loop is running.
    if (m_pageOpen)
        return;
    int nextMode = mode;
    QString nextLog = logPath;
    // A page returning mode 2 with a log path opens Deep Search with that log next; a mode outside
    // ModeBasic to ModeSignature ends the loop.
    while (nextMode >= ModeBasic && nextMode <= ModeSignature) {
        m_mode = nextMode;
        stelvoran::ClearResults(m_session.results);
        // Clearing it makes the splash's predicate able to turn true and makes later
        // CheckStartupLogPath calls return at once.
        m_startupLogPath.clear();

        // A new wait window for each page; the one from the previous turn was deleted below.
        m_pleaseWait = CWaitWindow::PleaseWait(this);
        m_pleaseWait->ShowCentred();
        m_pleaseWait->StartTicking();

        m_pageOpen = true;
        m_modeButtons->setEnabled(false);
        emit pageOpened(m_mode);
        // Blocks in the page's modal loop; the test runner, when set, replaces RunPage.
        SearchSwitchRequest request = m_runner ? m_runner(m_mode, nextLog) : RunPage(m_mode, nextLog);
        if (m_pleaseWait) {
            m_pleaseWait->StopTicking();
            delete m_pleaseWait;
        }
        // Also covers a page that closed before its timer could close the splash.
        CloseSplash();
        m_pageOpen = false;
        m_modeButtons->setEnabled(true);
        emit pageClosed(m_mode);
        // After ExitConfirmed ran during a page, no switch request is followed.
        if (m_exiting)
            return;
        nextMode = request.mode;
        nextLog = request.logPath;
    }
}

SearchSwitchRequest CQuillonDlg::RunPage(int mode, const QString& logPath)
{
    // These pages take no log path and their request is always the default one.
    if (mode == ModePhoto || mode == ModeVideo || mode == ModeSignature) {
        std::unique_ptr<CCarvingPage> page;
        if (mode == ModePhoto)
            page = std::make_unique<CRawSearch>(m_session, this);
        else if (mode == ModeVideo)
            page = std::make_unique<CSignatureSearch>(m_session, this);
        else
            page = std::make_unique<CSigDuplicate>(m_session, this);
        // The timer belongs to the page, so it fires inside page->exec(); the wait window is only
        // hidden here and deleted by OpenModePage.
        QTimer::singleShot(0, page.get(), [this] {
            if (m_pleaseWait) {
                m_pleaseWait->StopTicking();
                m_pleaseWait->hide();
            }
        });
        page->exec();
        return {};
    }
    std::unique_ptr<CSearchPage> page;
    if (mode == ModeBasic)
        page = std::make_unique<CBasicSearch>(m_session, this, logPath);
    else
        page = std::make_unique<CDeepSearch>(m_session, this, logPath);
    // Once the page's own event loop turns, it has initialised: the wait
    // windows go.
    QTimer::singleShot(0, page.get(), [this] {
        if (m_pleaseWait) {
            m_pleaseWait->StopTicking();
            m_pleaseWait->hide();
        }
        CloseSplash();
    });
    page->exec();
    return page->SwitchRequest();
}

void CQuillonDlg::SetPageRunner(PageRunner runner)
{
    m_runner = std::move(runner);
}

void CQuillonDlg::CloseSplash()
{
    if (m_splash) {
        m_splash->close();
        // deleteLater defers the deletion to the event loop; the QPointer turns null once it
        // happens.
        m_splash->deleteLater();
    }
}

void CQuillonDlg::CheckStartupLogPath()
{
    if (m_startupLogPath.isEmpty())
        return;
    QString path = m_startupLogPath;
    // The splash receives a predicate that is true once the start-up log is handled and no page is
    // open.
    m_splash = new CSplashWindow([this] { return m_startupLogPath.isEmpty() && !m_pageOpen; }, this);
    m_splash->show();

    StartupPage page(this, [this] { CloseSplash(); });
    // A negative result means the log cannot be used; messages shown during the check go through
    // StartupPage and so close the splash first.
    int mode = stelvoran::CheckStartupLog(path.toStdString(), page);
    if (mode < 0) {
        // Say why, and go on with the main window: the user can load another
        // log or scan.
        CloseSplash();
        m_startupLogPath.clear();
        QMessageBox box(QMessageBox::Information, QStringLiteral("Message"),
            QString::fromUtf8(kStartupLogUnreadable).arg(QDir::toNativeSeparators(path), LogOpenFailure(path)), QMessageBox::Ok,
            this);
        box.setObjectName(QStringLiteral("startupLogUnreadable"));
        box.exec();
        return;
    }
    // Only Basic and Deep Search load a log; any other result closes the splash and leaves the
    // main window as it is.
    if (mode != ModeBasic && mode != ModeDeep) {
        CloseSplash();
        m_startupLogPath.clear();
        return;
    }
    // OpenModePage clears m_startupLogPath.
    OpenModePage(mode, path);
}

void CQuillonDlg::OnExit()
{
    // Restores a minimised window and brings it forward so the question appears over it.
    showNormal();
    raise();
    QMessageBox box(QMessageBox::Question, "Message", texts::kExitQuestion, QMessageBox::Yes | QMessageBox::No, this);
    // No is the default, so pressing Enter does not exit.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    ExitConfirmed();
}

void CQuillonDlg::ExitConfirmed()
{
    m_session.openCopies.Remove();
    m_exitCode = 0;
    m_exiting = true;
    // m_exiting is set before done(), so closeEvent accepts and OpenModePage stops switching;
    // done() ends the exec() in InitInstance.
    done(QDialog::Accepted);
}

void CQuillonDlg::closeEvent(QCloseEvent* event)
{
    if (m_exiting) {
        event->accept();
        return;
    }
    // The close box never closes directly; it becomes the exit question.
    event->ignore();
    OnExit();
}

void CQuillonDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape and Ctrl+Break never close the main window; F1 opens the help.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Cancel
        || (event->key() == Qt::Key_Pause && (event->modifiers() & Qt::ControlModifier))) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        CHelpDialog(this).exec();
        event->accept();
        return;
    }
    // Other keys go to QDialog, whose Escape handling ends in the empty reject().
    QDialog::keyPressEvent(event);
}

// Empty, so QDialog's reject never closes the main window.
void CQuillonDlg::reject()
{
    // Escape lands here through QDialog; the close box goes through closeEvent.
}
