// Figures of the desktop program's models under load, printed, never judged:
// the longest time the event loop stands still while a worker inserts
// 300,000 folders into a shown result tree, and the time a list of 50,000
// files takes to sort by size. Run with QT_QPA_PLATFORM=offscreen on a
// machine without a display.

#include "recovery/listing/file_list.h"
#include "results/tree_model.h"
#include "ui/file_list_model.h"
#include "ui/hide_column_view.h"
#include "ui/tree_item_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

using namespace stelvoran;

namespace {

struct TreeFigures {
    qint64 totalMs { 0 };
    qint64 longestGapMs { 0 };
    int ticks { 0 };
};

// A 20 ms timer ticks while the worker fills the tree; the longest gap
// between ticks is how long the event loop stood still.
TreeFigures FillTreeFromWorker()
{
    TreeModel tree;
    TreeItemModel model(tree, nullptr, [](int) { return QIcon(); });
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    model.AttachView(&view);
    view.resize(400, 600);
    view.show();

    constexpr int kTop = 300;
    constexpr int kPerTop = 999;
    std::atomic<bool> done { false };
    TreeHandle root = tree.InsertItem(kNoItem, "Root", 0, 0);
    tree.SetExpanded(root, true);

    TreeFigures figures;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        figures.longestGapMs = std::max(figures.longestGapMs, now - last);
        last = now;
        ++figures.ticks;
    });
    ticker.start();
    std::jthread worker([&] {
        for (int top = 0; top < kTop; ++top) {
            TreeHandle folder = tree.InsertItem(root, "DIR_" + std::to_string(top), 1, 1);
            tree.SetState(folder, StateImage::Unchecked);
            for (int child = 0; child < kPerTop; ++child) {
                TreeHandle item = tree.InsertItem(folder, "F" + std::to_string(child), 1, 1);
                tree.SetState(item, StateImage::Unchecked);
                tree.SetState(root, StateImage::Unchecked);
            }
        }
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done.load())
            loop.quit();
    });
    poll.start();
    loop.exec();
    worker.join();
    model.Refresh();
    figures.totalMs = clock.elapsed();
    return figures;
}

qint64 SortFiftyThousandRows()
{
    FileList list(false);
    FileListModel model(list);
    CHideColumn view;
    view.SetFileList(&model);
    view.resize(600, 400);
    view.show();
    constexpr std::size_t kRows = 50000;
    list.AddRow({ "ZFOLDER", "FOLDER", "0", "01-JAN-2020", "00:00:00", "7", "0", "3" });
    for (std::size_t row = 1; row < kRows; ++row) {
        list.AddRow({ "file" + std::to_string(row) + ".jpg", "Image File", std::to_string((row * 7919) % 100000),
            "05-MAR-2013", "12:00:00", std::to_string(row) });
    }
    while (model.rowCount() < static_cast<int>(kRows))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer clock;
    clock.start();
    view.sortByColumn(ListCol::Size, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    return clock.elapsed();
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TreeFigures tree = FillTreeFromWorker();
    std::printf("tree: 300,000 folders from a worker in %lld ms; event loop stood still at most %lld ms "
                "(%d ticks of 20 ms)\n",
        static_cast<long long>(tree.totalMs), static_cast<long long>(tree.longestGapMs), tree.ticks);
    qint64 sortMs = SortFiftyThousandRows();
    std::printf("list: 50,000 files sorted by size in %lld ms\n", static_cast<long long>(sortMs));
    return 0;
}
