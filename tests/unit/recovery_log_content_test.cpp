// A recovery log is refused on another medium of the same size: the disk or
// drive matches by size and number, but the volume at the logged start is not
// the one the log was saved from (other parameters, or the same parameters
// with other folders). The command line ends with status 2 and the
// moved-or-removed message; the desktop's page shows the same message.

#include "recovery_log_support.h"

#include "recovery/basic_scan.h"
#include "app/target_selection.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

struct ContentCase {
    const char* fixture; // the image scanned and logged
    const char* other;   // a shell command that makes another image of the same size at $OTHER
};

class RecoveryLogOtherMedium : public ::testing::TestWithParam<ContentCase> {};

std::string MakeOther(const TempDir& dir, const ContentCase& c)
{
    std::string other = dir.Path() + "/other.img";
    CommandResult made = RunCommand("OTHER=" + ShellQuote(other) + " FIXTURES=" + ShellQuote(fs::path(FixtureImage(c.fixture)).parent_path().string())
        + " MTOOLS_SKIP_CHECK=1 bash -c " + ShellQuote(c.other));
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(fs::file_size(other), fs::file_size(FixtureImage(c.fixture)));
    return other;
}

TEST_P(RecoveryLogOtherMedium, IsRefusedAsMovedOrRemoved)
{
    const ContentCase& c = GetParam();
    std::string image = FixtureImage(c.fixture);
    TempDir dir;
    std::string other = MakeOther(dir, c);
    std::string log = dir.Path() + "/scan.qtf";
    std::string cli = ShellQuote(CliPath()) + " -q";
    CommandResult scan = RunCommand(cli + " --image " + ShellQuote(image) + " basic --drive D: --log-save " + ShellQuote(log));
    ASSERT_EQ(scan.exitCode, 0) << scan.err;

    // The same image still loads.
    CommandResult same = RunCommand(cli + " --image " + ShellQuote(image) + " log " + ShellQuote(log) + " --list");
    EXPECT_EQ(same.exitCode, 0) << same.err;

    // Another image of the same size: refused, and nothing listed or saved.
    const std::string dest = dir.Path() + "/saved";
    CommandResult refused = RunCommand(cli + " --image " + ShellQuote(other) + " log " + ShellQuote(log)
        + " --list --save-all " + ShellQuote(dest));
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("Original Media has been moved or removed."), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_FALSE(fs::exists(dest));

    // The loader itself, as the desktop's pages call it: the message on the
    // page and an empty result.
    Session session;
    session.drives.listHardware = false;
    ASSERT_TRUE(session.catalog.AttachImage(other));
    RecordingPage page;
    EXPECT_EQ(LoadRecoveryLog(session, page, log, LogMode::Basic), LogLoadResult::MediaMissing);
    ASSERT_FALSE(page.messages.empty());
    EXPECT_EQ(page.messages.back().text, kLogMediaMovedMessage);
    EXPECT_EQ(session.results.resultTree.ItemCount(), 0u);
}

// A volume whose boot sector is gone is scanned with parameters inferred from
// its FATs and folders; its log still loads on the same medium (the boot
// sector cannot be compared, the first FAT and the folders can), and not on
// the same disk with that partition wiped.
TEST(RecoveryLogInferred, LoadsOnItsOwnMediumOnly)
{
    TempDir dir;
    const std::string disk = dir.Path() + "/damaged.img";
    const std::string other = dir.Path() + "/wiped.img";
    // disk_mbr.img's second partition (FAT16 at 133120) without its boot sector.
    ASSERT_EQ(RunCommand("cp " + ShellQuote(FixtureImage("disk_mbr")) + " " + ShellQuote(disk)
        + " && dd if=/dev/zero of=" + ShellQuote(disk) + " bs=512 seek=133120 count=1 conv=notrunc status=none"
        + " && cp " + ShellQuote(FixtureImage("disk_mbr")) + " " + ShellQuote(other)
        + " && dd if=/dev/zero of=" + ShellQuote(other) + " bs=512 seek=133120 count=65536 conv=notrunc status=none")
                  .exitCode,
        0);
    std::string cli = ShellQuote(CliPath()) + " -q";
    std::string log = dir.Path() + "/inferred.qtf";
    CommandResult scan = RunCommand(cli + " --image " + ShellQuote(disk) + " basic --disk 0 --partition 2 --list --log-save "
        + ShellQuote(log));
    ASSERT_EQ(scan.exitCode, 0) << scan.out << scan.err;
    CommandResult same = RunCommand(cli + " --image " + ShellQuote(disk) + " log " + ShellQuote(log) + " --list");
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, scan.out);
    CommandResult refused = RunCommand(cli + " --image " + ShellQuote(other) + " log " + ShellQuote(log) + " --list");
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("Original Media has been moved or removed."), std::string::npos) << refused.err;
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryLogOtherMedium,
    ::testing::Values(
        // Same size, other cluster size: the boot sector's parameters differ.
        ContentCase { "fat16", "truncate -s 32M \"$OTHER\" && mkfs.fat --mbr=n --invariant -F 16 -s 16 -i 0BADBEEF \"$OTHER\" >/dev/null" },
        // Same size and the same geometry (formatted alike), other folders.
        ContentCase { "fat32", "cp \"$FIXTURES/fat32_quick.img\" \"$OTHER\"" },
        // A fresh NTFS of the same size: the MFT lies where the log says, its folders do not.
        ContentCase { "ntfs", "truncate -s 48M \"$OTHER\" && mkntfs -F -f -q -s 512 -c 4096 -L OTHER \"$OTHER\" >/dev/null 2>&1" }),
    [](const auto& info) { return std::string(info.param.fixture); });

}
}
