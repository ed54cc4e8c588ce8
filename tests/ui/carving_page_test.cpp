// The Signature Search and Video Search pages over the carving fixtures:
// the steps and their messages, the scan's found-types counts against the
// command line's on the same range and types, the files listed, Back, Stop,
// the 2000-item clearing, a read fault that reaches the media-removed
// dialog, and Search More Partitions on the drive step.

#include "search_page_support.h"

#include "io/block_source.h"
#include "drives/device_discovery.h"
#include "ui/carving_page.h"
#include "ui/extension_list_model.h"
#include "ui/media_removed_dialog.h"
#include "ui/recovered_files_model.h"
#include "ui/sig_duplicate.h"
#include "ui/signature_search.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace searchtest;
using namespace stelvoran;
namespace fs = std::filesystem;

const QString kEndMessage = QStringLiteral(
    "The value of \u2018End Sector\u2019 cannot be less than or equal to the \u2018Start Sector\u2019 of the Drive.");

// Reads through the device, but fails chosen blocks a given number of times.
class FaultySource : public CarveBlockSource {
public:
    FaultySource(Session& session, const std::string& path, std::map<std::uint64_t, int> failures)
        : m_device(session.reader, path)
        , m_failures(std::move(failures))
    {
    }
    bool Open() override { return m_device.Open(); }
    bool IsOpen() const override { return m_device.IsOpen(); }
    bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) override
    {
        auto failing = m_failures.find(sector);
        if (failing != m_failures.end() && failing->second > 0) {
            --failing->second;
            return false;
        }
        return m_device.ReadBlock(sector, block);
    }
    void Close() override { m_device.Close(); }
    std::uint64_t DeviceBytes() const override { return m_device.DeviceBytes(); }

private:
    DeviceBlockSource m_device;
    std::map<std::uint64_t, int> m_failures;
};

// One carving page over one attached image, driven through its controls.
struct CarvingPageRun {
    Session session;
    std::unique_ptr<CCarvingPage> page;
    test::TempDir dest;

    CarvingPageRun(const std::string& image, CarveKind kind)
    {
        CCarvingPage::SetDefinitionFolder(QStringLiteral(STELVORAN_SOURCE_DIR "/data"));
        CCarvingPage::SetFileOpener([](const std::string&) { return true; });
        AttachOnly(session, { image });
        if (kind == CarveKind::Video)
            page = std::make_unique<CSignatureSearch>(session, nullptr);
        else
            page = std::make_unique<CSigDuplicate>(session, nullptr);
        page->show();
    }
    ~CarvingPageRun()
    {
        CCarvingPage::SetBlockSourceFactory(nullptr);
        CCarvingPage::SetFileOpener(nullptr);
    }

    template <class T>
    T* Child(const char* name) const
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    void Click(const char* name) const
    {
        auto* button = Child<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // Drive step: disk 0 with the range start ... end.
    void ChooseRange(std::uint64_t start, std::uint64_t end)
    {
        auto* tree = Child<QTreeView>("driveTree");
        auto* model = qobject_cast<TreeItemModel*>(tree->model());
        model->Refresh();
        tree->setCurrentIndex(model->IndexOf(DiskItem(session, 0)));
        auto* startEdit = Child<QLineEdit>("startEdit");
        auto* endEdit = Child<QLineEdit>("endEdit");
        startEdit->setText(QString::number(start));
        emit startEdit->editingFinished();
        endEdit->setText(QString::number(end));
        emit endEdit->editingFinished();
    }

    // Type step: only `types` ticked (all when empty); Thorough as given.
    void ChooseTypes(const std::vector<QString>& types, bool thorough)
    {
        auto* model = qobject_cast<ExtensionListModel*>(Child<QTreeView>("extensionList")->model());
        ASSERT_NE(model, nullptr);
        if (!types.empty()) {
            Click("uncheckAllButton");
            for (const auto& type : types)
                EXPECT_TRUE(model->SetChecked(type, true)) << type.toStdString();
        }
        Child<QCheckBox>("thoroughCheck")->setChecked(thorough);
        Child<QLineEdit>("destinationEdit")->setText(QString::fromStdString(dest.Path() + "/out"));
    }

    bool WaitScanEnd() const
    {
        return uitest::WaitUntil(
            [&] { return !page->ScanRunning() && page->CurrentStep() == CCarvingPage::ResultsStep; }, 120000);
    }

    // "File Types" -> "No. of files found" of the found-types list.
    std::map<std::string, std::uint64_t> FoundCounts() const
    {
        std::map<std::string, std::uint64_t> counts;
        QAbstractItemModel* model = Child<CHideColumn>("foundTypesList")->model();
        for (int row = 0; row < model->rowCount(); ++row)
            counts[model->index(row, 0).data().toString().toStdString()] = model->index(row, 1).data().toULongLong();
        return counts;
    }

    std::vector<std::string> ListedPaths() const
    {
        std::vector<std::string> paths;
        QAbstractItemModel* model = Child<QListView>("recoveredView")->model();
        for (int row = 0; row < model->rowCount(); ++row)
            paths.push_back(model->index(row, 0).data(RecoveredFilesModel::kPathRole).toString().toStdString());
        return paths;
    }
};

// The command line's counts per type on the same image, range and types.
std::map<std::string, std::uint64_t> CliCounts(const std::string& image, const std::string& extra)
{
    test::TempDir out;
    test::CommandResult result = test::RunCommand(test::ShellQuote(test::CliPath()) + " -q --json --image "
        + test::ShellQuote(image) + " carve --disk 0 --dest " + test::ShellQuote(out.Path()) + " " + extra);
    EXPECT_LE(result.exitCode, 1) << result.err;
    std::map<std::string, std::uint64_t> counts;
    auto document = nlohmann::json::parse(result.out, nullptr, false);
    if (document.is_discarded())
        return counts;
    for (const auto& row : document["types"])
        counts[row["type"].get<std::string>()] = row["found"].get<std::uint64_t>();
    return counts;
}

std::string PrefixSha256(const std::string& path, std::uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return static_cast<std::uint64_t>(in.gcount()) == size ? test::Sha256OfBytes(bytes.data(), size) : "short";
}

TEST(CarvingPage, SignatureSearchListsWhatTheCommandLineFindsAndBackEmptiesIt)
{
    const std::string image = test::FixtureImage("carving");
    CarvingPageRun run(image, CarveKind::Signature);
    uitest::MessageBoxAnswerer answers;
    run.ChooseRange(0, 60000);
    run.Click("nextButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep) << answers.texts.join("|").toStdString();
    run.ChooseTypes({ "JPG", "PNG", "GIF" }, true);
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    EXPECT_EQ(answers.Count(), 0) << answers.texts.join("|").toStdString();

    auto counts = run.FoundCounts();
    EXPECT_EQ(counts, CliCounts(image, "--start 0 --end 60000 --types JPG,PNG,GIF"));
    std::uint64_t total = 0;
    for (const auto& [type, count] : counts)
        total += count;
    EXPECT_GT(counts["JPG"], 0u);
    EXPECT_GT(counts["PNG"], 0u);
    std::vector<std::string> listed = run.ListedPaths();
    EXPECT_EQ(listed.size(), total);
    for (const auto& path : listed) {
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_NE(path.find("/Stelvoran/Signature Search/"), std::string::npos) << path;
    }
    // Double-click opens the file; Open Containing Folder its pass's folder.
    std::vector<std::string> opened;
    CCarvingPage::SetFileOpener([&opened](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    auto* view = run.Child<QListView>("recoveredView");
    emit view->doubleClicked(view->model()->index(0, 0));
    ASSERT_TRUE(run.Child<QPushButton>("openFolderButton")->isVisible());
    run.Click("openFolderButton");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], listed[0]);
    EXPECT_EQ(fs::path(opened[1]), fs::path(run.dest.Path()) / "out/Stelvoran/Signature Search/General");

    run.Click("backButton");
    EXPECT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    EXPECT_TRUE(run.FoundCounts().empty());
    EXPECT_TRUE(run.ListedPaths().empty());
}

TEST(CarvingPage, RangeAndTypeChecksRefuseWithTheirMessages)
{
    const std::string image = test::FixtureImage("carving");
    CarvingPageRun run(image, CarveKind::Signature);
    uitest::MessageBoxAnswerer answers;

    // An end equal to the start passes the drive step; the scan refuses it.
    run.ChooseRange(100, 100);
    run.Click("nextButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    run.ChooseTypes({ "JPG" }, false);
    run.Click("nextButton");
    EXPECT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    ASSERT_EQ(answers.Count(), 1);
    EXPECT_EQ(answers.texts[0], kEndMessage);

    // Back to the drive step, a good range, nothing ticked.
    run.Click("backButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::DriveStep);
    run.ChooseRange(0, 4096);
    run.Click("nextButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    run.Click("uncheckAllButton");
    run.Child<QLineEdit>("destinationEdit")->setText(QString::fromStdString(run.dest.Path()));
    run.Click("nextButton");
    EXPECT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    ASSERT_EQ(answers.Count(), 2);
    EXPECT_EQ(answers.texts[1], QStringLiteral("Please select at least one Extension type to continue recovery process?"));

    // An emptied start field is refused on the drive step.
    run.Click("backButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::DriveStep);
    run.ChooseRange(0, 4096);
    run.Child<QLineEdit>("startEdit")->clear();
    emit run.Child<QLineEdit>("startEdit")->editingFinished();
    run.Click("nextButton");
    EXPECT_EQ(run.page->CurrentStep(), CCarvingPage::DriveStep);
    ASSERT_EQ(answers.Count(), 3);
    EXPECT_EQ(answers.texts[2], QStringLiteral("Please enter the \u2018Start Sector\u2019 of the Drive."));
    EXPECT_FALSE(fs::exists(run.dest.Path() + "/Stelvoran"));
}

// Stop while the scan waits in the media-removed dialog, then Retry: the
// scan ends at once, and what it wrote stays listed.
TEST(CarvingPage, StopMidScanKeepsWhatWasWrittenListed)
{
    const std::string image = test::FixtureImage("carving");
    CarvingPageRun run(image, CarveKind::Signature);
    CCarvingPage::SetBlockSourceFactory([](Session& session, const std::string& path) {
        return std::make_unique<FaultySource>(session, path, std::map<std::uint64_t, int> { { 8192, 1 } });
    });
    uitest::MessageBoxAnswerer answers;
    int dialogs = 0;
    uitest::WhenModalOf<CMediaRemovedDialog>([&](CMediaRemovedDialog* dialog) {
        ++dialogs;
        run.Click("stopButton");
        dialog->findChild<QPushButton*>("retryButton")->click();
    });
    run.ChooseRange(0, 90000);
    run.Click("nextButton");
    run.ChooseTypes({}, true);
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    EXPECT_EQ(dialogs, 1);
    std::vector<std::string> listed = run.ListedPaths();
    ASSERT_FALSE(listed.empty());
    std::uint64_t total = 0;
    for (const auto& [type, count] : run.FoundCounts())
        total += count;
    EXPECT_EQ(listed.size(), total);
    for (const auto& path : listed)
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    // Nothing past the stop was carved, and the Thorough pass did not run.
    EXPECT_FALSE(fs::exists(run.dest.Path() + "/out/Stelvoran/Signature Search/Omitted"));
    auto full = CliCounts(image, "--start 0 --end 90000 --no-thorough");
    std::uint64_t fullTotal = 0;
    for (const auto& [type, count] : full)
        fullTotal += count;
    EXPECT_LT(total, fullTotal);
}

// A read fault in the last block of the range reaches the page's dialog.
TEST(CarvingPage, ReadFaultInTheLastBlockShowsTheMediaRemovedDialog)
{
    const std::string image = test::FixtureImage("carving");
    CarvingPageRun run(image, CarveKind::Signature);
    const std::uint64_t end = 5000; // blocks at 0, 512, ..., 4608: the last is within the range's last 262,144 sectors
    CCarvingPage::SetBlockSourceFactory([](Session& session, const std::string& path) {
        return std::make_unique<FaultySource>(session, path, std::map<std::uint64_t, int> { { 4608, 1 } });
    });
    int dialogs = 0;
    uitest::WhenModalOf<CMediaRemovedDialog>([&](CMediaRemovedDialog* dialog) {
        ++dialogs;
        dialog->findChild<QPushButton*>("cancelSearchingButton")->click();
    });
    run.ChooseRange(0, end);
    run.Click("nextButton");
    run.ChooseTypes({}, true);
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    EXPECT_EQ(dialogs, 1);
    for (const auto& path : run.ListedPaths())
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

// A PNG whose second half is gone: its carve is written and fails the
// content check, and the end line says so; a whole GIF beside it does not.
TEST(CarvingPage, DamagedCarvesAreCountedInTheEndLine)
{
    const std::string fixture = test::FixtureImage("carving");
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> first; // type -> offset, size
    for (const test::PlacedFile& placed : test::LoadPlacedFiles(fixture))
        first.emplace(placed.type, std::make_pair(placed.offset, placed.size));
    ASSERT_TRUE(first.count("PNG") && first.count("GIF"));
    auto read = [&](const std::string& type) {
        std::ifstream in(fixture, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(first[type].first));
        std::string bytes(first[type].second, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    };
    std::string png = read("PNG");
    png.resize(png.size() / 2);
    const std::string gif = read("GIF");
    std::string bytes(8u << 20, '\x11');
    bytes.replace(4096, png.size(), png);
    bytes.replace(4u << 20, gif.size(), gif);
    test::TempDir dir;
    const std::string image = dir.Path() + "/cut.img";
    std::ofstream(image, std::ios::binary) << bytes;

    CarvingPageRun run(image, CarveKind::Signature);
    uitest::MessageBoxAnswerer answers;
    run.ChooseRange(0, bytes.size() / 512 - 1);
    run.Click("nextButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep) << answers.texts.join("|").toStdString();
    run.ChooseTypes({ "PNG", "GIF" }, false);
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    EXPECT_EQ(run.FoundCounts(), (std::map<std::string, std::uint64_t> { { "GIF", 1 }, { "PNG", 1 } }));
    auto* status = run.Child<QLabel>("statusLine");
    ASSERT_TRUE(uitest::WaitUntil([&] { return status->text().contains(QStringLiteral("Damaged")); }, 10000))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith(QStringLiteral(" Damaged: 1 carved file failed the content check of its format.")))
        << status->text().toStdString();
}

TEST(CarvingPage, VideoSearchFindsTheClipsTheCommandLineFinds)
{
    const std::string image = test::FixtureImage("carving_video");
    CarvingPageRun run(image, CarveKind::Video);
    uitest::MessageBoxAnswerer answers;
    EXPECT_EQ(run.page->windowTitle(), QStringLiteral("Video Search"));
    run.ChooseRange(0, 4095);
    run.Click("nextButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    run.ChooseTypes({}, true);
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    auto counts = run.FoundCounts();
    EXPECT_EQ(counts, CliCounts(image, "--kind video --start 0 --end 4095"));
    EXPECT_EQ(counts["MP4"], 2u);
    EXPECT_EQ(counts["AVI"], 1u);

    // Each clip comes back as the start of the file carved at its place.
    std::vector<std::string> listed = run.ListedPaths();
    std::set<std::string> found;
    for (const test::PlacedFile& placed : test::LoadPlacedFiles(image)) {
        for (const auto& path : listed) {
            if (path.find("/Video Search/General/" + placed.type + "/") != std::string::npos
                && PrefixSha256(path, placed.size) == placed.sha256)
                found.insert(std::to_string(placed.offset));
        }
    }
    EXPECT_EQ(found.size(), 4u);
}

// 2,100 files: the view is cleared at the 2001st, shows the note, and holds
// the last 100; the found-types list counts all of them.
TEST(CarvingPage, TheRecoveredFilesViewIsClearedEvery2000Files)
{
    const std::string image = test::FixtureImage("carving_many");
    CarvingPageRun run(image, CarveKind::Signature);
    uitest::MessageBoxAnswerer answers;
    run.ChooseRange(0, 8191);
    run.Click("nextButton");
    run.ChooseTypes({ "GIF" }, false);
    EXPECT_FALSE(run.Child<QLabel>("clearedNote")->isVisible());
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    EXPECT_EQ(run.FoundCounts()["GIF"], 2100u);
    std::vector<std::string> listed = run.ListedPaths();
    ASSERT_EQ(listed.size(), 100u);
    EXPECT_EQ(fs::path(listed.front()).filename(), "GIF02001.GIF");
    EXPECT_TRUE(run.Child<QLabel>("clearedNote")->isVisible());
    EXPECT_NE(run.Child<QDialog>("clearingNotice"), nullptr);
}

// Search More Partitions on both carving pages: the lost partitions of a
// disk whose table is gone join the drive tree, and the range help button
// carries the page's own tooltip.
TEST(CarvingPage, SearchMorePartitionsAddsTheLostPartitionsToTheDriveTree)
{
    const std::string image = test::FixtureImage("part_mbr4_lost");
    for (CarveKind kind : { CarveKind::Signature, CarveKind::Video }) {
        SCOPED_TRACE(kind == CarveKind::Video ? "Video" : "Signature");
        CarvingPageRun run(image, kind);
        uitest::MessageBoxAnswerer answers;
        EXPECT_EQ(run.Child<QToolButton>("rangeHelpButton")->toolTip(),
            kind == CarveKind::Video ? QStringLiteral("Help for Sector Range")
                                     : QStringLiteral("Help for 'Sector Range'"));
        auto* search = run.Child<QPushButton>("searchPartitionsButton");
        ASSERT_NE(search, nullptr);
        EXPECT_TRUE(search->isVisible());
        EXPECT_FALSE(run.Child<QPushButton>("stopSearchButton")->isVisible());

        // A group item is refused with the page's message.
        run.Click("searchPartitionsButton");
        ASSERT_EQ(answers.Count(), 1);
        EXPECT_TRUE(answers.texts[0].startsWith("Select the Physical Disk")) << answers.texts[0].toStdString();

        TreeHandle disk = DiskItem(run.session, 0);
        ASSERT_TRUE(run.session.drives.tree.Children(disk).empty());
        run.ChooseRange(0, 1000);
        run.Click("searchPartitionsButton");
        ASSERT_TRUE(uitest::WaitUntil([&] { return !run.page->WorkRunning(); }));
        ASSERT_EQ(answers.Count(), 2);
        EXPECT_TRUE(answers.texts[1].startsWith("Found 4 more partitions")) << answers.texts[1].toStdString();
        auto* tree = run.Child<QTreeView>("driveTree");
        auto* model = qobject_cast<TreeItemModel*>(tree->model());
        EXPECT_EQ(model->rowCount(model->IndexOf(disk)), 4);
        EXPECT_TRUE(tree->isEnabled());
        EXPECT_TRUE(search->isVisible());
        EXPECT_TRUE(run.Child<QPushButton>("nextButton")->isEnabled());
        auto* result = run.Child<QLabel>("searchResultText");
        EXPECT_TRUE(uitest::WaitUntil([&] { return result->text() == answers.texts[1]; }));
        // The search selected the first partition it found: Next takes it,
        // and the search's result, stale from here on, goes.
        EXPECT_EQ(SelectionKindText(run.session.target.selectionKind), "part");
        run.Click("nextButton");
        EXPECT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
        EXPECT_FALSE(search->isVisible());
        EXPECT_TRUE(uitest::WaitUntil([&] { return result->text().isEmpty(); }));
    }
}

// Stop Searching Partitions asks first; Yes ends the search, which then
// reports nothing and leaves the page as it was.
TEST(CarvingPage, StopSearchingPartitionsEndsTheSearch)
{
    // A sparse 2 TiB disk: its probe takes far longer than the answer to
    // the stop question.
    test::TempDir dir;
    const std::string image = dir.Path() + "/big.img";
    int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t { 1 } << 41), 0);
    ::close(fd);
    CarvingPageRun run(image, CarveKind::Signature);
    uitest::MessageBoxAnswerer answers({ QMessageBox::No, QMessageBox::Yes });
    run.ChooseRange(0, 1000);
    run.Click("searchPartitionsButton");
    ASSERT_TRUE(run.page->WorkRunning());
    auto* stop = run.Child<QPushButton>("stopSearchButton");
    EXPECT_TRUE(stop->isVisible());
    EXPECT_FALSE(run.Child<QPushButton>("nextButton")->isEnabled());
    EXPECT_FALSE(run.Child<QPushButton>("backButton")->isEnabled());
    run.Click("stopSearchButton"); // No: the search goes on
    ASSERT_EQ(answers.Count(), 1);
    EXPECT_EQ(answers.texts[0], QStringLiteral("Do you want to stop searching partition?"));
    EXPECT_EQ(answers.defaults[0], QMessageBox::No);
    EXPECT_TRUE(run.page->WorkRunning());
    run.Click("stopSearchButton"); // Yes
    ASSERT_TRUE(uitest::WaitUntil([&] { return !run.page->WorkRunning(); }));
    EXPECT_EQ(answers.Count(), 2);
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(run.Child<QPushButton>("searchPartitionsButton")->isVisible());
    EXPECT_TRUE(run.Child<QPushButton>("nextButton")->isEnabled());
    EXPECT_TRUE(run.Child<QTreeView>("driveTree")->isEnabled());
    EXPECT_EQ(SelectionKindText(run.session.target.selectionKind), "Hard Disk");
}

}
