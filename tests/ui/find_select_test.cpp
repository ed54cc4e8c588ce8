// Find and selection on the Basic Search page over the 20,000-file FAT32
// volume: the find bar filters the list and hides folders without a match,
// clearing it brings all back; ticks in the list outlast a change of folder,
// show as partial marks up the tree, and Save writes exactly the union of
// the checked folder and the ticked files.

#include "search_page_support.h"

#include "drives/device_discovery.h"
#include "ui/basic_search.h"
#include "ui/save_info_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <set>

namespace {

using namespace searchtest;
using namespace stelvoran;
using stelvoran::test::FixtureImage;
using stelvoran::test::LoadManifest;
using stelvoran::test::TempDir;

struct ManyFilesPage {
    Session session;
    uitest::MessageBoxAnswerer answers;
    std::unique_ptr<CBasicSearch> page;

    void Open()
    {
        AttachOnly(session, { FixtureImage("fat_many") });
        page = std::make_unique<CBasicSearch>(session, nullptr);
        page->show();
        ASSERT_TRUE(WaitIdle(*page));
        SelectItem(*page, "driveTree", DriveItem(session, 'D'));
        Click(*page, "nextButton");
        ASSERT_TRUE(WaitIdle(*page));
        ASSERT_TRUE(page->OnResultsStep());
    }

    void List(const char* folder)
    {
        TreeHandle item = ResultItem(session, { folder });
        ASSERT_NE(item, kNoItem) << folder;
        SelectItem(*page, "resultTree", item);
        ASSERT_TRUE(WaitIdle(*page));
    }

    TreeItemModel* TreeModelOfPage()
    {
        return qobject_cast<TreeItemModel*>(page->findChild<QTreeView*>(QStringLiteral("resultTree"))->model());
    }

    bool TreeShows(const char* folder) { return TreeModelOfPage()->IndexOf(ResultItem(session, { folder })).isValid(); }

    int TreeMark(TreeHandle item) { return TreeModelOfPage()->IndexOf(item).data(Qt::CheckStateRole).toInt(); }

    void FindName(const QString& text)
    {
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("findName"));
        field->setText(text);
        emit field->returnPressed();
    }

    // Ticks the list row named `name` as a click on its check box does.
    void Tick(const std::string& name)
    {
        auto* list = page->findChild<CHideColumn*>(QStringLiteral("fileList"));
        QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QModelIndex index = model->index(row, 0);
            if (index.data().toString().toStdString() == name) {
                ASSERT_TRUE(model->setData(index, Qt::Checked, Qt::CheckStateRole));
                return;
            }
        }
        FAIL() << name << " is not listed";
    }

    std::set<std::string> TickedNames()
    {
        std::set<std::string> names;
        QAbstractItemModel* model = page->findChild<CHideColumn*>(QStringLiteral("fileList"))->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QModelIndex index = model->index(row, 0);
            if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
                names.insert(index.data().toString().toStdString());
        }
        return names;
    }
};

std::set<std::string> Listed(CSearchPage& page)
{
    auto names = ListedNames(page);
    return { names.begin(), names.end() };
}

TEST(FindBar, FiltersByNameAndTypeAndClearsBack)
{
    ManyFilesPage p;
    ASSERT_NO_FATAL_FAILURE(p.Open());
    ASSERT_NO_FATAL_FAILURE(p.List("D00"));
    ASSERT_EQ(ListedNames(*p.page).size(), 500u);

    // F0001* names ten files, all in D00: the other folders leave the tree.
    p.FindName(QStringLiteral("f0001*"));
    std::set<std::string> expected;
    for (int n = 10; n < 20; ++n)
        expected.insert("F000" + std::to_string(n) + (n % 4 == 0 ? ".TXT" : n % 4 == 1 ? ".JPG" : n % 4 == 2 ? ".DOC" : ".MP3"));
    EXPECT_EQ(Listed(*p.page), expected);
    EXPECT_TRUE(p.TreeShows("D00"));
    EXPECT_FALSE(p.TreeShows("D01"));
    EXPECT_FALSE(p.TreeShows("D39"));
    EXPECT_EQ(p.page->findChild<QLabel*>(QStringLiteral("findText"))->text(), QStringLiteral("10 files found"));

    // A substring and a type group together: "Sound file" keeps the MP3s.
    p.FindName(QStringLiteral("F0202"));
    auto* type = p.page->findChild<QComboBox*>(QStringLiteral("findType"));
    type->setCurrentIndex(type->findText(QStringLiteral("Sound file")));
    EXPECT_TRUE(p.TreeShows("D04"));
    EXPECT_FALSE(p.TreeShows("D00"));
    ASSERT_NO_FATAL_FAILURE(p.List("D04"));
    EXPECT_EQ(Listed(*p.page), (std::set<std::string> { "F02023.MP3", "F02027.MP3" }));

    // The type alone, on another folder: every listed row is a sound file.
    p.FindName(QString());
    EXPECT_TRUE(p.TreeShows("D00"));
    ASSERT_NO_FATAL_FAILURE(p.List("D05"));
    auto sounds = ListedNames(*p.page);
    EXPECT_EQ(sounds.size(), 125u);
    for (const auto& name : sounds)
        EXPECT_TRUE(name.ends_with(".MP3")) << name;

    // Deleted only: the five deleted files of D07, nothing elsewhere.
    type->setCurrentIndex(0);
    p.page->findChild<QCheckBox*>(QStringLiteral("findDeleted"))->setChecked(true);
    EXPECT_TRUE(p.TreeShows("D07"));
    EXPECT_FALSE(p.TreeShows("D05"));
    ASSERT_NO_FATAL_FAILURE(p.List("D07"));
    EXPECT_EQ(ListedNames(*p.page).size(), 5u);

    // Clear restores the whole tree and list.
    Click(*p.page, "findClear");
    EXPECT_TRUE(p.TreeShows("D05"));
    EXPECT_EQ(ListedNames(*p.page).size(), 500u);
}

TEST(ListTicks, OutlastFolderChangesAndSaveTakesTheUnion)
{
    ManyFilesPage p;
    ASSERT_NO_FATAL_FAILURE(p.Open());
    TreeHandle d03 = ResultItem(p.session, { "D03" });
    TreeHandle d10 = ResultItem(p.session, { "D10" });
    TreeHandle d20 = ResultItem(p.session, { "D20" });
    TreeHandle root = p.session.results.resultTree.FirstRoot();

    // Check D03 in the tree; tick two files of D10 and one of D20.
    ASSERT_TRUE(p.TreeModelOfPage()->setData(p.TreeModelOfPage()->IndexOf(d03), Qt::Checked, Qt::CheckStateRole));
    ASSERT_NO_FATAL_FAILURE(p.List("D10"));
    ASSERT_NO_FATAL_FAILURE(p.Tick("F05001.JPG"));
    ASSERT_NO_FATAL_FAILURE(p.Tick("F05498.DOC"));
    EXPECT_EQ(p.TreeMark(d10), Qt::PartiallyChecked);
    ASSERT_NO_FATAL_FAILURE(p.List("D20"));
    ASSERT_NO_FATAL_FAILURE(p.Tick("F10250.DOC"));
    EXPECT_EQ(p.TreeMark(d20), Qt::PartiallyChecked);
    EXPECT_EQ(p.TreeMark(root), Qt::PartiallyChecked);
    EXPECT_EQ(p.TreeMark(d03), Qt::Checked);
    EXPECT_EQ(p.TreeMark(ResultItem(p.session, { "D11" })), Qt::Unchecked);

    // Back to D10: its ticks are still there, under a filter too.
    ASSERT_NO_FATAL_FAILURE(p.List("D10"));
    EXPECT_EQ(p.TickedNames(), (std::set<std::string> { "F05001.JPG", "F05498.DOC" }));
    p.FindName(QStringLiteral("F05001"));
    EXPECT_EQ(p.TickedNames(), (std::set<std::string> { "F05001.JPG" }));
    Click(*p.page, "findClear");
    EXPECT_EQ(p.TickedNames().size(), 2u);

    TempDir destination;
    SetFolderChooser([&](QWidget*) { return QString::fromStdString(destination.Path()); });
    uitest::WhenModalOf<CSaveMsg>([](CSaveMsg* dialog) { dialog->accept(); });
    Click(*p.page, "saveButton");
    ASSERT_TRUE(WaitIdle(*p.page));
    SetFolderChooser(nullptr);

    std::map<std::string, std::string> wanted;
    for (const auto& entry : LoadManifest("fat_many")) {
        if (entry.kind != "file")
            continue;
        if (entry.path.starts_with("D03/") || entry.path == "D10/F05001.JPG" || entry.path == "D10/F05498.DOC"
            || entry.path == "D20/F10250.DOC") {
            std::string key = entry.path;
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            wanted[key] = entry.sha256;
        }
    }
    ASSERT_EQ(wanted.size(), 503u);
    EXPECT_EQ(SavedFiles(destination.Path()), wanted);
}

}
