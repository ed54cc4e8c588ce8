// The state of listed files on the Basic Search page: a State column after
// the page's columns, deleted names grey and overwritten ones struck
// through, the deleted-folder overlay in the result tree and the list, and
// the legend beside the list once results are shown.

#include "search_page_support.h"

#include "drives/device_discovery.h"
#include "ui/basic_search.h"
#include "ui/file_list_model.h"
#include "ui/icon_provider.h"

#include <QBrush>
#include <QFont>
#include <QIcon>

#include <map>

namespace {

using namespace searchtest;
using namespace stelvoran;
using stelvoran::test::FixtureImage;

// One list row as the checks need it: its State column text, whether its name has a foreground
// colour set, whether its font is struck out, and its icon's cache key so icons compare by
// identity.
struct ShownRow {
    QString state;
    bool grey { false };
    bool struck { false };
    qint64 icon { 0 };
};

// The rows of the page's file list by name.
std::map<std::string, ShownRow> ShownRows(CSearchPage& page)
{
    std::map<std::string, ShownRow> rows;
    auto* list = page.findChild<CHideColumn*>(QStringLiteral("fileList"));
    auto* model = qobject_cast<FileListModel*>(list->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        QModelIndex name = model->index(row, ListCol::Name);
        ShownRow shown;
        shown.state = model->index(row, model->StateColumn()).data().toString();
        // Any foreground value counts as grey here; rows shown in the default colour return no
        // value for this role.
        shown.grey = name.data(Qt::ForegroundRole).isValid();
        shown.struck = name.data(Qt::FontRole).value<QFont>().strikeOut();
        shown.icon = name.data(Qt::DecorationRole).value<QIcon>().cacheKey();
        // Rows are keyed by their shown name, so a later row with the same name replaces an
        // earlier one.
        rows[name.data().toString().toStdString()] = shown;
    }
    return rows;
}

TEST(FileStateView, DeletedRowsAreMarkedAndExplained)
{
    Session session;
    AttachOnly(session, { FixtureImage("state_fat32") });
    uitest::MessageBoxAnswerer answers;
    CBasicSearch page(session, nullptr);
    page.show();
    ASSERT_TRUE(WaitIdle(page));
    SelectItem(page, "driveTree", DriveItem(session, 'D'));
    Click(page, "nextButton");
    ASSERT_TRUE(WaitIdle(page));
    ASSERT_TRUE(page.OnResultsStep());

    auto* list = page.findChild<CHideColumn*>(QStringLiteral("fileList"));
    auto* model = qobject_cast<FileListModel*>(list->model());
    ASSERT_NE(model, nullptr);
    // The State column's index comes from the model rather than from a fixed ListCol value, since
    // it follows the page's own columns.
    const int state = model->StateColumn();
    EXPECT_EQ(model->headerData(state, Qt::Horizontal).toString(), QStringLiteral("State"));
    EXPECT_FALSE(list->isColumnHidden(state));
    EXPECT_TRUE(list->isColumnHidden(ListCol::Debug1));
    QWidget* legend = page.findChild<QWidget*>(QStringLiteral("stateLegend"));
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());

    // The root is listed again after another folder, and the model refreshed, so the rows checked
    // come from a fresh listing.
    SelectItem(page, "resultTree", ResultItem(session, { "NEW" }));
    ASSERT_TRUE(WaitIdle(page));
    SelectItem(page, "resultTree", session.results.resultTree.FirstRoot());
    ASSERT_TRUE(WaitIdle(page));
    model->Refresh();
    auto rows = ShownRows(page);
    struct Expected {
        const char* name;
        const char* state;
        bool grey;
        bool struck;
    };
    // Live rows are plain, deleted recoverable rows are grey only, and deleted overwritten rows
    // are grey and struck through.
    const Expected expected[] = {
        { "KEEP.TXT", "live", false, false },
        { "_REE.BIN", "deleted, recoverable", true, false },
        { "_VER.BIN", "deleted, overwritten", true, true },
        { "_ELDIR", "deleted, recoverable", true, false },
        { "SUB", "live", false, false },
    };
    for (const Expected& e : expected) {
        ASSERT_TRUE(rows.count(e.name)) << e.name;
        const ShownRow& row = rows[e.name];
        EXPECT_EQ(row.state.toStdString(), e.state) << e.name;
        EXPECT_EQ(row.grey, e.grey) << e.name;
        EXPECT_EQ(row.struck, e.struck) << e.name;
    }
    // Deleted folders carry the overlay, in the list and in the tree.
    const qint64 deletedIcon = icons::DeletedFolder().cacheKey();
    // The deleted folder shares the overlay icon's cache key; the live folder must not.
    EXPECT_EQ(rows["_ELDIR"].icon, deletedIcon);
    EXPECT_NE(rows["SUB"].icon, deletedIcon);
    auto* tree = page.findChild<QTreeView*>(QStringLiteral("resultTree"));
    auto* treeModel = qobject_cast<TreeItemModel*>(tree->model());
    // Looks up a top-level result folder's index in the tree model and returns its icon's cache
    // key.
    auto iconOf = [&](const char* name) {
        return treeModel->IndexOf(ResultItem(session, { name })).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    EXPECT_EQ(iconOf("_ELDIR"), deletedIcon);
    EXPECT_NE(iconOf("SUB"), deletedIcon);

    // Sorting by state puts live rows before deleted ones.
    list->sortByColumn(state, Qt::AscendingOrder);
    // Once a deleted row has appeared, no live row may follow it in ascending order; the flag must
    // also end true, proving some deleted row exists.
    bool deletedSeen = false;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, state).data().toString();
        EXPECT_FALSE(deletedSeen && text == QStringLiteral("live")) << row;
        deletedSeen = deletedSeen || text.startsWith(QStringLiteral("deleted"));
    }
    EXPECT_TRUE(deletedSeen);
}

}
