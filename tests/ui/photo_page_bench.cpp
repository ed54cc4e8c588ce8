// Not a test: the benchmark driver of bench/bench_photo_page.sh. Disabled in
// the suite; the script runs it with STELVORAN_BENCH_IMAGE (the image to
// attach), STELVORAN_BENCH_DEST (where the files go) and STELVORAN_BENCH_END
// (the range's end sector). It runs a Photo Search through the page, its
// thumbnail view shown and fed, and prints the seconds from Next on the
// type step until the scan has ended and every thumbnail on screen is made
// (page_seconds), until every item of the view has its thumbnail
// (all_thumbnails_seconds), and how many items the view received.

#include "search_page_support.h"

#include "drives/device_discovery.h"
#include "ui/raw_search.h"
#include "ui/thumbs_list_ctrl.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>

#include <cstdio>

TEST(PhotoPageBench, DISABLED_PhotoSearchThroughThePage)
{
    using namespace searchtest;
    const QString image = qEnvironmentVariable("STELVORAN_BENCH_IMAGE");
    const QString dest = qEnvironmentVariable("STELVORAN_BENCH_DEST");
    const QString end = qEnvironmentVariable("STELVORAN_BENCH_END");
    if (image.isEmpty() || dest.isEmpty() || end.isEmpty())
        GTEST_SKIP() << "STELVORAN_BENCH_IMAGE, STELVORAN_BENCH_DEST and STELVORAN_BENCH_END name the run";
    CCarvingPage::SetDefinitionFolder(QStringLiteral(STELVORAN_SOURCE_DIR "/data"));
    Session session;
    AttachOnly(session, { image.toStdString() });
    CRawSearch page(session, nullptr);
    page.show();
    auto* tree = page.findChild<QTreeView*>(QStringLiteral("driveTree"));
    auto* model = qobject_cast<TreeItemModel*>(tree->model());
    model->Refresh();
    tree->setCurrentIndex(model->IndexOf(stelvoran::DiskItem(session, 0)));
    auto* startEdit = page.findChild<QLineEdit*>(QStringLiteral("startEdit"));
    auto* endEdit = page.findChild<QLineEdit*>(QStringLiteral("endEdit"));
    startEdit->setText("0");
    emit startEdit->editingFinished();
    endEdit->setText(end);
    emit endEdit->editingFinished();
    page.findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
    ASSERT_EQ(page.CurrentStep(), CCarvingPage::TypeStep);
    page.findChild<QLineEdit*>(QStringLiteral("destinationEdit"))->setText(dest);

    std::uint64_t received = 0;
    QObject::connect(page.ThumbsView()->model(), &QAbstractItemModel::rowsInserted,
        [&received](const QModelIndex&, int first, int last) { received += static_cast<std::uint64_t>(last - first + 1); });
    QEventLoop loop;
    QObject::connect(&page, &CCarvingPage::scanFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    page.findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
    ASSERT_TRUE(page.ScanRunning());
    loop.exec();
    // The page is done when the scan has ended and every thumbnail on
    // screen is made; the ones scrolled past are made after, and timed too.
    CThumbsListCtrl* view = page.ThumbsView();
    auto onScreenWaiting = [view] {
        for (int row : view->VisibleRows()) {
            if (view->Model()->At(row)->pending)
                return true;
        }
        return false;
    };
    while (onScreenWaiting())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double pageSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    while (page.ThumbnailsWaiting() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("page_seconds=%.3f\n", pageSeconds);
    std::printf("all_thumbnails_seconds=%.3f\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);
    std::printf("thumbnails=%llu\n", static_cast<unsigned long long>(received));
}
