// The Basic Search page driven through its windows: scanning an attached
// FAT32 or NTFS volume, listing a folder, saving a checked folder byte for
// byte, Stop, the recovery log round trip, the guard messages and the
// buttons disabled where they would only refuse, Back's question, Escape
// and Enter.

#include "search_page_support.h"

#include "drives/device_discovery.h"
#include "ui/basic_search.h"
#include "ui/page_texts.h"
#include "ui/save_info_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <climits>
#include <filesystem>
#include <set>

namespace {

using namespace searchtest;
using namespace stelvoran;
using stelvoran::test::FixtureImage;
using stelvoran::test::LoadManifest;
using stelvoran::test::Sha256OfFile;
using stelvoran::test::TempDir;

const std::set<std::string> kOverwritten = { "Fragments/B.BIN", "OLDNOTE.TXT" };

// Opens the Basic page over the attached image and waits until it is idle
// (the automatic partition search of a bare volume included).
std::unique_ptr<CBasicSearch> OpenPage(Session& session, uitest::MessageBoxAnswerer&)
{
    auto page = std::make_unique<CBasicSearch>(session, nullptr);
    page->show();
    EXPECT_TRUE(WaitIdle(*page));
    return page;
}

// Selects drive D: and scans it to the results step.
void ScanDriveD(CSearchPage& page, Session& session)
{
    TreeHandle drive = DriveItem(session, 'D');
    ASSERT_NE(drive, kNoItem);
    SelectItem(page, "driveTree", drive);
    Click(page, "nextButton");
    ASSERT_TRUE(WaitIdle(page));
    ASSERT_TRUE(page.OnResultsStep());
}

struct SaveCase {
    const char* image;
    const char* folder;       // the folder to list, check and save
    const char* listedFile;   // a file the folder's list shows
};

class BasicSearchSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(BasicSearchSave, ListsAFolderAndSavesItCheckedByteForByte)
{
    const SaveCase& c = GetParam();
    std::string image = FixtureImage(c.image);
    std::string before = Sha256OfFile(image);
    Session session;
    AttachOnly(session, { image });
    uitest::MessageBoxAnswerer answers;
    auto page = OpenPage(session, answers);
    ScanDriveD(*page, session);

    TreeHandle folder = ResultItem(session, { c.folder });
    ASSERT_NE(folder, kNoItem) << c.folder;
    SelectItem(*page, "resultTree", folder);
    ASSERT_TRUE(WaitIdle(*page));
    auto names = ListedNames(*page);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(c.listedFile)), names.end()) << c.listedFile;

    // Check the folder in the tree and save: the checked subtree goes below
    // the destination at its path.
    auto* view = page->findChild<QTreeView*>(QStringLiteral("resultTree"));
    auto* model = qobject_cast<TreeItemModel*>(view->model());
    ASSERT_TRUE(model->setData(model->IndexOf(folder), Qt::Checked, Qt::CheckStateRole));
    TempDir destination;
    SetFolderChooser([&](QWidget*) { return QString::fromStdString(destination.Path()); });
    uitest::WhenModalOf<CSaveMsg>([](CSaveMsg* dialog) { dialog->accept(); });
    Click(*page, "saveButton");
    ASSERT_TRUE(WaitIdle(*page));
    SetFolderChooser(nullptr);

    auto saved = SavedFiles(destination.Path());
    std::string prefix = std::string(c.folder) + "/";
    int compared = 0;
    for (const auto& entry : LoadManifest(c.image)) {
        if (entry.kind != "file" || entry.deleted || kOverwritten.count(entry.path) || !entry.path.starts_with(prefix))
            continue;
        std::string key = entry.path;
        for (char& ch : key)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        ASSERT_TRUE(saved.count(key)) << entry.path;
        EXPECT_EQ(saved[key], entry.sha256) << entry.path;
        ++compared;
    }
    EXPECT_GT(compared, 2);
    EXPECT_EQ(Sha256OfFile(image), before);
    EXPECT_TRUE(answers.texts.filter(QStringLiteral("could not be written")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Images, BasicSearchSave,
    ::testing::Values(SaveCase { "fat32", "Documents", "REPORT.DOC" },
        SaveCase { "ntfs", "Documents", "Notes 512.txt" }),
    [](const auto& info) { return std::string(info.param.image); });

// Stop pressed twice right after Next: one stop handling, the nothing-found
// window at most once, and a result that can still be browsed (the root
// directory is read from the disk when the root is listed).
TEST(BasicSearchPage, StopLeavesABrowsableResult)
{
    Session session;
    AttachOnly(session, { FixtureImage("fat32") });
    uitest::MessageBoxAnswerer answers;
    auto page = OpenPage(session, answers);
    NothingFoundCloser nothingFound;
    SelectItem(*page, "driveTree", DriveItem(session, 'D'));
    Click(*page, "nextButton");
    Click(*page, "stopButton");
    Click(*page, "stopButton");
    ASSERT_TRUE(WaitIdle(*page));
    ASSERT_TRUE(page->OnResultsStep());
    EXPECT_LE(nothingFound.count, 1);
    EXPECT_NE(session.results.resultTree.FirstRoot(), kNoItem);
    auto names = ListedNames(*page);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string("AUTORUN.INF")), names.end());
    EXPECT_TRUE(Button(*page, "backButton")->isEnabled());

    // Back returns to the drive step with the result stores empty.
    Click(*page, "backButton");
    EXPECT_FALSE(page->OnResultsStep());
    EXPECT_EQ(session.results.resultTree.ItemCount(), 0u);
    EXPECT_EQ(session.results.folderTable.RowCount(), 0u);
}

TEST(BasicSearchPage, SavedLogLoadsTheSameTreeAfterBack)
{
    Session session;
    AttachOnly(session, { FixtureImage("fat32") });
    uitest::MessageBoxAnswerer answers;
    auto page = OpenPage(session, answers);
    ScanDriveD(*page, session);
    std::vector<std::pair<std::string, int>> before;
    for (const auto& [item, depth] : session.results.resultTree.PreOrder())
        before.emplace_back(session.results.resultTree.Text(item), depth);
    ASSERT_GT(before.size(), 3u);

    TempDir dir;
    std::string log = dir.Path() + "/scan.QTF";
    CSearchPage::SetLogFileChooser([&](QWidget*, bool) { return QString::fromStdString(log); });
    Click(*page, "saveLogButton");
    ASSERT_TRUE(WaitIdle(*page));
    ASSERT_TRUE(std::filesystem::exists(log));
    Click(*page, "backButton");
    ASSERT_FALSE(page->OnResultsStep());
    Click(*page, "loadLogButton");
    ASSERT_TRUE(WaitIdle(*page));
    CSearchPage::SetLogFileChooser(nullptr);
    ASSERT_TRUE(page->OnResultsStep());

    std::vector<std::pair<std::string, int>> after;
    for (const auto& [item, depth] : session.results.resultTree.PreOrder())
        after.emplace_back(session.results.resultTree.Text(item), depth);
    EXPECT_EQ(after, before);
    // The loaded tree lists like a scanned one.
    SelectItem(*page, "resultTree", ResultItem(session, { "Documents" }));
    ASSERT_TRUE(WaitIdle(*page));
    auto names = ListedNames(*page);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string("REPORT.DOC")), names.end());
}

// Closing with unsaved results asks about the log first, then about exiting
// (No as default); after Save Log only the exit question comes. No keeps the
// page open.
TEST(BasicSearchPage, ClosingAsksAboutTheLogOnlyWhileItIsUnsaved)
{
    Session session;
    AttachOnly(session, { FixtureImage("fat32") });
    uitest::MessageBoxAnswerer answers({}, QMessageBox::No);
    auto page = OpenPage(session, answers);
    ScanDriveD(*page, session);
    answers.texts.clear();
    answers.defaults.clear();

    page->close();
    ASSERT_EQ(answers.Count(), 2);
    EXPECT_EQ(answers.texts[0], pagetext::kSaveLogQuestion);
    EXPECT_EQ(answers.texts[1], pagetext::kExitQuestion);
    EXPECT_EQ(answers.defaults[1], QMessageBox::No);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(page->ExitRequested());

    TempDir dir;
    CSearchPage::SetLogFileChooser([&](QWidget*, bool) { return QString::fromStdString(dir.Path() + "/a.QTF"); });
    Click(*page, "saveLogButton");
    ASSERT_TRUE(WaitIdle(*page));
    CSearchPage::SetLogFileChooser(nullptr);
    answers.texts.clear();
    page->close();
    ASSERT_EQ(answers.Count(), 1);
    EXPECT_EQ(answers.texts[0], pagetext::kExitQuestion);
    EXPECT_TRUE(page->isVisible());
}

// Each guard of the page shows its message where it applies: on the drive
// step, while a scan runs (held open by its nothing-found window), and on
// the idle results step. Save, Save Log and Load Log are disabled where they
// could only refuse, with that refusal as their tooltip.
TEST(BasicSearchPage, GuardMessagesByStep)
{
    TempDir dir;
    Session session;
    AttachOnly(session, { MakeEmptyFat32Disk(dir) });
    uitest::MessageBoxAnswerer answers;
    auto page = OpenPage(session, answers);
    answers.texts.clear();

    struct Guard {
        const char* button;
        QString message;
    };
    auto expectGuards = [&](const std::vector<Guard>& guards, const char* step) {
        for (const auto& guard : guards) {
            int before = answers.Count();
            Click(*page, guard.button);
            ASSERT_TRUE(uitest::WaitUntil([&] { return answers.Count() > before; })) << step << ": " << guard.button;
            EXPECT_EQ(answers.texts.back(), guard.message) << step << ": " << guard.button;
            EXPECT_EQ(answers.captions.back(), QStringLiteral("Message"));
            EXPECT_EQ(answers.icons.back(), QMessageBox::Information);
        }
    };

    auto expectDisabled = [&](const std::vector<Guard>& guards, const char* step) {
        for (const auto& guard : guards) {
            EXPECT_FALSE(Button(*page, guard.button)->isEnabled()) << step << ": " << guard.button;
            EXPECT_EQ(Button(*page, guard.button)->toolTip(), guard.message) << step << ": " << guard.button;
        }
    };

    // Enter is Next: with "My Computer" selected it refuses as Next does.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(page->findChild<QTreeView*>(QStringLiteral("driveTree")), &enter);
    const QString selectFirst = QStringLiteral(
        "First you need to select Physical or Logical Drive from the Tree, which you want to recover.");
    ASSERT_EQ(answers.Count(), 1);
    EXPECT_EQ(answers.texts[0], selectFirst);
    expectGuards({ { "nextButton", selectFirst } }, "drive step");
    expectDisabled({ { "saveButton", pagetext::kSaveDriveStep }, { "saveLogButton", pagetext::kSaveLogDriveStep } },
        "drive step");
    EXPECT_TRUE(Button(*page, "loadLogButton")->isEnabled());

    // The partition holds only zeros: the scan reports that it cannot work
    // out the parameters, then waits on its nothing-found window, and the
    // guards are tried meanwhile.
    const DriveState& drives = session.drives;
    ASSERT_EQ(drives.partitions[0].count, 1);
    SelectItem(*page, "driveTree", drives.partitions[0].records[0].item);
    bool checkedWhileScanning = false;
    uitest::WhenModalOf<CNothingFoundWindow>([&](CNothingFoundWindow* window) {
        // Back is disabled while the scan runs, so its own refusal is not reachable here.
        EXPECT_FALSE(Button(*page, "backButton")->isEnabled());
        expectDisabled({ { "saveButton", pagetext::kSaveBusy }, { "saveLogButton", pagetext::kSaveLogBusy },
                           { "loadLogButton", pagetext::kLoadLogBusy } },
            "scanning");
        expectGuards({ { "refreshTreeButton", pagetext::kRefreshBusy } }, "scanning");
        checkedWhileScanning = true;
        window->accept();
    });
    Click(*page, "nextButton");
    ASSERT_TRUE(uitest::WaitUntil([&] { return checkedWhileScanning; }));
    ASSERT_TRUE(WaitIdle(*page));
    ASSERT_TRUE(page->OnResultsStep());

    expectDisabled({ { "loadLogButton", pagetext::kLoadLogResults } }, "results step");
    EXPECT_TRUE(Button(*page, "saveLogButton")->isEnabled());
    expectGuards({ { "refreshTreeButton", pagetext::kRefreshBusy }, { "saveButton", pagetext::kNothingChecked } },
        "results step");
}

// Back asks before it discards a scan's results that are in no log: Cancel
// stays, Yes writes the log and goes back. Results loaded from a log are in
// one: neither Back nor closing offers to save them. Escape does nothing.
TEST(BasicSearchPage, BackAsksBeforeDiscardingResultsThatAreInNoLog)
{
    Session session;
    AttachOnly(session, { FixtureImage("fat32") });
    std::unique_ptr<CBasicSearch> page;
    {
        uitest::MessageBoxAnswerer opening;
        page = OpenPage(session, opening);
        CSearchPage::SetDiscardQuestionAfter(0);
        ScanDriveD(*page, session);
    }
    TempDir dir;
    const std::string log = dir.Path() + "/scan.QTF";
    CSearchPage::SetLogFileChooser([&](QWidget*, bool) { return QString::fromStdString(log); });
    uitest::MessageBoxAnswerer answers({ QMessageBox::Cancel, QMessageBox::Yes }, QMessageBox::No);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page.get(), &escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.Count(), 0);
    EXPECT_TRUE(page->isVisible());

    Click(*page, "backButton");
    ASSERT_EQ(answers.Count(), 1);
    EXPECT_EQ(answers.texts[0], pagetext::kSaveLogQuestion);
    EXPECT_TRUE(page->OnResultsStep());
    Click(*page, "backButton");
    ASSERT_GE(answers.Count(), 2);
    EXPECT_EQ(answers.texts[1], pagetext::kSaveLogQuestion);
    EXPECT_FALSE(page->OnResultsStep()) << answers.texts.join("|").toStdString();
    ASSERT_TRUE(std::filesystem::exists(log));

    Click(*page, "loadLogButton");
    ASSERT_TRUE(WaitIdle(*page));
    ASSERT_TRUE(page->OnResultsStep());
    const int asked = answers.Count();
    page->close(); // only the exit question, answered No
    ASSERT_EQ(answers.Count(), asked + 1);
    EXPECT_EQ(answers.texts.back(), pagetext::kExitQuestion);
    Click(*page, "backButton");
    EXPECT_EQ(answers.Count(), asked + 1);
    EXPECT_FALSE(page->OnResultsStep());
    CSearchPage::SetLogFileChooser(nullptr);
    CSearchPage::SetDiscardQuestionAfter(INT_MAX);
}

}
