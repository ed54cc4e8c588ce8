// The tree and list models: a result tree of 300,000 folders filled from a
// worker while a view shows it, check marks through the core, a list of
// 50,000 files shown and sorted, and the hidden columns.

#include "results/check_marks.h"
#include "recovery/listing/file_list.h"
#include "results/tree_model.h"
#include "ui/file_list_model.h"
#include "ui/hide_column_view.h"
#include "ui/property_list_model.h"
#include "ui/tree_item_model.h"
#include "ui_support.h"

#include "results/drive_state.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace stelvoran;

// How long the event loop stands still meanwhile is measured by
// bench/ui_models_bench, not here.
TEST(TreeItemModel, ThreeHundredThousandFoldersFromAWorkerAllArriveInOrder)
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
    constexpr int kPerTop = 999; // 300 + 300 * 999 = 300,000 items
    std::atomic<bool> done { false };
    TreeHandle root = tree.InsertItem(kNoItem, "Root", 0, 0);
    tree.SetExpanded(root, true);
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
    // The view refreshes from the event loop while the worker inserts.
    ASSERT_TRUE(uitest::WaitUntil([&] { return done.load(); }, 600000));
    worker.join();
    model.Refresh();

    EXPECT_EQ(tree.ItemCount(), 1u + kTop + kTop * kPerTop);
    QModelIndex rootIndex = model.index(0, 0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(rootIndex), kTop);
    QModelIndex last = model.index(kTop - 1, 0, rootIndex);
    EXPECT_EQ(model.rowCount(last), kPerTop);
    // Every folder in the order it was inserted.
    for (int top = 0; top < kTop; ++top) {
        QModelIndex folder = model.index(top, 0, rootIndex);
        ASSERT_EQ(model.data(folder).toString(), QString("DIR_%1").arg(top));
        ASSERT_EQ(model.rowCount(folder), kPerTop) << top;
    }
    for (int child = 0; child < kPerTop; ++child)
        ASSERT_EQ(model.data(model.index(child, 0, last)).toString(), QString("F%1").arg(child));
    EXPECT_TRUE(view.isExpanded(rootIndex));
    EXPECT_EQ(model.parent(model.index(5, 0, last)), last);
}

TEST(TreeItemModel, CheckBoxesGoThroughToggleCheck)
{
    TreeModel tree;
    TreeHandle root = tree.InsertItem(kNoItem, "Root");
    TreeHandle dcim = tree.InsertItem(root, "DCIM");
    TreeHandle photos = tree.InsertItem(dcim, "Photos");
    TreeHandle music = tree.InsertItem(root, "Music");
    for (TreeHandle item : { root, dcim, photos, music })
        tree.SetState(item, StateImage::Unchecked);
    TreeItemModel model(tree);
    QTreeView view;
    view.setModel(&model);
    model.AttachView(&view);

    QModelIndex dcimIndex = model.IndexOf(dcim);
    ASSERT_TRUE(model.flags(dcimIndex) & Qt::ItemIsUserCheckable);
    // A click on DCIM checks its subtree; the root is then partly checked.
    ASSERT_TRUE(model.setData(dcimIndex, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(model.IndexOf(photos), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.IndexOf(root), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(model.data(model.IndexOf(music), Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // A click on a partly checked item clears its whole subtree.
    ASSERT_TRUE(model.setData(model.IndexOf(root), Qt::Checked, Qt::CheckStateRole));
    for (TreeHandle item : { root, dcim, photos, music })
        EXPECT_EQ(tree.State(item), StateImage::Unchecked);

    // Through the view: a click on Music's check box.
    view.resize(300, 300);
    view.show();
    view.expandAll();
    QModelIndex musicIndex = model.IndexOf(music);
    QRect rect = view.visualRect(musicIndex);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = rect;
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    QRect box = view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(tree.State(music), StateImage::Checked);
    EXPECT_EQ(tree.State(root), StateImage::Partial);

    // Drive-tree items carry no mark and are not checkable.
    TreeHandle plain = tree.InsertItem(kNoItem, "My Computer");
    model.Refresh();
    EXPECT_FALSE(model.flags(model.IndexOf(plain)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.setData(model.IndexOf(plain), Qt::Checked, Qt::CheckStateRole));
}

TEST(TreeItemModel, FollowsSortsColoursAndClears)
{
    TreeModel tree;
    TreeItemModel model(tree);
    TreeHandle disks = tree.InsertItem(kNoItem, "Physical Drives", 3, 3);
    TreeHandle disk2 = tree.InsertItem(disks, "Removable Media (Disk2 - 1 GB)", 3, 3);
    TreeHandle disk10 = tree.InsertItem(disks, "Removable Media (Disk10 - 1 GB)", 3, 3);
    model.Refresh();
    QPersistentModelIndex kept = model.IndexOf(disk2);
    ASSERT_EQ(kept.row(), 0);

    tree.SortChildren(disks);
    tree.SetColour(disk10, kFoundColour);
    model.Refresh();
    EXPECT_EQ(model.Handle(model.index(0, 0, model.IndexOf(disks))), disk10);
    EXPECT_EQ(kept.row(), 1); // persistent indexes follow the sort
    auto brush = model.data(model.IndexOf(disk10), Qt::ForegroundRole).value<QBrush>();
    EXPECT_EQ(brush.color(), QColor(0, 0x80, 0));
    EXPECT_FALSE(model.data(model.IndexOf(disk2), Qt::ForegroundRole).isValid());

    tree.Clear();
    TreeHandle again = tree.InsertItem(kNoItem, "My Computer");
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Handle(model.index(0, 0)), again);
    EXPECT_FALSE(kept.isValid());
}

// The time the sort takes is measured by bench/ui_models_bench.
TEST(FileListModel, FiftyThousandRowsAreShownAndSorted)
{
    FileList list(false);
    FileListModel model(list);
    CHideColumn view;
    view.SetFileList(&model);
    view.resize(600, 400);
    view.show();

    constexpr std::size_t kRows = 50000;
    std::jthread worker([&] {
        list.AddRow({ "ZFOLDER", "FOLDER", "0", "01-JAN-2020", "00:00:00", "7", "0", "3" });
        for (std::size_t row = 1; row < kRows; ++row) {
            // Sizes whose text order differs from their number order.
            list.AddRow({ "file" + std::to_string(row) + ".jpg", "Image File", std::to_string((row * 7919) % 100000),
                "05-MAR-2013", "12:00:00", std::to_string(row) });
        }
    });
    worker.join();
    ASSERT_TRUE(uitest::WaitUntil([&] { return model.rowCount() == static_cast<int>(kRows); }));

    view.sortByColumn(ListCol::Size, Qt::AscendingOrder);
    QCoreApplication::processEvents();

    // Sizes ascend as numbers, and rows map back to the core list.
    std::uint64_t previous = 0;
    for (int row = 0; row < model.rowCount(); row += 97) {
        std::uint64_t size = model.data(model.index(row, ListCol::Size)).toString().toULongLong();
        EXPECT_LE(previous, size);
        previous = size;
        std::size_t core = model.CoreRow(row);
        EXPECT_EQ(model.ViewRow(core), row);
        EXPECT_EQ(model.data(model.index(row, ListCol::Name)).toString().toStdString(), list.Cell(core, ListCol::Name));
    }

    // Descending by name: the folder "ZFOLDER" (case folded) comes first.
    view.sortByColumn(ListCol::Name, Qt::DescendingOrder);
    EXPECT_EQ(model.data(model.index(0, ListCol::Name)).toString(), "ZFOLDER");
    EXPECT_EQ(view.SourceRow(model.index(0, 0)), std::optional<std::size_t>(0));

    // A check box on a sorted row marks the right core row.
    QModelIndex second = model.index(1, ListCol::Name);
    ASSERT_TRUE(model.setData(second, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(list.CheckedRows(), std::vector<std::size_t> { model.CoreRow(1) });

    // Clearing the core list empties the view at the next refresh.
    list.Clear();
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(FileListModel, DatesSortAsCalendarDates)
{
    FileList list(false);
    FileListModel model(list);
    for (const char* date : { "05-MAR-2013", "01-JAN-2014", "31-DEC-2012", "00-ERR-1980" })
        list.AddRow({ "a", "File", "1", date });
    model.Refresh();
    model.sort(ListCol::Date, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < model.rowCount(); ++row)
        order << model.data(model.index(row, ListCol::Date)).toString();
    EXPECT_EQ(order, QStringList({ "00-ERR-1980", "31-DEC-2012", "05-MAR-2013", "01-JAN-2014" }));
}

TEST(CHideColumn, DebugColumnsStayHiddenUntilCtrlPlus)
{
    FileList list(true);
    FileListModel model(list);
    CHideColumn view;
    view.SetFileList(&model);
    // The Deep page's ten columns and the State column after them.
    ASSERT_EQ(model.columnCount(), 11);
    EXPECT_EQ(model.headerData(ListCol::Debug1, Qt::Horizontal).toString(), "Sector-Debug Info 1");
    for (int column = 0; column < model.columnCount(); ++column)
        EXPECT_EQ(view.isColumnHidden(column), column >= static_cast<int>(ListCol::Debug1) && column != model.StateColumn())
            << column;
    EXPECT_EQ(view.columnWidth(ListCol::Name), 145);

    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, "+");
    QCoreApplication::sendEvent(&view, &plain);
    EXPECT_TRUE(view.isColumnHidden(ListCol::Debug1));
    QKeyEvent ctrlPlus(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier, "+");
    QCoreApplication::sendEvent(&view, &ctrlPlus);
    for (int column = 0; column < model.columnCount(); ++column) {
        EXPECT_FALSE(view.isColumnHidden(column)) << column;
        EXPECT_GT(view.columnWidth(column), 0) << column;
    }
}

// Space ticks and clears the current row from any of its cells.
TEST(CHideColumn, SpaceTicksTheCurrentRow)
{
    FileList list;
    list.AddRow({ "A.TXT", "Text Document", "10" });
    list.AddRow({ "B.TXT", "Text Document", "20" });
    FileListModel model(list);
    CHideColumn view;
    view.SetFileList(&model);
    model.Refresh();
    auto space = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(&view, &press);
    };
    view.setCurrentIndex(view.ViewIndex(1, ListCol::Size));
    space();
    EXPECT_FALSE(list.Checked(0));
    EXPECT_TRUE(list.Checked(1));
    space();
    EXPECT_FALSE(list.Checked(1));
    view.setCurrentIndex(view.ViewIndex(0, ListCol::Name));
    space();
    EXPECT_TRUE(list.Checked(0));
}

TEST(PropertyListModel, DiskRowsSortAsTextAndTheNumberColumnIsHidden)
{
    DriveState drives;
    drives.diskRows.push_back({ "1", "Disk2", "Model A", "1 GB - Removable Media" });
    drives.diskRows.push_back({ "2", "Disk10", "Model B", "2 GB - Removable Media" });
    PropertyListModel model;
    model.ShowDiskRows(drives);
    CHideColumn view;
    view.SetPropertyList(&model);
    EXPECT_EQ(model.Cell(0, 1), "Disk10");
    EXPECT_EQ(model.Cell(1, 1), "Disk2");
    EXPECT_TRUE(view.isColumnHidden(0));
    // At least the stored width; wider when the header or the rows need it.
    EXPECT_GE(view.columnWidth(1), 80);

    drives.properties = { { "1. Model :", "Card" }, { "2. MediaType :", "Removable Media" } };
    model.ShowProperties(drives);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_FALSE(view.isColumnHidden(0));
    EXPECT_EQ(view.columnWidth(0), 160);
    EXPECT_EQ(model.Cell(1, 1), "Removable Media");
}
