// The page over Qt widgets: worker threads wait for answers while the UI
// thread shows the windows, texts reach their labels coalesced, and Release()
// lets waiting workers go.

#include "ui/collision_dialog.h"
#include "ui/qt_page.h"
#include "ui_support.h"

#include "platform/progress.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace stelvoran;

// The answerer hands out Ok, No and Yes in turn, one per box, so the worker's first AskYesNo must
// come back false and its second true.
TEST(QtPage, WorkerQuestionsWaitForTheScriptedAnswers)
{
    QWidget parent;
    QtPage page(&parent);
    uitest::MessageBoxAnswerer answerer({ QMessageBox::Ok, QMessageBox::No, QMessageBox::Yes });

    std::atomic<int> stage { 0 };
    // first starts true, so only the scripted No can make it false and the check below shows that
    // the answer came back to the worker.
    bool first = true;
    bool second = false;
    std::jthread worker([&] {
        page.ShowMessage("Scanning is done.", "Message", MessageIcon::Information);
        stage = 1;
        first = page.AskYesNo("Save the log?", "Message", MessageIcon::Question);
        stage = 2;
        second = page.AskYesNo("Really?", "Caption", MessageIcon::Warning);
        stage = 3;
    });
    // stage reaching 3 shows that all three calls returned on the worker's side before the
    // recorded texts, captions and icons are compared.
    ASSERT_TRUE(uitest::WaitUntil([&] { return stage.load() == 3; }));
    worker.join();

    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    ASSERT_EQ(answerer.Count(), 3);
    EXPECT_EQ(answerer.texts[0], "Scanning is done.");
    EXPECT_EQ(answerer.captions[0], "Message");
    EXPECT_EQ(answerer.icons[0], QMessageBox::Information);
    EXPECT_EQ(answerer.texts[1], "Save the log?");
    EXPECT_EQ(answerer.icons[1], QMessageBox::Question);
    EXPECT_EQ(answerer.captions[2], "Caption");
    EXPECT_EQ(answerer.icons[2], QMessageBox::Warning);
}

TEST(QtPage, WorkerBlocksUntilTheCollisionWindowIsAnswered)
{
    QWidget parent;
    QtPage page(&parent);
    std::atomic<bool> returned { false };
    CollisionReply reply;
    std::jthread worker([&] {
        // The first path is the one that clashes and is shown in the window; the second is a
        // proposed new name, which the reply is expected to carry back.
        reply = page.AskCollision({ "/dest/a.txt", "/dest/a_dd_0.txt" });
        returned = true;
    });

    // The window stands and the worker waits until a button is pressed.
    bool waitedWhileShown = false;
    QString shownPath;
    uitest::WhenModalOf<CCollisionDialog>([&](CCollisionDialog* dialog) {
        // The 150 ms pause gives the worker time to return if it did not block, so returned still
        // being false afterwards shows it waits for the window.
        QTest::qWait(150);
        waitedWhileShown = !returned.load();
        shownPath = uitest::Find<QLineEdit>(dialog, "fileNameEdit")->text();
        // Apply-to-all together with Rename is what yields CollisionAnswer::RenameAll in the
        // reply.
        uitest::Find<QCheckBox>(dialog, "applyAllCheck")->setChecked(true);
        uitest::Find<QPushButton>(dialog, "renameButton")->click();
    });
    ASSERT_TRUE(uitest::WaitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(waitedWhileShown);
    EXPECT_EQ(shownPath, "/dest/a.txt");
    EXPECT_EQ(reply.answer, CollisionAnswer::RenameAll);
    EXPECT_FALSE(reply.cancelled);
    EXPECT_EQ(reply.path, "/dest/a_dd_0.txt");
}

TEST(QtPage, CallsOnTheUiThreadRunDirectly)
{
    QWidget parent;
    QtPage page(&parent);
    uitest::MessageBoxAnswerer answerer({ QMessageBox::Yes });
    // On the UI thread the answer is there as soon as the call returns, and the count of 1 shows
    // the box was shown before it returned.
    EXPECT_TRUE(page.AskYesNo("Here?", "Message", MessageIcon::Question));
    EXPECT_EQ(answerer.Count(), 1);

    QLabel label;
    page.BindText(TextRole::Status, &label);
    page.SetText(TextRole::Status, "now");
    // The label holds the text at once, with no polling, unlike the worker test below, which must
    // wait for it.
    EXPECT_EQ(label.text(), "now");
}

TEST(QtPage, ReleaseLetsAWaitingWorkerGoWithSafeAnswers)
{
    QWidget parent;
    QtPage page(&parent);
    std::atomic<bool> done { false };
    // answer starts true so that false can only come from Release; reply is likewise checked for
    // cancelled and SkipAll.
    bool answer = true;
    CollisionReply reply;
    std::jthread worker([&] {
        answer = page.AskYesNo("Waiting", "Message", MessageIcon::Question);
        reply = page.AskCollision({ "/a", "/b" });
        done = true;
    });
    // The page closes while the question stands; the box is closed after
    // the worker has gone, with an answer that must not reach it.
    uitest::WhenModalOf<QMessageBox>([&](QMessageBox* box) {
        // After Release the worker's second question, AskCollision, also returns, cancelled with
        // SkipAll, and StopRequested turns true.
        page.Release();
        uitest::WaitUntil([&] { return done.load(); });
        // The box is answered Yes only after the worker has finished, so answer staying false
        // shows that the late Yes never reached it.
        box->done(QMessageBox::Yes);
    });
    ASSERT_TRUE(uitest::WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(answer);
    EXPECT_TRUE(reply.cancelled);
    EXPECT_EQ(reply.answer, CollisionAnswer::SkipAll);
    EXPECT_TRUE(page.StopRequested());
}

TEST(QtPage, TextsAndBarsFromAWorkerAreCoalesced)
{
    QWidget parent;
    QtPage page(&parent);
    QLabel label;
    QProgressBar bar;
    page.BindText(TextRole::CurrentSector, &label);
    page.BindBar(BarRole::Main, &bar);
    int shown = 0;
    QObject::connect(&page, &QtPage::textShown, [&](TextRole role, const QString&) {
        if (role == TextRole::CurrentSector)
            ++shown;
    });

    // With 200,000 updates, textShown must fire fewer than 20,000 times, which means ten or more
    // calls fold into each shown text on average.
    constexpr std::uint64_t kSectors = 200000;
    std::atomic<bool> finished { false };
    std::jthread worker([&] {
        SetProgressRange(page.Bar(BarRole::Main), 0, kSectors, 1);
        for (std::uint64_t sector = 1; sector <= kSectors; ++sector) {
            page.SetText(TextRole::CurrentSector, std::to_string(sector));
            StepProgress(page.Bar(BarRole::Main), 0, kSectors, sector);
        }
        finished = true;
    });
    ASSERT_TRUE(uitest::WaitUntil([&] { return finished.load(); }));
    worker.join();
    // The label is polled because the last text may only reach it at a flush after the worker has
    // ended.
    ASSERT_TRUE(uitest::WaitUntil([&] { return label.text() == QString::number(kSectors); }));
    // The last StepProgress call passes sector equal to kSectors, so the bar must stand at its
    // maximum.
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_EQ(page.Text(TextRole::CurrentSector), std::to_string(kSectors));
    // Updates are shown once per flush of the page, not once per call.
    EXPECT_LT(shown, static_cast<int>(kSectors / 10));
}
