// The summary window after a save from the Basic Search page: a volume of
// fragmented deleted pictures saved whole, and the window's figures agree
// with what was written: files, bytes, and as damaged exactly the pictures
// whose saved bytes differ from their originals. "Open folder" hands the
// destination to the desktop.

#include "search_page_support.h"

#include "ui/basic_search.h"
#include "ui/save_info_dialog.h"
#include "ui/save_summary_dialog.h"

#include <QLabel>
#include <QListWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace searchtest;
using namespace stelvoran;

// Returns the text of the dialog's QLabel with that object name, or "(missing)" when there is no
// such label, so a failed comparison shows the absent label instead of dereferencing null.
QString Figure(QWidget& dialog, const char* name)
{
    auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(missing)");
}

TEST(SaveSummary, FiguresAgreeWithTheFilesWritten)
{
    // Scans drive D: of the fragmented-pictures image through the page's own buttons until the
    // results step is shown.
    const std::string image = test::FixtureImage("frag_jpegs");
    Session session;
    AttachOnly(session, { image });
    uitest::MessageBoxAnswerer answers;
    auto page = std::make_unique<CBasicSearch>(session, nullptr);
    page->show();
    ASSERT_TRUE(WaitIdle(*page));
    TreeHandle drive = DriveItem(session, 'D');
    ASSERT_NE(drive, kNoItem);
    SelectItem(*page, "driveTree", drive);
    Click(*page, "nextButton");
    ASSERT_TRUE(WaitIdle(*page));
    ASSERT_TRUE(page->OnResultsStep());

    auto* view = page->findChild<QTreeView*>(QStringLiteral("resultTree"));
    auto* model = qobject_cast<TreeItemModel*>(view->model());
    // Checking the result tree's root through the model's check-state role selects everything
    // below it for the save.
    ASSERT_TRUE(model->setData(model->IndexOf(session.results.resultTree.FirstRoot()), Qt::Checked,
        Qt::CheckStateRole));
    test::TempDir destination;
    // The chooser hands back the temporary folder instead of opening a dialog, and the
    // save-options window is accepted as soon as it turns modal.
    SetFolderChooser([&](QWidget*) { return QString::fromStdString(destination.Path()); });
    uitest::WhenModalOf<CSaveMsg>([](CSaveMsg* dialog) { dialog->accept(); });
    Click(*page, "saveButton");
    ASSERT_TRUE(WaitIdle(*page));
    // Clears the chooser so later tests get the normal folder dialog again.
    SetFolderChooser(nullptr);

    // What was written: every file by name, its hash and the bytes in all.
    namespace fs = std::filesystem;
    std::map<std::string, std::string> saved; // upper-case name without its first letter -> sha256
    std::uint64_t files = 0, bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(destination.Path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        bytes += entry.file_size();
        // Keys drop the first letter because deleted 8.3 names lose it, so a saved name and its
        // truth-file name still match.
        saved[entry.path().filename().string().substr(1)] = test::Sha256OfFile(entry.path().string());
    }
    // Deleted 8.3 names lose their first letter, so names compare without it.
    std::ifstream truth(image.substr(0, image.size() - 4) + ".truth.tsv");
    std::string line;
    // Skips the truth file's header line.
    std::getline(truth, line);
    std::vector<std::string> differing;
    while (std::getline(truth, line)) {
        std::istringstream fields(line);
        std::string name, sha;
        int deleted = 0;
        std::uint64_t size = 0;
        // Each row holds name, deleted flag, size and SHA-256. Only the name and hash are used
        // here.
        fields >> name >> deleted >> size >> sha;
        // Every picture the truth file lists must have been written.
        ASSERT_TRUE(saved.count(name.substr(1))) << name;
        if (saved[name.substr(1)] != sha)
            differing.push_back(name.substr(1));
    }
    // At least three damaged pictures are required, so the damaged figure is checked against a
    // real count and not a trivial zero.
    ASSERT_GE(differing.size(), 3u);

    auto* summary = page->findChild<CSaveSummaryDialog*>(QStringLiteral("saveSummaryDialog"));
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(Figure(*summary, "writtenValue"), QString::number(files));
    EXPECT_EQ(Figure(*summary, "skippedValue"), QStringLiteral("0"));
    EXPECT_EQ(Figure(*summary, "failedValue"), QStringLiteral("0"));
    EXPECT_EQ(Figure(*summary, "damagedValue"), QString::number(differing.size()));
    EXPECT_EQ(Figure(*summary, "unreadableValue"), QStringLiteral("0"));
    // The bytes figure must contain the exact total in parentheses: 12345 bytes written gives
    // "(12345 bytes)".
    EXPECT_TRUE(Figure(*summary, "bytesValue").contains(QStringLiteral("(%1 bytes)").arg(bytes)))
        << Figure(*summary, "bytesValue").toStdString();
    EXPECT_TRUE(Figure(*summary, "timeValue").endsWith(QStringLiteral(" s")));

    // The list names exactly the damaged pictures.
    auto* problems = summary->findChild<QListWidget*>(QStringLiteral("problemList"));
    ASSERT_NE(problems, nullptr);
    ASSERT_EQ(problems->count(), static_cast<int>(differing.size()));
    for (const std::string& name : differing) {
        // Each damaged picture has exactly one row, and that row reads "<name>: damaged: "
        // followed by its reason.
        EXPECT_EQ(problems->findItems(QString::fromStdString(name), Qt::MatchContains).size(), 1) << name;
        EXPECT_EQ(problems->findItems(QString::fromStdString(name) + ": damaged: ", Qt::MatchContains).size(), 1)
            << name;
    }

    std::vector<std::string> opened;
    // The opener is replaced so the click only records the path and reports success. Nothing is
    // handed to the desktop, and it is reset right after the click.
    CSaveSummaryDialog::SetOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    summary->findChild<QPushButton*>(QStringLiteral("openFolderButton"))->click();
    CSaveSummaryDialog::SetOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], destination.Path());
    summary->close();
}

TEST(SaveSummary, DurationReadsInSecondsMinutesAndHours)
{
    EXPECT_EQ(CSaveSummaryDialog::DurationText(0), QStringLiteral("0.0 s"));
    // The argument is milliseconds. 1260 ms is shown to one decimal, rounded up to 1.3 s.
    EXPECT_EQ(CSaveSummaryDialog::DurationText(1260), QStringLiteral("1.3 s"));
    // 185,000 ms is 185 s, which reads as 3 min 5 s.
    EXPECT_EQ(CSaveSummaryDialog::DurationText(185'000), QStringLiteral("3 min 5 s"));
    // 7,500,000 ms is 7500 s, which reads as 2 h 5 min. At hour scale the seconds are dropped.
    EXPECT_EQ(CSaveSummaryDialog::DurationText(7'500'000), QStringLiteral("2 h 5 min"));
}

}
