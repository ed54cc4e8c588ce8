// The main window: its buttons, the About and Help windows, the exit
// question and the clean-up of Open's temporary copies, disk images from the
// command line, one page at a time, and the start-up log check.

#include "app/session.h"
#include "ui/about_dialog.h"
#include "ui/help_dialog.h"
#include "ui/quillon_app.h"
#include "ui/quillon_dlg.h"
#include "ui_support.h"

#include "support/fixtures.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace stelvoran;

namespace {

// Returns null when the window has no button of that object name; ShowsEveryMode asserts on the
// result, while the other tests dereference it directly and would crash on a renamed button.
QPushButton* Button(QWidget* window, const char* name)
{
    return window->findChild<QPushButton*>(name);
}

// Points $TMPDIR at a fresh folder for the life of the object.
class ScopedTmpDir {
public:
    // Remembers the current TMPDIR before overwriting it (the last argument 1 forces the
    // overwrite); m_old stays empty when TMPDIR was unset, which the destructor reads as "unset it
    // again".
    ScopedTmpDir()
    {
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        setenv("TMPDIR", m_dir.Path().c_str(), 1);
    }
    // Runs before the members are destroyed, so TMPDIR is restored while m_dir's folder still
    // exists and is removed only afterwards.
    ~ScopedTmpDir()
    {
        if (m_old.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_old.c_str(), 1);
    }
    const std::string& Path() const { return m_dir.Path(); }

private:
    // Declared before m_old, so it is constructed first and its path is ready for the constructor
    // body.
    test::TempDir m_dir;
    std::string m_old;
};

// Creates or truncates the file with one byte; the temporary stream is flushed and closed at the
// end of the statement, so the file exists on return.
void Touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

}

TEST(MainWindow, ShowsEveryMode)
{
    Session session;
    CQuillonDlg window(session);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Stelvoran");
    struct Mode {
        const char* button;
        const char* tooltip;
    };
    // One entry per mode button: five buttons, each checked for presence, visibility, enabled
    // state and exact tooltip text.
    for (const Mode& mode : { Mode { "basicButton", "Start with 'Basic Search' mode" },
             Mode { "deepButton", "Start with 'Deep Search' mode" },
             Mode { "photoButton", "Start with 'Photo Search' mode" },
             Mode { "videoButton", "Start with 'Video Search' mode" },
             Mode { "signatureButton", "Start with 'Signature Search' mode" } }) {
        QPushButton* button = Button(&window, mode.button);
        // ASSERT ends the whole test at the first missing button; the streamed name tells which
        // one.
        ASSERT_NE(button, nullptr) << mode.button;
        EXPECT_TRUE(button->isVisible()) << mode.button;
        EXPECT_TRUE(button->isEnabled()) << mode.button;
        EXPECT_EQ(button->toolTip(), mode.tooltip);
    }
    EXPECT_TRUE(window.findChild<QLabel*>("videoText")->isVisible());
    EXPECT_TRUE(window.findChild<QLabel*>("photoText")->isVisible());
    EXPECT_EQ(window.findChild<QLabel*>("photoText")->text(),
        "This mode uses signature search algorithm to find individual photo file regardless of file system "
        "structure of storage media.");
    // Showing the window does not choose a mode; one is chosen only through a button.
    EXPECT_EQ(window.CurrentMode(), CQuillonDlg::ModeNone);
}

TEST(MainWindow, ModeTextsShowWhole)
{
    // Each description gets the height its wrapped lines need at the width
    // it is given, on a screen of the size the program is used on.
    Session session;
    CQuillonDlg window(session);
    window.show();
    ASSERT_TRUE(uitest::WaitUntil([&] { return window.isVisible(); }));
    // Lets pending layout requests run so label sizes are final before their heights are read.
    QCoreApplication::processEvents();
    for (const char* name : { "basicText", "deepText", "photoText", "videoText", "signatureText" }) {
        auto* label = window.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->wordWrap()) << name;
        // A label at least as tall as heightForWidth at its present width shows every wrapped line
        // without clipping.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
        EXPECT_GE(label->height(), label->minimumSizeHint().height()) << name;
    }
}

TEST(MainWindow, AboutAndHelpWindowsOpen)
{
    Session session;
    CQuillonDlg window(session);
    window.show();
    bool aboutShown = false;
    // Registered before the click because the dialog runs modally and the click does not return
    // until accept() ends it.
    uitest::WhenModalOf<CAboutDialog>([&](CAboutDialog* dialog) {
        aboutShown = dialog->findChild<QLabel*>("aboutText")->text().contains("never written");
        dialog->accept();
    });
    Button(&window, "aboutButton")->click();
    EXPECT_TRUE(aboutShown);

    bool helpShown = false;
    uitest::WhenModalOf<CHelpDialog>([&](CHelpDialog* dialog) {
        helpShown = true;
        dialog->accept();
    });
    Button(&window, "helpButton")->click();
    EXPECT_TRUE(helpShown);
}

TEST(MainWindow, ExitAsksFirstAndRemovesOpensPrivateFolder)
{
    // Declared before the Session, so TMPDIR already points at the fresh folder when the Session
    // is built and is restored only after the Session is destroyed.
    ScopedTmpDir temporary;
    // Names like the copies' in the shared folder belong to someone else.
    Touch(temporary.Path() + "/QTC1.jpg");
    Touch(temporary.Path() + "/notes.txt");

    Session session;
    const std::string copies = session.openCopies.Path();
    // A non-empty path is needed so the later check that the folder no longer exists means it was
    // removed.
    ASSERT_FALSE(copies.empty());
    Touch(copies + "/QTC1.jpg");
    Touch(copies + "/QTC2");
    CQuillonDlg window(session);
    window.show();

    // Escape never closes the main window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers synchronously, so the visibility check right after sees the result of
    // Escape.
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(window.isVisible());

    {
        // Answers No, which must keep the window open and leave the copies in place, as checked
        // after the block.
        uitest::MessageBoxAnswerer answerer({ QMessageBox::No });
        Button(&window, "exitButton")->click();
        ASSERT_EQ(answerer.Count(), 1);
        EXPECT_EQ(answerer.texts[0], "Do you want to exit from Stelvoran?");
        EXPECT_EQ(answerer.captions[0], "Message");
        EXPECT_EQ(answerer.icons[0], QMessageBox::Question);
        EXPECT_EQ(answerer.defaults[0], QMessageBox::No);
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(std::filesystem::exists(copies + "/QTC1.jpg"));

    {
        // The close box asks the same question.
        uitest::MessageBoxAnswerer answerer({ QMessageBox::Yes });
        // close() goes through the same question; answering Yes lets the window close with exit
        // code 0 and removes the copies folder.
        window.close();
        EXPECT_EQ(answerer.Count(), 1);
    }
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.ExitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(copies));
    EXPECT_TRUE(std::filesystem::exists(temporary.Path() + "/QTC1.jpg"));
    EXPECT_TRUE(std::filesystem::exists(temporary.Path() + "/notes.txt"));
}

TEST(MainWindow, ImagesFromTheCommandLineAreAttached)
{
    // Images come as "--image path" or "--image=path"; the quoted bare argument becomes the log
    // path without its quotes. A missing image still parses, since existence is checked only when
    // attaching.
    StartOptions options = ParseStartOptions(
        { "--image", QString::fromStdString(test::FixtureImage("fat32")), "--image=/nowhere/missing.img", "\"/logs/scan one.QTF\"" });
    ASSERT_TRUE(options.ok);
    ASSERT_EQ(options.images.size(), 2);
    EXPECT_EQ(options.logPath, "/logs/scan one.QTF");

    Session session;
    CQuillonDlg window(session);
    EXPECT_TRUE(window.AttachImage(options.images[0]));
    QString error;
    // The error text is filled only on failure; the catalog then holds just the one good image.
    EXPECT_FALSE(window.AttachImage(options.images[1], &error));
    EXPECT_FALSE(error.isEmpty());
    auto disks = session.catalog.Disks();
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_TRUE(disks[0].isImage);
    EXPECT_FALSE(session.catalog.Drives().empty());
    EXPECT_TRUE(window.findChild<QLabel*>("attachedImagesLabel")->text().contains("fat32.img"));

    // --image without a value and an unknown option both make parsing fail.
    EXPECT_FALSE(ParseStartOptions({ "--image" }).ok);
    EXPECT_FALSE(ParseStartOptions({ "--bogus" }).ok);
}

TEST(MainWindow, LogPathQuotesAreStripped)
{
    // Both quotes, surrounding spaces, a lone leading quote, and the empty string, which stays
    // empty.
    const std::pair<QString, QString> cases[] = {
        { "\"/home/u/scan.QTF\"", "/home/u/scan.QTF" },
        { "  /home/u/scan.QTF ", "/home/u/scan.QTF" },
        { "\"/home/u/a b.QTF", "/home/u/a b.QTF" },
        { "", "" },
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(StripLogPathQuotes(given), expected) << given.toStdString();
}

TEST(MainWindow, OnePageAtATimeAndSwitchRequestsOpenTheOtherPage)
{
    Session session;
    CQuillonDlg window(session);
    window.show();
    std::vector<std::pair<int, QString>> runs;
    // The runner stands in for the page and runs synchronously inside the click; the request it
    // returns decides whether another page opens.
    window.SetPageRunner([&](int mode, const QString& logPath) {
        runs.emplace_back(mode, logPath);
        // A second click while the page is open opens nothing.
        EXPECT_TRUE(window.PageOpen());
        EXPECT_FALSE(window.findChild<QWidget*>("modeButtons")->isEnabled());
        // A mode click while a page is open must add no run; runs only grows because of the
        // returned request.
        window.OnModeButton(CQuillonDlg::ModeDeep);
        SearchSwitchRequest request;
        // Only the first run asks to switch to Deep with a log; the second returns an empty
        // request, so the chain stops at two runs.
        if (runs.size() == 1) {
            request.mode = CQuillonDlg::ModeDeep;
            request.logPath = "/logs/deep.QTF";
        }
        return request;
    });
    Button(&window, "basicButton")->click();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(int(CQuillonDlg::ModeBasic), QString()));
    EXPECT_EQ(runs[1], std::make_pair(int(CQuillonDlg::ModeDeep), QString("/logs/deep.QTF")));
    EXPECT_FALSE(window.PageOpen());
    EXPECT_TRUE(window.findChild<QWidget*>("modeButtons")->isEnabled());

    // The carving modes open their pages.
    window.OnModeButton(CQuillonDlg::ModeSignature);
    window.OnModeButton(CQuillonDlg::ModeVideo);
    window.OnModeButton(CQuillonDlg::ModePhoto);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[2].first, int(CQuillonDlg::ModeSignature));
    EXPECT_EQ(runs[3].first, int(CQuillonDlg::ModeVideo));
    EXPECT_EQ(runs[4].first, int(CQuillonDlg::ModePhoto));
}

TEST(MainWindow, StartupLogCheck)
{
    test::TempDir folder;
    std::string invalid = folder.Path() + "/invalid.QTF";
    // A readable file whose content is not a recovery log, so the check reaches the "invalid"
    // message rather than the "cannot be opened" one.
    std::ofstream(invalid) << "this is not a recovery log";

    {
        Session session;
        CQuillonDlg window(session, QString::fromStdString(invalid));
        int runs = 0;
        window.SetPageRunner([&](int, const QString&) {
            ++runs;
            return SearchSwitchRequest {};
        });
        window.show();
        uitest::MessageBoxAnswerer answerer;
        // Must show one message, open no page, clear the remembered log path and leave the main
        // window showing.
        window.CheckStartupLogPath();
        ASSERT_EQ(answerer.Count(), 1);
        EXPECT_TRUE(answerer.texts[0].startsWith("The selected recovery Log (index of recovered files and folders) file is invalid"));
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.StartupLogPath().isEmpty());
        auto* splash = window.findChild<QWidget*>("splashWindow");
        // Either no splash window was ever made or it is hidden again.
        EXPECT_TRUE(!splash || !splash->isVisible());
    }
    // A log that cannot be opened is named with the system's reason, and the
    // program goes on with the main window (a FIFO must not hold it).
    std::string fifo = folder.Path() + "/fifo.QTF";
    // A FIFO would block a reader until a writer opens it, so the check must turn it away as not a
    // regular file instead of opening it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Unreadable {
        std::string path;
        const char* reason;
    };
    // Each path is expected in the message as "path: reason": a missing file, a directory, and the
    // FIFO.
    const Unreadable cases[] = {
        { folder.Path() + "/missing.QTF", "No such file or directory" },
        { folder.Path(), "Is a directory" },
        { fifo, "not a regular file" },
    };
    for (const auto& c : cases) {
        // A fresh session and window per case, so no case sees another's state.
        Session session;
        CQuillonDlg window(session, QString::fromStdString(c.path));
        int runs = 0;
        window.SetPageRunner([&](int, const QString&) {
            ++runs;
            return SearchSwitchRequest {};
        });
        window.show();
        uitest::MessageBoxAnswerer answerer;
        window.CheckStartupLogPath();
        ASSERT_EQ(answerer.Count(), 1) << c.path;
        EXPECT_TRUE(answerer.texts[0].startsWith("The selected recovery Log (index of recovered files and folders) file "
                                                 "cannot be opened."))
            << c.path;
        EXPECT_TRUE(answerer.texts[0].contains(QString::fromStdString(c.path + ": " + c.reason))) << answerer.texts[0].toStdString();
        EXPECT_EQ(answerer.captions[0], "Message");
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(window.isVisible()) << c.path;
        EXPECT_TRUE(window.StartupLogPath().isEmpty());
        auto* splash = window.findChild<QWidget*>("splashWindow");
        EXPECT_TRUE(!splash || !splash->isVisible());
    }
}
