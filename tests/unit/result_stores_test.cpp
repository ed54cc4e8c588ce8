// Result tables and the folder tree: look-ups that match a scan from row 0,
// one tree item per self number, and clearing.

#include "results/result_stores.h"

#include <gtest/gtest.h>

using namespace stelvoran;

// Checks ResultTable as a grid of text cells keyed by column 0, whose FindFirst and FindNext
// return the rows a scan from row 0 would, through every SetCell, DeleteRow, sort and Clear.
// Folder nodes go through AddFolderNode, which creates Root on demand and keeps one tree item per
// self number; ClearResults empties the tree, the item map and the counts. AttachTableFolders
// hangs folder-table rows the tree lacks under the miscellaneous folder. Number cells round-trip
// as decimal text, and RowsWithNumber and CellsOfRowsWithNumber match on the leading number of a
// cell.
TEST(ResultTable, CellsRowsAndLookups)
{
    ResultTable table({ "Key", "Value" });
    // An empty table finds nothing (-1) and reads any cell as empty.
    EXPECT_EQ(table.FindFirst("5"), -1);
    EXPECT_EQ(table.GetCell(3, 0), "");
    table.AppendRow("7");
    table.AppendRow("5");
    table.AppendRow("5");
    table.SetCell(1, 1, "first");
    // Writes to row 9 or column 7, both outside the table, are dropped without adding rows.
    table.SetCell(9, 1, "ignored");
    table.SetCell(0, 7, "ignored");
    EXPECT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(table.FindFirst("5"), 1);
    // FindNext searches after the given row, so the two "5" keys are found at rows 1 and 2.
    EXPECT_EQ(table.FindNext("5", 1), 2);
    EXPECT_EQ(table.FindNext("5", 2), -1);
    EXPECT_EQ(table.GetCell(1, 1), "first");

    // The index follows rewrites, deletions and sorting.
    table.SetCell(0, 0, "5");
    EXPECT_EQ(table.FindFirst("5"), 0);
    // Deleting row 0 shifts the old row 1 up, so its "first" cell now sits in row 0, which is the
    // first match.
    table.DeleteRow(0);
    EXPECT_EQ(table.FindFirst("5"), 0);
    EXPECT_EQ(table.GetCell(0, 1), "first");
    table.AppendRow("-3");
    table.SortByColumn(0, true, true);
    EXPECT_EQ(table.GetCell(0, 0), "-3");
    EXPECT_EQ(table.FindFirst("-3"), 0);
    EXPECT_EQ(table.FindFirst("5"), 1);
    table.Clear();
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_EQ(table.FindFirst("5"), -1);
}

TEST(ResultTable, NumericSortReadsSigned32BitValues)
{
    ResultTable table({ "n" });
    for (const char* value : { "268435455", "12", "4294967295", "0", "abc" })
        table.AppendRow(value);
    // "0" and "abc" both read as 0 and keep their appended order, and 268435455 sorts below the
    // clamped 4294967295.
    table.SortByColumn(0, true, true);
    // 4294967295 clamps to the 32-bit maximum; text reads as 0.
    EXPECT_EQ(table.GetCell(0, 0), "0");
    EXPECT_EQ(table.GetCell(1, 0), "abc");
    EXPECT_EQ(table.GetCell(2, 0), "12");
    EXPECT_EQ(table.GetCell(3, 0), "268435455");
    EXPECT_EQ(table.GetCell(4, 0), "4294967295");
}

TEST(FolderNodes, OneItemPerSelfNumberUnderRoot)
{
    ResultStores stores;
    TreeHandle a = AddFolderNode(stores, kNoItem, "Photos", 10, 0, 1, 2, 0, 0);
    TreeHandle root = stores.resultTree.FirstRoot();
    EXPECT_EQ(stores.resultTree.Text(root), "Root");
    EXPECT_EQ(stores.resultTree.Parent(a), root);
    // A second add with self 10 returns the existing item and ignores the new name, so the counts
    // stay at 1.
    TreeHandle again = AddFolderNode(stores, root, "Other name", 10, 0, 0, 0, 0, 0);
    EXPECT_EQ(again, a);
    EXPECT_EQ(stores.folderCount, 1u);
    EXPECT_EQ(stores.folderNodes.Size(), 1u);
    EXPECT_EQ(stores.lastFolderItem, a);

    TreeHandle child = AddFolderNode(stores, a, "2024", 11, 10, 0, 0, 1, 0);
    FolderNode* node = stores.resultTree.Folder(child);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->deleted, 1u);
    EXPECT_EQ(node->parent, 10u);
    EXPECT_EQ(stores.resultTree.State(child), StateImage::Unchecked);
    // Map row 1 belongs to the child, since row 0 is Photos, and it holds the child's handle as
    // decimal text.
    EXPECT_EQ(stores.folderItemMap.GetCell(1, ItemMapCol::TreeItem), std::to_string(child));

    ClearResults(stores);
    EXPECT_EQ(stores.folderCount, 0u);
    EXPECT_EQ(stores.resultTree.ItemCount(), 0u);
    EXPECT_EQ(stores.folderItemMap.RowCount(), 0u);
    TreeHandle fresh = AddFolderNode(stores, kNoItem, "Photos", 10, 0, 0, 0, 0, 0);
    EXPECT_NE(fresh, a) << "a cleared tree must not hand out an old handle";
    EXPECT_EQ(stores.folderCount, 1u);
}

TEST(FolderNodes, AttachTableFoldersAddsOnlyWhatTheWalkMissed)
{
    ResultStores stores;
    AppendMiscellaneousRow(stores.folderTable, 20972, false);
    EXPECT_EQ(stores.folderTable.GetCell(0, FolderCol::Self), "268435455");
    EXPECT_EQ(stores.folderTable.GetCell(0, FolderCol::Time), "20972");
    TreeHandle root = AddFolderNode(stores, kNoItem, "Docs", 5, 0, 0, 0, 0, 0);
    TreeHandle misc = AddFolderNode(stores, stores.resultTree.FirstRoot(), kMiscellaneousName, kMiscellaneousSelf, 0, 0, 0, 0, 0);
    std::size_t known = stores.folderTable.AppendRow("DIR1");
    stores.folderTable.SetCell(known, FolderCol::Self, "5");
    std::size_t orphan = stores.folderTable.AppendRow("DIR2");
    stores.folderTable.SetCell(orphan, FolderCol::Self, "77");
    stores.folderTable.SetCell(orphan, FolderCol::Deleted, "1");
    stores.folderTable.SetCell(orphan, FolderCol::Time, "99");

    // DIR1 is skipped because self 5 already has a tree item. DIR2, with self 77, becomes a child
    // of the miscellaneous folder, taking its name, deleted flag and time from its row; the
    // folders are then Docs, the miscellaneous folder and DIR2.
    AttachTableFolders(stores, false);
    EXPECT_EQ(stores.folderCount, 3u);
    auto children = stores.resultTree.Children(misc);
    ASSERT_EQ(children.size(), 1u);
    FolderNode* node = stores.resultTree.Folder(children[0]);
    EXPECT_EQ(node->name, "DIR2");
    EXPECT_EQ(node->self, 77u);
    EXPECT_EQ(node->parent, kMiscellaneousSelf);
    EXPECT_EQ(node->deleted, 1u);
    EXPECT_EQ(node->time, 99u);
    (void)root;

    // A second attach finds everything in the tree already.
    AttachTableFolders(stores, false);
    EXPECT_EQ(stores.folderCount, 3u);
}

// Numbers written as numbers read back as the text they would have been, and
// the rows-by-number index follows every change to the table.
TEST(ResultTable, NumberCellsAndRowsByNumber)
{
    ResultTable table({ "Key", "Parent" });
    for (std::uint64_t parent : { 5u, 7u, 5u }) {
        std::size_t row = table.AppendRow(std::to_string(parent) + "|" + std::to_string(table.RowCount()) + "|");
        // The parent is stored as a number, while the row keys are parent|row| text such as 5|0|.
        table.SetCell(row, 1, parent);
    }
    table.SetCell(0, 1, std::uint64_t { 18446744073709551615u });
    EXPECT_EQ(table.GetCell(0, 1), "18446744073709551615");
    EXPECT_EQ(table.GetNumber(0, 1), 18446744073709551615u);
    EXPECT_EQ(table.Row(2), (std::vector<std::string> { "5|2|", "5" }));

    // The leading number of a text cell, as GetNumber reads it.
    EXPECT_EQ(table.RowsWithNumber(0, 5), (std::vector<std::size_t> { 0, 2 }));
    EXPECT_EQ(table.RowsWithNumber(0, 6), std::vector<std::size_t> {});
    table.AppendRow("5|3|");
    EXPECT_EQ(table.RowsWithNumber(0, 5), (std::vector<std::size_t> { 0, 2, 3 }));
    table.SetCell(2, 0, "9|2|");
    // Rewriting row 2's key to 9|2| moves that row out of the 5 list and into the 9 list at once.
    EXPECT_EQ(table.RowsWithNumber(0, 5), (std::vector<std::size_t> { 0, 3 }));
    EXPECT_EQ(table.RowsWithNumber(0, 9), std::vector<std::size_t> { 2 });
    // The same rows with their cells, numbers as their text, read at once; a
    // column the table lacks reads as empty.
    const auto cells = table.CellsOfRowsWithNumber(0, 5, { 1, 0, 7 });
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].row, 0u);
    EXPECT_EQ(cells[1].row, 3u);
    // Cells come back in the requested column order 1, 0, 7. Row 3 never got a column 1 value and
    // column 7 does not exist, so both read empty.
    EXPECT_EQ(cells[1].cells, (std::vector<std::string> { "", "5|3|", "" }));
    EXPECT_EQ(cells[0].cells[1], table.GetCell(0, 0));
    EXPECT_EQ(cells[0].cells[0], table.GetCell(0, 1));
    EXPECT_TRUE(table.CellsOfRowsWithNumber(0, 6, { 0 }).empty());
    table.DeleteRows({ 0 });
    // After row 0 is deleted, the old row 3 is row 2.
    EXPECT_EQ(table.RowsWithNumber(0, 5), std::vector<std::size_t> { 2 });
    // A second column's index replaces the first; rows appended later have
    // an empty cell there, which reads as 0.
    EXPECT_EQ(table.RowsWithNumber(1, 7), std::vector<std::size_t> { 0 });
    table.AppendRow("1|4|");
    // Rows 2 and 3 have no column 1 value, so both match 0.
    EXPECT_EQ(table.RowsWithNumber(1, 0), (std::vector<std::size_t> { 2, 3 }));
    table.SortByColumn(1, true, false);
    // The sort moves the row holding 7, and the index reports its new position, 0.
    EXPECT_EQ(table.RowsWithNumber(1, 7), std::vector<std::size_t> { 0 });
    table.Clear();
    EXPECT_EQ(table.RowsWithNumber(0, 5), std::vector<std::size_t> {});
}
