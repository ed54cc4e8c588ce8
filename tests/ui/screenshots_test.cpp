// Screenshots of the real windows for a visual check of their layout: the
// main window, a Basic Search result (and a folder with deleted files), the Deep Search page with its sector
// range, the Signature Search page's type and results steps, and the Photo
// Search page with the thumbnails of the card's pictures, and the saving
// window half-way through a save with its time left. Disabled in the
// suite; scripts/screenshots runs it under a
// virtual X display with STELVORAN_SCREENSHOT_DIR (where the PNGs go) and
// STELVORAN_SCREENSHOT_IMAGE (the card image to attach).

#include "search_page_support.h"

#include "drives/device_discovery.h"
#include "platform/progress.h"
#include "platform/progress_rate.h"
#include "ui/basic_search.h"
#include "ui/deep_search.h"
#include "ui/quillon_dlg.h"
#include "ui/qt_page.h"
#include "ui/raw_search.h"
#include "ui/saving_window.h"
#include "ui/sector_range_box.h"
#include "ui/sig_duplicate.h"
#include "ui/thumbs_list_ctrl.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdio>

namespace {

using namespace searchtest;
using namespace stelvoran;

// Waits until the window has been shown and painted, then saves both the
// window's own content and the whole screen around it.
void Capture(QWidget& window, const QString& dir, const QString& name)
{
    window.raise();
    window.activateWindow();
    uitest::WaitUntil([&] { return window.isVisible(); });
    // A few turns of the event loop for layouts, the tree models' refresh
    // timers and the paint.
    QElapsedTimer settle;
    settle.start();
    uitest::WaitUntil([&] { return settle.elapsed() > 700; }, 2000);
    EXPECT_TRUE(window.grab().save(dir + "/" + name + ".png")) << name.toStdString();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        EXPECT_TRUE(screen->grabWindow(0).save(dir + "/" + name + "-screen.png")) << name.toStdString();
    }
}

void CenterOnScreen(QWidget& window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

}

TEST(Screenshots, DISABLED_MainWindowAndPages)
{
    const QString dir = qEnvironmentVariable("STELVORAN_SCREENSHOT_DIR");
    const QString image = qEnvironmentVariable("STELVORAN_SCREENSHOT_IMAGE");
    if (dir.isEmpty() || image.isEmpty())
        GTEST_SKIP() << "STELVORAN_SCREENSHOT_DIR and STELVORAN_SCREENSHOT_IMAGE name the output and the card";
    ASSERT_TRUE(QDir().mkpath(dir));

    Session session;
    AttachOnly(session, { image.toStdString() });
    uitest::MessageBoxAnswerer answers;
    NothingFoundCloser nothingFound;

    CQuillonDlg mainWindow(session);
    mainWindow.show();
    CenterOnScreen(mainWindow);
    Capture(mainWindow, dir, "main-window");

    {
        CBasicSearch page(session, &mainWindow);
        page.show();
        CenterOnScreen(page);
        ASSERT_TRUE(WaitIdle(page));
        const TreeHandle drive = DriveItem(session, 'D');
        ASSERT_NE(drive, kNoItem);
        SelectItem(page, "driveTree", drive);
        Capture(page, dir, "basic-drive-step");
        Click(page, "nextButton");
        ASSERT_TRUE(WaitIdle(page, 60000));
        ASSERT_TRUE(page.OnResultsStep());
        // The first folder below the root that lists files, when there is one.
        const TreeModel& tree = session.results.resultTree;
        TreeHandle folder = tree.FirstRoot();
        for (TreeHandle child : tree.Children(folder)) {
            folder = child;
            break;
        }
        for (TreeHandle child : tree.Children(folder)) {
            folder = child;
            break;
        }
        SelectItem(page, "resultTree", folder);
        ASSERT_TRUE(WaitIdle(page, 60000));
        Capture(page, dir, "basic-result");
        // A folder with deleted photos beside a deleted folder: grey names,
        // the State column, the folder overlay and the legend.
        const TreeHandle photos = ResultItem(session, { "DCIM", "100CAMRA" });
        if (photos != kNoItem) {
            auto* resultView = page.findChild<QTreeView*>(QStringLiteral("resultTree"));
            auto* resultModel = qobject_cast<TreeItemModel*>(resultView->model());
            resultView->expand(resultModel->IndexOf(tree.Parent(photos)));
            SelectItem(page, "resultTree", photos);
            ASSERT_TRUE(WaitIdle(page, 60000));
            Capture(page, dir, "basic-deleted");
            // The find bar in use: deleted files only, over the whole tree.
            auto* deletedOnly = page.findChild<QCheckBox*>(QStringLiteral("findDeleted"));
            if (deletedOnly) {
                deletedOnly->setChecked(true);
                ASSERT_TRUE(WaitIdle(page, 60000));
                QCoreApplication::processEvents();
                Capture(page, dir, "basic-find");
                deletedOnly->setChecked(false);
                ASSERT_TRUE(WaitIdle(page, 60000));
            }
        }
        page.hide();
    }

    {
        CDeepSearch page(session, &mainWindow);
        page.show();
        CenterOnScreen(page);
        ASSERT_TRUE(WaitIdle(page));
        SelectItem(page, "driveTree", DriveItem(session, 'D'));
        auto* box = page.findChild<SectorRangeBox*>(QStringLiteral("sectorRangeBox"));
        ASSERT_NE(box, nullptr);
        box->SetRange(box->Max() / 4, box->Max() / 4 * 3);
        Capture(page, dir, "deep-range");
        page.hide();
    }

    {
        // The Signature Search page: its type step and its results step.
        CCarvingPage::SetDefinitionFolder(QStringLiteral(STELVORAN_SOURCE_DIR "/data"));
        test::TempDir out;
        CSigDuplicate page(session, &mainWindow);
        page.show();
        CenterOnScreen(page);
        auto* tree = page.findChild<QTreeView*>(QStringLiteral("driveTree"));
        auto* model = qobject_cast<TreeItemModel*>(tree->model());
        model->Refresh();
        tree->setCurrentIndex(model->IndexOf(DiskItem(session, 0)));
        page.findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
        ASSERT_EQ(page.CurrentStep(), CCarvingPage::TypeStep);
        page.findChild<QLineEdit*>(QStringLiteral("destinationEdit"))->setText(QString::fromStdString(out.Path()));
        Capture(page, dir, "signature-types");
        page.findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
        ASSERT_TRUE(uitest::WaitUntil([&] { return !page.ScanRunning(); }, 120000));
        Capture(page, dir, "signature-results");
        page.hide();
    }

    {
        // The Photo Search page with the thumbnails of the card's pictures.
        test::TempDir out;
        CRawSearch page(session, &mainWindow);
        page.show();
        CenterOnScreen(page);
        auto* tree = page.findChild<QTreeView*>(QStringLiteral("driveTree"));
        auto* model = qobject_cast<TreeItemModel*>(tree->model());
        model->Refresh();
        tree->setCurrentIndex(model->IndexOf(DiskItem(session, 0)));
        page.findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
        ASSERT_EQ(page.CurrentStep(), CCarvingPage::TypeStep);
        page.findChild<QLineEdit*>(QStringLiteral("destinationEdit"))->setText(QString::fromStdString(out.Path()));
        page.findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
        ASSERT_TRUE(uitest::WaitUntil([&] { return !page.ScanRunning(); }, 120000));
        ASSERT_TRUE(uitest::WaitUntil([&] { return page.ThumbnailsWaiting() == 0; }, 120000));
        // Real pictures, not placeholders.
        const ThumbsListModel* thumbs = page.ThumbsView()->Model();
        int decoded = 0;
        for (int row = 0; row < thumbs->Count(); ++row)
            decoded += thumbs->At(row)->decoded ? 1 : 0;
        EXPECT_GT(decoded, 0);
        std::printf("photo-results: %d thumbnails, %d of real pictures\n", thumbs->Count(), decoded);
        Capture(page, dir, "photo-results");
        page.hide();
    }
    {
        // The saving window half-way through a save, paused there: the page
        // gets the reports a save of 1 GB at 20 MB/s makes over 25 seconds
        // (on a clock the test moves), so the time left is the window's own
        // reckoning.
        QtPage page(&mainWindow);
        ProgressRate::Clock::time_point now {};
        page.SetRateClock([&now] { return now; });
        CSavingWindow window(session, &mainWindow);
        window.Bind(page);
        window.show();
        CenterOnScreen(window);
        const std::uint64_t total = 1'000'000'000;
        const std::uint64_t files = 400;
        const std::uint64_t folders = 24;
        page.SetText(TextRole::SaveFileName, "IMG_0213.JPG");
        window.SetFilePath(QStringLiteral("/media/recovered/DCIM/100CANON/IMG_0213.JPG"));
        page.SetText(TextRole::SaveBytes, "1638400 / 4194304 Bytes");
        SetProgressRange(page.Bar(BarRole::SaveFile), 0, 4194304, 4096);
        StepProgress(page.Bar(BarRole::SaveFile), 0, 4194304, 1638400);
        for (int second = 0; second <= 25; ++second) {
            now = ProgressRate::Clock::time_point {} + std::chrono::seconds(second);
            const std::uint64_t written = 20'000'000ull * static_cast<std::uint64_t>(second);
            const std::uint64_t filesDone = files * written / total;
            const std::uint64_t foldersDone = folders * written / total;
            page.SetText(TextRole::SaveCount, std::to_string(filesDone) + " / " + std::to_string(files));
            page.SetText(TextRole::SaveFolderCount, std::to_string(foldersDone) + " / " + std::to_string(folders));
            page.Bar(BarRole::SaveTotal).SetRange(0, static_cast<std::int32_t>(files));
            page.Bar(BarRole::SaveTotal).SetPosition(static_cast<std::int32_t>(filesDone));
            page.Bar(BarRole::SaveFolders).SetRange(0, static_cast<std::int32_t>(folders));
            page.Bar(BarRole::SaveFolders).SetPosition(static_cast<std::int32_t>(foldersDone));
            page.Bar(BarRole::SaveTotal).SetWork(written, total, 1);
        }
        const QString rate = window.findChild<QLabel*>(QStringLiteral("savingRate"))->text();
        EXPECT_TRUE(rate.contains(QStringLiteral(" left"))) << rate.toStdString();
        std::printf("saving-window: %s\n", rate.toStdString().c_str());
        Capture(window, dir, "saving-window");
        window.hide();
    }

    mainWindow.hide();
}
