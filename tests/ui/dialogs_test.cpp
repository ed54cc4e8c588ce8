// The dialogs: the collision window's six answers and Cancel, the media-
// removed, whole-disk and no-device answers, the populate window's cancel
// flag, the saving window's Stop and Skip, and the destination choice.

#include "app/session.h"
#include "ui/collision_dialog.h"
#include "ui/media_removed_dialog.h"
#include "ui/no_device_dialog.h"
#include "ui/nothing_found_window.h"
#include "ui/populate_window.h"
#include "ui/qt_page.h"
#include "ui/save_info_dialog.h"
#include "ui/saving_window.h"
#include "ui/wait_window.h"
#include "ui/whole_disk_dialog.h"
#include "ui_support.h"

#include "support/fixtures.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace stelvoran;

namespace {

// Presses `button` of the next modal dialog, after `prepare` ran on it.
void PressInNextDialog(const QString& button, std::function<void(QWidget*)> prepare = {})
{
    // Returns false when the dialog has no button of that object name, and true once it has been
    // clicked.
    uitest::WhenModal([button, prepare](QWidget* dialog) {
        auto* target = dialog->findChild<QPushButton*>(button);
        if (!target)
            return false;
        // The prepare step runs before the click, so whatever it sets in the fields is what the
        // dialog reads as the button closes it.
        if (prepare)
            prepare(dialog);
        target->click();
        return true;
    });
}

}

TEST(CollisionDialog, GivesTheSixAnswersAndCancel)
{
    struct Case {
        const char* button;
        bool applyAll;
        CollisionAnswer answer;
        const char* path;
    };
    // Each case first sets the file name field to "/d/edited.txt": the overwrite answers return
    // that edited name, the skip answers return an empty path, and rename returns the second path
    // given to Ask, "/d/a_dd_3.txt"; a ticked apply-all box turns each answer into its All form.
    const Case cases[] = {
        { "overwriteButton", false, CollisionAnswer::Overwrite, "/d/edited.txt" },
        { "skipButton", false, CollisionAnswer::Skip, "" },
        { "overwriteButton", true, CollisionAnswer::OverwriteAll, "/d/edited.txt" },
        { "skipButton", true, CollisionAnswer::SkipAll, "" },
        { "renameButton", false, CollisionAnswer::Rename, "/d/a_dd_3.txt" },
        { "renameButton", true, CollisionAnswer::RenameAll, "/d/a_dd_3.txt" },
    };
    for (const Case& c : cases) {
        PressInNextDialog(c.button, [&c](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("/d/edited.txt");
            dialog->findChild<QCheckBox*>("applyAllCheck")->setChecked(c.applyAll);
        });
        CollisionReply reply = CCollisionDialog::Ask({ "/d/a.txt", "/d/a_dd_3.txt" }, nullptr);
        EXPECT_EQ(reply.answer, c.answer) << c.button << " " << c.applyAll;
        EXPECT_FALSE(reply.cancelled);
        EXPECT_EQ(reply.path, c.path);
    }

    // Cancel reports SkipAll with the cancelled flag set, so a caller reading only the answer
    // skips the remaining collisions.
    PressInNextDialog("cancelButton");
    CollisionReply cancelled = CCollisionDialog::Ask({ "/d/a.txt", "/d/a_dd_3.txt" }, nullptr);
    EXPECT_EQ(cancelled.answer, CollisionAnswer::SkipAll);
    EXPECT_TRUE(cancelled.cancelled);
}

TEST(CollisionDialog, AnEmptyPathCannotBeChosen)
{
    // Built directly rather than through Ask, so the enabling of its buttons can be checked while
    // fields change: a blank new name disables Rename and an empty file name disables Overwrite.
    CCollisionDialog dialog({ "/d/a.txt", "/d/a_dd_0.txt" });
    auto* rename = dialog.findChild<QPushButton*>("renameButton");
    auto* overwrite = dialog.findChild<QPushButton*>("overwriteButton");
    EXPECT_TRUE(rename->isEnabled());
    dialog.findChild<QLineEdit*>("newFileNameEdit")->setText("  ");
    EXPECT_FALSE(rename->isEnabled());
    dialog.findChild<QLineEdit*>("fileNameEdit")->clear();
    EXPECT_FALSE(overwrite->isEnabled());
}

TEST(Dialogs, MediaRemovedWholeDiskAndNoDeviceAnswers)
{
    // Each Ask blocks in a modal loop, so the press must be armed before the call that opens the
    // dialog.
    PressInNextDialog("retryButton");
    EXPECT_EQ(CMediaRemovedDialog::Ask(nullptr), MediaRemovedAnswer::Retry);
    PressInNextDialog("retryButton", [](QWidget* dialog) { dialog->findChild<QCheckBox*>("retryAlwaysCheck")->setChecked(true); });
    EXPECT_EQ(CMediaRemovedDialog::Ask(nullptr), MediaRemovedAnswer::RetryAlways);
    PressInNextDialog("cancelSearchingButton");
    EXPECT_EQ(CMediaRemovedDialog::Ask(nullptr), MediaRemovedAnswer::CancelSearching);

    PressInNextDialog("searchEntireButton");
    EXPECT_TRUE(CWholeDiskDialog::Ask(nullptr));
    PressInNextDialog("goBackButton");
    EXPECT_FALSE(CWholeDiskDialog::Ask(nullptr));

    PressInNextDialog("noDeviceRetryButton");
    EXPECT_TRUE(CNoDeviceDialog::Ask(nullptr));
    PressInNextDialog("noDeviceExitButton");
    EXPECT_FALSE(CNoDeviceDialog::Ask(nullptr));

    QString text;
    // The label text is taken in the prepare step, before OK closes the dialog; the true argument
    // selects the Deep Search wording.
    PressInNextDialog("nothingFoundOkButton", [&text](QWidget* dialog) { text = dialog->findChild<QLabel*>("nothingFoundText")->text(); });
    CNothingFoundWindow::Show(true, nullptr);
    EXPECT_EQ(text, "Recovery is not possible in Deep Search Mode, use other search mode to recover your data.");
}

TEST(Dialogs, PopulateCancelSetsTheFlagAndHidingClearsIt)
{
    // The window writes to this shared flag; the test reads it to see what Cancel and hiding do.
    std::atomic<bool> cancelled { false };
    QWidget page;
    page.resize(400, 300);
    page.show();
    CPopulate window(cancelled, &page);
    window.ShowCentred();
    EXPECT_TRUE(window.isVisible());
    // Cancel both hides the window and sets the flag.
    window.findChild<QPushButton*>("populateCancelButton")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(cancelled.load());

    // The next listing shows the window again and hides it at its end.
    window.ShowCentred();
    // Showing the window again does not clear the flag; only hiding it does, so the flag stays set
    // until the window goes away.
    EXPECT_TRUE(cancelled.load());
    window.hide();
    EXPECT_FALSE(cancelled.load());
}

TEST(Dialogs, SavingWindowStopSkipAndReports)
{
    Session session;
    QWidget parent;
    QtPage page(&parent);
    CSavingWindow window(session, &parent);
    // After binding, text set on the page under a save role appears in the window's matching label
    // without further calls.
    window.Bind(page);
    window.show();
    EXPECT_EQ(window.findChild<QLabel*>("savingBytes")->text(), "0 / 0 Bytes");

    page.SetText(TextRole::SaveFileName, "photo.jpg");
    page.SetText(TextRole::SaveBytes, "4096 / 10000 Bytes");
    EXPECT_EQ(window.findChild<QLabel*>("savingFileName")->text(), "photo.jpg");
    EXPECT_EQ(window.findChild<QLabel*>("savingBytes")->text(), "4096 / 10000 Bytes");
    // For SetFolders(7, 5) the label reads "5 / 5"; a later SaveFolderCount text replaces it.
    window.SetFolders(7, 5);
    EXPECT_EQ(window.findChild<QLabel*>("savingFolders")->text(), "5 / 5");
    page.SetText(TextRole::SaveFolderCount, "2 / 6");
    EXPECT_EQ(window.findChild<QLabel*>("savingFolders")->text(), "2 / 6");

    // The whole save's rate, on a clock the test moves: 1 MB a second of
    // 20 MB.
    ProgressRate::Clock::time_point now {};
    // The page reads time from this test clock: at second n the save reports n MB of 20 MB, so
    // after 10 seconds 10 MB are done at 1.0 MB/s and the other 10 MB take 0:10 more.
    page.SetRateClock([&now] { return now; });
    for (int second = 0; second <= 10; ++second) {
        now = ProgressRate::Clock::time_point {} + std::chrono::seconds(second);
        page.Bar(BarRole::SaveTotal).SetWork(1'000'000ull * static_cast<std::uint64_t>(second), 20'000'000, 1);
    }
    EXPECT_EQ(window.findChild<QLabel*>("savingRate")->text(),
        QStringLiteral("0:10 elapsed \u00B7 0:10 left \u00B7 1.0 MB/s"));

    // Skip sets only skipCurrent; Stop then sets stopAll as well.
    window.findChild<QPushButton*>("savingSkipButton")->click();
    EXPECT_TRUE(session.skipCurrent.load());
    EXPECT_FALSE(session.stopAll.load());
    window.findChild<QPushButton*>("savingStopButton")->click();
    EXPECT_TRUE(session.stopAll.load());

    QString shortPath = "/media/dest/DCIM/photo.jpg";
    // A short path comes back unchanged; a path over 70 characters gets a space before each slash,
    // so its count of " /" equals its count of slashes.
    EXPECT_EQ(CSavingWindow::WrappedPath(shortPath), shortPath);
    QString longPath = "/media/destination/Recovered/DCIM/100CANON/holidays/2013/march/IMG_0001.JPG";
    ASSERT_GT(longPath.size(), 70);
    EXPECT_EQ(CSavingWindow::WrappedPath(longPath).count(" /"), longPath.count('/'));
}

// A search page deletes its children in the order they were made: its page
// object goes before a saving window that still waits for its deferred
// deletion. The window then closes without touching the page that is gone.
TEST(Dialogs, SavingWindowOutlivingItsPageClosesWithoutIt)
{
    Session session;
    auto* parent = new QWidget;
    // The parent owns both the page and the window, so deleting the parent deletes them in the
    // order they were made, page first.
    auto* page = new QtPage(parent, parent);
    auto* window = new CSavingWindow(session, parent);
    window->Bind(*page);
    page->SetText(TextRole::SaveFileName, "photo.jpg");
    EXPECT_EQ(window->findChild<QLabel*>("savingFileName")->text(), "photo.jpg");

    QPointer<QtPage> pageLeft(page);
    QPointer<CSavingWindow> windowLeft(window);
    QPointer<QLabel> label(window->findChild<QLabel*>("savingFileName"));
    QPointer<QProgressBar> bar(window->findChild<QProgressBar*>("savingFileBar"));
    // The guarded pointers show that the page, the window and its label and bar are all gone after
    // the parent's deletion, and reaching the checks shows the window closed without touching the
    // page.
    delete parent;
    EXPECT_TRUE(pageLeft.isNull());
    EXPECT_TRUE(windowLeft.isNull());
    EXPECT_TRUE(label.isNull());
    EXPECT_TRUE(bar.isNull());
}

TEST(Dialogs, DestinationOnTheSourceIsRefused)
{
    test::TempDir source;
    test::TempDir other;
    std::filesystem::create_directories(source.Path() + "/inner");
    // The chooser's answers in order: first a folder inside the source, then a folder elsewhere.
    QStringList answers { QString::fromStdString(source.Path() + "/inner"), QString::fromStdString(other.Path()) };
    // The folder chooser is replaced so no native dialog opens; each call takes the next queued
    // answer.
    SetFolderChooser([&answers](QWidget*) { return answers.takeFirst(); });

    uitest::MessageBoxAnswerer answerer;
    PressInNextDialog("continueButton");
    // The first choice lies inside the source folder: it is refused with one message and an empty
    // string is returned.
    EXPECT_EQ(ChooseDestination(nullptr, { QString::fromStdString(source.Path()) }), QString());
    ASSERT_EQ(answerer.Count(), 1);
    EXPECT_TRUE(answerer.texts[0].startsWith("Please select only different drive"));

    PressInNextDialog("continueButton");
    EXPECT_EQ(ChooseDestination(nullptr, { QString::fromStdString(source.Path()) }), QString::fromStdString(other.Path()));
    // The chooser is reset so no later call reaches this lambda after its answers list is gone.
    SetFolderChooser(nullptr);
}

TEST(Dialogs, PleaseWaitBarMovesInStepsOfTwo)
{
    QWidget parent;
    // PleaseWait hands back a raw pointer; the test deletes the window itself at the end.
    CWaitWindow* window = CWaitWindow::PleaseWait(&parent);
    window->ShowCentred();
    window->StartTicking();
    // Waiting until the bar reaches 6 lets several ticks pass; an even value after that agrees
    // with steps of two.
    ASSERT_TRUE(uitest::WaitUntil([&] { return window->Bar()->value() >= 6; }));
    EXPECT_EQ(window->Bar()->value() % 2, 0);
    window->StopTicking();
    delete window;
}
