// A bare volume image (no partition table) is listed by `disks` both as drive
// D: and as partition 1 of disk 0. A Basic Search through either lists the
// same folders and files, whatever the file system and its sector size.

#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <string>

namespace stelvoran {
namespace {

using namespace test;

class BareVolumeTargets : public ::testing::TestWithParam<const char*> {};

TEST_P(BareVolumeTargets, DriveAndPartitionGiveTheSameListing)
{
    const std::string name = GetParam();
    const std::string run = ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(FixtureImage(name)) + " basic ";
    CommandResult drive = RunCommand(run + "--drive D: --list");
    CommandResult partition = RunCommand(run + "--disk 0 --partition 1 --list");
    ASSERT_EQ(drive.exitCode, 0) << drive.err;
    ASSERT_EQ(partition.exitCode, 0) << partition.err;
    EXPECT_EQ(partition.out, drive.out);
    // Not two empty listings: every live file of the manifest is named.
    const std::string listed = Lower(drive.out);
    for (const auto& entry : LoadManifest(name)) {
        if (entry.kind != "file" || entry.deleted)
            continue;
        const std::string leaf = entry.path.substr(entry.path.rfind('/') + 1);
        EXPECT_NE(listed.find(Lower(leaf)), std::string::npos) << entry.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, BareVolumeTargets,
    ::testing::Values("fat12", "fat16", "fat32", "exfat", "ntfs", "fat_sector2k", "fat_sector4k", "ntfs_sector1k",
        "ntfs_sector2k", "ntfs_sector4k"));

}
}
