// Recovery logs of real Basic scans (images made by mkfs.fat, mtools and
// mkntfs): a log loads into a fresh session even when its medium cannot be
// opened (there is nothing to compare it with; see recovery_log_content_test), the
// loaded results list and save exactly as after the scan, the image attached
// under another disk number is taken after the question, and an image of
// another size is refused. The command line does the same end to end.

#include "recovery_log_support.h"

#include "recovery/basic_scan.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/saving/save_files.h"
#include "recovery/saving/save_walk.h"
#include "drives/device_discovery.h"
#include "app/target_selection.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Every folder's path with its file rows (name, size, date, time), as the
// listing shows them.
std::vector<std::string> Listing(Session& session)
{
    std::vector<std::string> lines;
    TreeModel& tree = session.results.resultTree;
    for (const auto& [item, depth] : tree.PreOrder()) {
        FileList list;
        ListingContext listing { session, list };
        ListFolderContents(listing, item);
        std::string path;
        for (const auto& part : FolderPathParts(tree, item))
            path += "/" + part;
        lines.push_back("folder " + path);
        for (std::size_t row = 0; row < list.RowCount(); ++row) {
            lines.push_back("  " + list.Cell(row, ListCol::Name) + "|" + list.Cell(row, ListCol::Size) + "|"
                + list.Cell(row, ListCol::Date) + "|" + list.Cell(row, ListCol::Time));
        }
    }
    return lines;
}

std::map<std::string, std::string> SaveAll(Session& session, const std::string& destination)
{
    RecordingPage page;
    page.defaultCollision = { CollisionAnswer::RenameAll, false, {} };
    SaveContext save(session, page);
    SaveAllItems(save, destination);
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), destination).string()] = Sha256OfFile(entry.path().string());
    }
    return files;
}

void Scan(Session& session, const std::vector<std::string>& images)
{
    session.drives.listHardware = false;
    for (const auto& image : images)
        ASSERT_TRUE(session.catalog.AttachImage(image)) << image;
    std::string error;
    ASSERT_TRUE(SelectDriveTarget(session, 'D', &error)) << error;
    PrepareScanRange(session, "Basic Search");
    RecordingPage page;
    RunBasicScan(session, page);
}

// A zero-filled image of `sectors` sectors: a disk with no volume on it.
std::string BlankImage(const TempDir& dir, const std::string& name, std::uint64_t sectors)
{
    std::string path = dir.Path() + "/" + name;
    std::ofstream(path).close();
    fs::resize_file(path, sectors * 512);
    return path;
}

class RecoveryLogFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(RecoveryLogFixture, LoadsWithoutTheMediumAndListsAndSavesAsTheScanDid)
{
    std::string image = FixtureImage(GetParam());
    std::string before = Sha256OfFile(image);
    TempDir dir;
    // The image is attached through a link that the test takes away while
    // the log loads: a medium that cannot be opened is browsed from the log
    // alone.
    std::string link = dir.Path() + "/disk.img";
    fs::create_symlink(image, link);

    Session scanned;
    Scan(scanned, { link });
    std::string logPath = dir.Path() + "/scan.qtf";
    RecordingPage savePage;
    ASSERT_TRUE(SaveRecoveryLog(scanned, savePage, logPath, LogMode::Basic));
    ASSERT_GT(scanned.results.folderCount, 0u);

    Session loaded;
    loaded.drives.listHardware = false;
    ASSERT_TRUE(loaded.catalog.AttachImage(link));
    RecordingPage listPage;
    RefreshDriveTree(loaded, listPage);
    fs::remove(link);
    RecordingPage page;
    ASSERT_EQ(LoadRecoveryLog(loaded, page, logPath, LogMode::Basic), LogLoadResult::Loaded);
    EXPECT_TRUE(page.questions.empty());
    EXPECT_EQ(Picture(loaded), Picture(scanned));
    fs::create_symlink(image, link);

    EXPECT_EQ(Listing(loaded), Listing(scanned));
    fs::create_directory(dir.Path() + "/a");
    fs::create_directory(dir.Path() + "/b");
    auto fromScan = SaveAll(scanned, dir.Path() + "/a");
    auto fromLog = SaveAll(loaded, dir.Path() + "/b");
    EXPECT_FALSE(fromLog.empty());
    EXPECT_EQ(fromLog, fromScan);

    // Listed and saved once more, the loaded session writes the same log.
    std::string again = dir.Path() + "/again.qtf";
    ASSERT_TRUE(SaveRecoveryLog(loaded, savePage, again, LogMode::Basic));
    Session reloaded;
    reloaded.drives.listHardware = false;
    ASSERT_TRUE(reloaded.catalog.AttachImage(link));
    ASSERT_EQ(LoadRecoveryLog(reloaded, page, again, LogMode::Basic), LogLoadResult::Loaded);
    std::string third = dir.Path() + "/third.qtf";
    ASSERT_TRUE(SaveRecoveryLog(reloaded, savePage, third, LogMode::Basic));
    EXPECT_EQ(ReadBytes(third), ReadBytes(again));

    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryLogFixture, ::testing::Values("fat16", "fat32", "ntfs"));

TEST(RecoveryLogFixtureMedium, SameImageUnderAnotherNumberIsAskedAndAnotherSizeRefused)
{
    std::string image = FixtureImage("fat16");
    TempDir dir;
    Session scanned;
    Scan(scanned, { image });
    std::string logPath = dir.Path() + "/scan.qtf";
    RecordingPage savePage;
    ASSERT_TRUE(SaveRecoveryLog(scanned, savePage, logPath, LogMode::Basic));
    std::string blank = BlankImage(dir, "blank.img", 4096);

    Session moved;
    moved.drives.listHardware = false;
    ASSERT_TRUE(moved.catalog.AttachImage(blank));
    ASSERT_TRUE(moved.catalog.AttachImage(image));
    RecordingPage page;
    page.yesNoAnswers = { true };
    ASSERT_EQ(LoadRecoveryLog(moved, page, logPath, LogMode::Basic), LogLoadResult::Loaded);
    ASSERT_EQ(page.questions.size(), 1u);
    EXPECT_EQ(page.questions[0], "Original Media connection order on Disk number '0' has been replaced with media of "
                                 "disk number '1' since you saved the selected recovery Log.\n\nDo you want to continue?");
    EXPECT_EQ(moved.target.devicePath, "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(moved.drives.currentDiskIndex, 1);
    EXPECT_EQ(Listing(moved), Listing(scanned));

    Session other;
    other.drives.listHardware = false;
    ASSERT_TRUE(other.catalog.AttachImage(blank));
    RecordingPage otherPage;
    EXPECT_EQ(LoadRecoveryLog(other, otherPage, logPath, LogMode::Basic), LogLoadResult::MediaMissing);
    ASSERT_EQ(otherPage.messages.size(), 1u);
    EXPECT_EQ(otherPage.messages[0].text, kLogMediaMovedMessage);
    EXPECT_EQ(other.results.resultTree.ItemCount(), 0u);
}

// The command line: basic --log-save, then log --list and log --save-all.
class RecoveryLogCli : public ::testing::TestWithParam<const char*> {};

std::map<std::string, std::string> HashesBelow(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = Sha256OfFile(entry.path().string());
    }
    return files;
}

// The command's output with its destination folder named alike, so that a
// scan's and a log's saves into two folders compare equal.
std::string WithoutDestination(std::string text, const std::string& destination)
{
    for (std::size_t at = text.find(destination); at != std::string::npos; at = text.find(destination, at))
        text.replace(at, destination.size(), "DEST");
    return text;
}

TEST_P(RecoveryLogCli, LogListsAndSavesWhatTheScanDid)
{
    std::string image = FixtureImage(GetParam());
    std::string before = Sha256OfFile(image);
    TempDir dir;
    std::string cli = ShellQuote(CliPath()) + " -q --image " + ShellQuote(image);
    std::string log = dir.Path() + "/scan.qtf";
    CommandResult scan = RunCommand(cli + " --json basic --drive D: --list --log-save " + ShellQuote(log)
        + " --save-all " + ShellQuote(dir.Path() + "/scan"));
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    CommandResult loaded = RunCommand(cli + " --json log " + ShellQuote(log) + " --list --save-all "
        + ShellQuote(dir.Path() + "/log"));
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_EQ(WithoutDestination(loaded.out, dir.Path() + "/log"), WithoutDestination(scan.out, dir.Path() + "/scan"));
    EXPECT_NE(loaded.out.find("\"files\""), std::string::npos);
    auto fromScan = HashesBelow(dir.Path() + "/scan");
    EXPECT_FALSE(fromScan.empty());
    EXPECT_EQ(HashesBelow(dir.Path() + "/log"), fromScan);
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryLogCli, ::testing::Values("fat16", "fat32", "ntfs", "fat12", "exfat"));

TEST(RecoveryLogCliMedium, AnswersAndRefusals)
{
    std::string image = FixtureImage("fat32");
    TempDir dir;
    std::string log = dir.Path() + "/scan.qtf";
    std::string cli = ShellQuote(CliPath()) + " -q";
    ASSERT_EQ(RunCommand(cli + " --image " + ShellQuote(image) + " basic --drive D: --log-save " + ShellQuote(log)).exitCode, 0);
    std::string blank = BlankImage(dir, "blank.img", 4096);
    std::string both = cli + " --image " + ShellQuote(blank) + " --image " + ShellQuote(image) + " log " + ShellQuote(log);

    CommandResult yes = RunCommand(both + " --list");
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_NE(yes.err.find("has been replaced with media of disk number '1'"), std::string::npos) << yes.err;
    EXPECT_NE(yes.out.find("DCIM"), std::string::npos);

    CommandResult no = RunCommand(both + " --list --no");
    EXPECT_EQ(no.exitCode, 2);
    EXPECT_TRUE(no.out.empty());

    CommandResult missing = RunCommand(cli + " --image " + ShellQuote(blank) + " log " + ShellQuote(log) + " --list");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("Original Media has been moved or removed."), std::string::npos) << missing.err;

    WriteBytes(dir.Path() + "/cut.qtf", [&] {
        auto bytes = ReadBytes(log);
        bytes.resize(bytes.size() / 2);
        return bytes;
    }());
    CommandResult cut = RunCommand(cli + " --image " + ShellQuote(image) + " log " + ShellQuote(dir.Path() + "/cut.qtf"));
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_NE(cut.err.find("is invalid or corrupted"), std::string::npos) << cut.err;

    CommandResult full = RunCommand(cli + " --image " + ShellQuote(image) + " basic --drive D: --log-save /dev/full");
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

}
}

namespace stelvoran {
namespace {

// Deep scans of whole disks: quick-formatted FAT volumes, a disk of two lost
// volumes whose folders are listed and saved each with its own volume's
// parameters (restored from the log's volume rows; FAT16 and exFAT), a
// quick-formatted FAT12 card, and a reformatted NTFS
// volume (its file records and disk partitions restored from the log).
struct DeepCase {
    const char* fixture;
    const char* fileSystem;
};

class RecoveryLogCliDeep : public ::testing::TestWithParam<DeepCase> {};

TEST_P(RecoveryLogCliDeep, LogListsAndSavesWhatTheDeepScanDid)
{
    std::string image = FixtureImage(GetParam().fixture);
    std::string before = Sha256OfFile(image);
    TempDir dir;
    std::string cli = ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image);
    std::string log = dir.Path() + "/deep.qtf";
    CommandResult scan = RunCommand(cli + " deep --disk 0 --fs " + GetParam().fileSystem + " --list --log-save "
        + ShellQuote(log) + " --save-all " + ShellQuote(dir.Path() + "/scan"));
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    CommandResult loaded = RunCommand(cli + " log " + ShellQuote(log) + " --list --save-all "
        + ShellQuote(dir.Path() + "/log") + " --log-save " + ShellQuote(dir.Path() + "/again.qtf"));
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_EQ(WithoutDestination(loaded.out, dir.Path() + "/log"), WithoutDestination(scan.out, dir.Path() + "/scan"));
    auto fromScan = HashesBelow(dir.Path() + "/scan");
    EXPECT_FALSE(fromScan.empty());
    EXPECT_EQ(HashesBelow(dir.Path() + "/log"), fromScan);
    EXPECT_EQ(ReadBytes(dir.Path() + "/again.qtf"), ReadBytes(log));
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryLogCliDeep,
    ::testing::Values(DeepCase { "deep_fat32", "FAT32" }, DeepCase { "deep_two", "FAT16" }, DeepCase { "deep_ntfs", "NTFS" },
        DeepCase { "fat12_quick", "FAT12" }, DeepCase { "exfat_two", "exFAT" }),
    [](const auto& info) { return std::string(info.param.fixture); });

}
}
