// What the Basic Search page tells after a scan and a save, driven as a user
// drives it: the files a save found damaged are marked in the list (and stay
// marked through a filter), the sectors a scan could not read stay named on
// the results step until a new scan and come back with the loaded log, and
// the saving window's bars rise to their ends during a real save.

#include "search_page_support.h"

#include "io/sweep_read.h"
#include "support/faulty_medium.h"
#include "ui/basic_search.h"
#include "ui/qt_page.h"
#include "ui/save_info_dialog.h"
#include "ui/save_summary_dialog.h"

#include <QLabel>
#include <QLineEdit>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace {

using namespace searchtest;
using namespace stelvoran;

// Scans drive D: to the results step (a volume whose files all lie in its
// root counts as nothing found: that window is closed).
std::unique_ptr<CBasicSearch> ScanDrive(Session& session)
{
    NothingFoundCloser nothingFound;
    auto page = std::make_unique<CBasicSearch>(session, nullptr);
    page->show();
    EXPECT_TRUE(WaitIdle(*page));
    TreeHandle drive = DriveItem(session, 'D');
    EXPECT_NE(drive, kNoItem);
    SelectItem(*page, "driveTree", drive);
    Click(*page, "nextButton");
    EXPECT_TRUE(WaitIdle(*page));
    EXPECT_TRUE(page->OnResultsStep());
    return page;
}

// Ticks the result tree's root and saves everything below `destination`.
void SaveAll(CSearchPage& page, Session& session, const std::string& destination)
{
    auto* view = page.findChild<QTreeView*>(QStringLiteral("resultTree"));
    auto* model = qobject_cast<TreeItemModel*>(view->model());
    ASSERT_TRUE(model->setData(model->IndexOf(session.results.resultTree.FirstRoot()), Qt::Checked,
        Qt::CheckStateRole));
    SetFolderChooser([&](QWidget*) { return QString::fromStdString(destination); });
    uitest::WhenModalOf<CSaveMsg>([](CSaveMsg* dialog) { dialog->accept(); });
    Click(page, "saveButton");
    ASSERT_TRUE(WaitIdle(page));
    SetFolderChooser(nullptr);
}

// Names of the list's rows whose State column says "damaged", each with its
// tooltip, in the list as the view shows it.
std::map<std::string, QString> DamagedRows(CSearchPage& page)
{
    std::map<std::string, QString> rows;
    QAbstractItemModel* model = page.findChild<CHideColumn*>(QStringLiteral("fileList"))->model();
    const int state = model->columnCount() - 1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, state).data().toString();
        if (text.endsWith(QStringLiteral("damaged")))
            rows[model->index(row, 0).data().toString().toStdString()]
                = model->index(row, state).data(Qt::ToolTipRole).toString();
    }
    return rows;
}

TEST(ResultsTrust, FilesFoundDamagedAreMarkedInTheList)
{
    const std::string image = test::FixtureImage("frag_jpegs");
    Session session;
    AttachOnly(session, { image });
    uitest::MessageBoxAnswerer answers;
    auto page = ScanDrive(session);
    ASSERT_TRUE(page->OnResultsStep());
    ASSERT_TRUE(DamagedRows(*page).empty());
    test::TempDir destination;
    ASSERT_NO_FATAL_FAILURE(SaveAll(*page, session, destination.Path()));

    // The truth: the pictures whose saved bytes differ from their originals
    // (deleted 8.3 names lose their first letter, so names compare without it).
    std::map<std::string, std::string> saved;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination.Path())) {
        if (entry.is_regular_file())
            saved[entry.path().filename().string().substr(1)] = test::Sha256OfFile(entry.path().string());
    }
    std::ifstream truth(image.substr(0, image.size() - 4) + ".truth.tsv");
    std::string line;
    std::getline(truth, line);
    std::set<std::string> differing;
    std::set<std::string> intact;
    while (std::getline(truth, line)) {
        std::istringstream fields(line);
        std::string name, sha;
        fields >> name;
        int deleted = 0;
        std::uint64_t size = 0;
        fields >> deleted >> size >> sha;
        ASSERT_TRUE(saved.count(name.substr(1))) << name;
        (saved[name.substr(1)] == sha ? intact : differing).insert(name.substr(1));
    }
    ASSERT_GE(differing.size(), 3u);

    auto marked = [&] {
        std::set<std::string> names;
        for (const auto& [name, tip] : DamagedRows(*page)) {
            names.insert(name.substr(1));
            EXPECT_TRUE(tip.startsWith(QStringLiteral("damaged: ")) && tip.size() > 9) << name;
        }
        return names;
    };
    EXPECT_EQ(marked(), differing);
    // The summary names the same files.
    auto* summary = page->findChild<CSaveSummaryDialog*>(QStringLiteral("saveSummaryDialog"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->findChild<QLabel*>(QStringLiteral("damagedValue"))->text(), QString::number(differing.size()));
    summary->close();

    // A filter keeps the marks of the rows it shows.
    auto* find = page->findChild<QLineEdit*>(QStringLiteral("findName"));
    find->setText(QStringLiteral("*RAG*"));
    emit find->returnPressed();
    std::set<std::string> frags;
    for (const std::string& name : differing) {
        if (name.rfind("RAG", 0) == 0)
            frags.insert(name);
    }
    ASSERT_FALSE(frags.empty());
    EXPECT_EQ(marked(), frags);
    Click(*page, "findClear");
    EXPECT_EQ(marked(), differing);

    // The marks belong to this scan's results: a new scan starts without them.
    Click(*page, "backButton");
    ASSERT_FALSE(page->OnResultsStep());
    EXPECT_EQ(session.results.fileDamage.Count(), 0u);
}

// Sectors of the volume's data area fail: the results step names them in
// the command line's words until Back; the log of the scan names them again.
TEST(ResultsTrust, CoverageStaysOnTheResultsStepAndReturnsWithTheLog)
{
    const std::string image = test::FixtureImage("fat32");
    Session session;
    AttachOnly(session, { image });
    auto faults = std::make_shared<test::FaultyMedium>();
    const std::uint64_t sectors = std::filesystem::file_size(image) / 512;
    faults->FailSectors(sectors / 2, 4);
    session.reader.SetReadFaults(faults);
    uitest::MessageBoxAnswerer answers;
    auto page = ScanDrive(session);
    ASSERT_TRUE(page->OnResultsStep());
    ASSERT_TRUE(session.readDamage.Any());
    const QString expected = QString::fromStdString(DescribeReadDamage(session.readDamage));
    EXPECT_TRUE(expected.contains(QStringLiteral("4 sectors could not be read"))) << expected.toStdString();
    auto* line = page->findChild<QLabel*>(QStringLiteral("coverageLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), expected);
    // It stays while the user works with the results.
    SelectItem(*page, "resultTree", ResultItem(session, { "Documents" }));
    ASSERT_TRUE(WaitIdle(*page));
    EXPECT_TRUE(line->isVisible());

    test::TempDir dir;
    const std::string log = dir.Path() + "/scan.QTF";
    CSearchPage::SetLogFileChooser([&](QWidget*, bool) { return QString::fromStdString(log); });
    Click(*page, "saveLogButton");
    ASSERT_TRUE(WaitIdle(*page));
    Click(*page, "backButton");
    ASSERT_FALSE(page->OnResultsStep());
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(line->text().isEmpty());

    Click(*page, "loadLogButton");
    ASSERT_TRUE(WaitIdle(*page));
    CSearchPage::SetLogFileChooser(nullptr);
    ASSERT_TRUE(page->OnResultsStep());
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), expected);
}

// Every state the saver sets on the saving window's three bars during a
// real save of a volume with folders.
TEST(ResultsTrust, SavingWindowBarsRiseToTheirEnds)
{
    Session session;
    AttachOnly(session, { test::FixtureImage("fat32") });
    uitest::MessageBoxAnswerer answers;
    auto page = ScanDrive(session);
    ASSERT_TRUE(page->OnResultsStep());

    std::mutex mutex;
    std::map<BarRole, std::vector<ProgressState>> states;
    QtPage::SetBarRecorder([&](BarRole role, const ProgressState& state) {
        if (role != BarRole::SaveFile && role != BarRole::SaveTotal && role != BarRole::SaveFolders)
            return;
        std::lock_guard lock(mutex);
        states[role].push_back(state);
    });
    test::TempDir destination;
    SaveAll(*page, session, destination.Path());
    QtPage::SetBarRecorder(nullptr);
    auto* summary = page->findChild<CSaveSummaryDialog*>(QStringLiteral("saveSummaryDialog"));
    ASSERT_NE(summary, nullptr);
    const int written = summary->findChild<QLabel*>(QStringLiteral("writtenValue"))->text().toInt();
    summary->close();
    ASSERT_GT(written, 5);

    // The overall and folder bars never move back and end full.
    for (BarRole role : { BarRole::SaveTotal, BarRole::SaveFolders }) {
        SCOPED_TRACE(role == BarRole::SaveTotal ? "overall" : "folders");
        const auto& seen = states[role];
        ASSERT_GE(seen.size(), 2u);
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_GE(seen[i].position, seen[i - 1].position) << "state " << i;
            EXPECT_GE(seen[i].workDone, seen[i - 1].workDone) << "state " << i;
        }
        EXPECT_GT(seen.back().high, seen.back().low);
        EXPECT_EQ(seen.back().position, seen.back().high);
        EXPECT_EQ(seen.back().workDone, seen.back().workTotal);
        EXPECT_GT(seen.back().workTotal, 0u);
    }
    // The file bar: it goes back to its start only when the next file
    // begins, and each file leaves it full, the last one included.
    const auto& file = states[BarRole::SaveFile];
    ASSERT_FALSE(file.empty());
    std::size_t files = 1;
    for (std::size_t i = 1; i < file.size(); ++i) {
        if (file[i].position >= file[i - 1].position)
            continue;
        ++files;
        EXPECT_EQ(file[i - 1].position, file[i - 1].high) << "file " << files - 1 << ", state " << i - 1;
    }
    EXPECT_EQ(file.back().position, file.back().high);
    // Files of one piece or none may start where the last one ended; most
    // files restart the bar.
    EXPECT_GE(files, static_cast<std::size_t>(written) / 2);
}

}

namespace {
using namespace searchtest;
using namespace stelvoran;

// The line belongs to the scan that found the damage: a new scan of the
// mended medium shows none.
TEST(ResultsTrust, CoverageLineGoesWhenARescanReadsEverySector)
{
    const std::string image = test::FixtureImage("fat32");
    Session session;
    AttachOnly(session, { image });
    auto faults = std::make_shared<test::FaultyMedium>();
    faults->FailSectors(std::filesystem::file_size(image) / 512 / 2, 4);
    session.reader.SetReadFaults(faults);
    uitest::MessageBoxAnswerer answers;
    auto page = ScanDrive(session);
    ASSERT_TRUE(session.readDamage.Any());
    auto* line = page->findChild<QLabel*>(QStringLiteral("coverageLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());

    Click(*page, "backButton");
    ASSERT_FALSE(page->OnResultsStep());
    session.reader.SetReadFaults(nullptr);
    SelectItem(*page, "driveTree", DriveItem(session, 'D'));
    Click(*page, "nextButton");
    ASSERT_TRUE(WaitIdle(*page));
    ASSERT_TRUE(page->OnResultsStep());
    EXPECT_FALSE(session.readDamage.Any()) << DescribeReadDamage(session.readDamage);
    EXPECT_FALSE(line->isVisible());
}

}
