// The Deep Search page driven through its windows: the file-system choice
// and the sector range follow the selected drive, the range narrowed by the
// user is what the scan reads, and Next refuses a missing range or an
// unknown file system.

#include "search_page_support.h"

#include "drives/device_discovery.h"
#include "ui/deep_search.h"
#include "ui/page_texts.h"
#include "ui/sector_range_box.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>

namespace {

using namespace searchtest;
using namespace stelvoran;
using stelvoran::test::FixtureImage;
using stelvoran::test::Sha256OfFile;

std::unique_ptr<CDeepSearch> OpenDeepPage(Session& session)
{
    auto page = std::make_unique<CDeepSearch>(session, nullptr);
    page->show();
    EXPECT_TRUE(WaitIdle(*page));
    return page;
}

TEST(DeepSearchPage, ScansTheNarrowedRangeOfTheSelectedDrive)
{
    std::string image = FixtureImage("fat32");
    std::string before = Sha256OfFile(image);
    Session session;
    AttachOnly(session, { image });
    uitest::MessageBoxAnswerer answers;
    NothingFoundCloser nothingFound;
    auto page = OpenDeepPage(session);
    auto* choice = page->findChild<QComboBox*>(QStringLiteral("fileSystemChoice"));
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->count(), 6);
    EXPECT_EQ(choice->itemText(3), QStringLiteral("Unknown"));
    EXPECT_EQ(choice->itemText(4), QStringLiteral("exFAT"));
    EXPECT_EQ(choice->itemText(5), QStringLiteral("FAT12"));

    SelectItem(*page, "driveTree", DriveItem(session, 'D'));
    EXPECT_EQ(choice->currentText(), QStringLiteral("FAT32"));
    auto* box = page->findChild<SectorRangeBox*>(QStringLiteral("sectorRangeBox"));
    ASSERT_NE(box, nullptr);
    const quint64 total = box->Max();
    ASSERT_GT(total, 1000u);
    EXPECT_EQ(box->Start(), 0u);
    EXPECT_EQ(box->End(), total);

    // The user narrows the range; the scan reads exactly that.
    const quint64 start = 0;
    const quint64 end = total / 2;
    box->SetRange(start, end);
    Click(*page, "nextButton");
    EXPECT_EQ(FsKindText(session.target.fileSystem), "FAT32");
    EXPECT_EQ(session.target.startSector, start);
    EXPECT_EQ(session.target.endSector, end);
    auto* rangeText = page->findChild<QLabel*>(QStringLiteral("rangeText"));
    EXPECT_EQ(rangeText->text(), QStringLiteral("%1 to %2").arg(start).arg(end));
    ASSERT_TRUE(WaitIdle(*page, 60000));
    ASSERT_TRUE(page->OnResultsStep());
    EXPECT_NE(session.results.resultTree.FirstRoot(), kNoItem);
    // The folders of the volume's first half are found and the root lists.
    EXPECT_NE(ResultItem(session, { "Documents" }), kNoItem);
    EXPECT_FALSE(ListedNames(*page).empty());
    EXPECT_EQ(nothingFound.count, 0);
    EXPECT_EQ(Sha256OfFile(image), before);
}

// Next on the Deep page: an emptied End Sector field and the "Unknown" file
// system are refused with their messages, and nothing starts.
TEST(DeepSearchPage, NextRefusesMissingRangeAndUnknownFileSystem)
{
    Session session;
    AttachOnly(session, { FixtureImage("fat32") });
    uitest::MessageBoxAnswerer answers;
    auto page = OpenDeepPage(session);
    SelectItem(*page, "driveTree", DriveItem(session, 'D'));
    auto* choice = page->findChild<QComboBox*>(QStringLiteral("fileSystemChoice"));
    auto* endEdit = page->findChild<QLineEdit*>(QStringLiteral("endEdit"));
    ASSERT_NE(endEdit, nullptr);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const quint64 total = page->findChild<SectorRangeBox*>(QStringLiteral("sectorRangeBox"))->Max();
    std::vector<Case> cases = {
        { "empty end",
            [&] {
                endEdit->clear();
                emit endEdit->editingFinished();
            },
            QStringLiteral("The value of \u2018End Sector\u2019 cannot be less than or equal to the \u2018Start "
                           "Sector\u2019 of the Drive.") },
        { "unknown file system",
            [&] {
                endEdit->setText(QString::number(total));
                emit endEdit->editingFinished();
                choice->setCurrentIndex(3);
            },
            QStringLiteral("Select file system type for recovery of selected drive.") },
    };
    for (const auto& c : cases) {
        c.arrange();
        int before = answers.Count();
        Click(*page, "nextButton");
        ASSERT_TRUE(uitest::WaitUntil([&] { return answers.Count() > before; })) << c.name;
        EXPECT_EQ(answers.texts.back(), c.message) << c.name;
        EXPECT_FALSE(page->OnResultsStep()) << c.name;
        EXPECT_FALSE(page->WorkRunning()) << c.name;
    }
}

// The file-system choice is the search's to set while a partition search
// runs (the automatic one at opening, and the button's): the box is disabled
// until it ends, and then shows what the search found.
TEST(DeepSearchPage, FileSystemChoiceWaitsForAPartitionSearch)
{
    Session session;
    AttachOnly(session, { FixtureImage("part_mbr4_lost") });
    // Each search ends with its result message, shown while its worker
    // still runs: the state of the box is taken then.
    std::vector<QString> results;
    std::vector<bool> enabledWhileRunning;
    QPointer<CDeepSearch> shown;
    auto answerResult = [&] {
        uitest::WhenModalOf<QMessageBox>([&](QMessageBox* box) {
            results.push_back(box->text());
            auto* choice = shown ? shown->findChild<QComboBox*>(QStringLiteral("fileSystemChoice")) : nullptr;
            enabledWhileRunning.push_back(!choice || choice->isEnabled());
            box->accept();
        });
    };
    answerResult();
    auto page = std::make_unique<CDeepSearch>(session, nullptr);
    shown = page.get();
    page->show();
    ASSERT_TRUE(WaitIdle(*page));
    auto* choice = page->findChild<QComboBox*>(QStringLiteral("fileSystemChoice"));
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].startsWith("Found 4 more partitions")) << results[0].toStdString();
    EXPECT_TRUE(choice->isEnabled());

    SelectItem(*page, "driveTree", DiskItem(session, 0));
    answerResult();
    Click(*page, "searchPartitionsButton");
    ASSERT_TRUE(uitest::WaitUntil([&] { return results.size() == 2; }));
    ASSERT_TRUE(WaitIdle(*page));
    EXPECT_TRUE(results[1].startsWith("No more partitions found")) << results[1].toStdString();
    EXPECT_EQ(enabledWhileRunning, std::vector<bool>({ false, false }));
    EXPECT_TRUE(choice->isEnabled());
    // The search selects the disk's first partition and its file system.
    EXPECT_EQ(choice->currentText().toStdString(), FsKindText(session.drives.fsChoice.load()));
    EXPECT_NE(choice->currentText(), QStringLiteral("Unknown"));
}

}
