// The command line's drive listing and parameter printing, and that nothing
// it does changes a byte of the source image.

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <nlohmann/json.hpp>

using namespace stelvoran;

namespace {

// Runs the command-line tool quietly against one image. The tool path and the image path are both
// shell-quoted so that spaces survive. The caller's arguments are appended unquoted, so one string
// can carry several words.
test::CommandResult Cli(const std::string& image, const std::string& arguments)
{
    return test::RunCommand(test::ShellQuote(test::CliPath()) + " -q --image " + test::ShellQuote(image) + " " + arguments);
}

}

TEST(CliDisks, JsonListsTheImageAndItsDrives)
{
    std::string image = test::FixtureImage("disk_mbr");
    auto result = Cli(image, "--json disks");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out);
    ASSERT_EQ(document["physical"].size(), 1u);
    const auto& disk = document["physical"][0];
    EXPECT_EQ(disk["number"], 0);
    EXPECT_EQ(disk["path"], image);
    // The sector count is in 512-byte units, so for this fixture the sector count times 512 must
    // equal the image file's size in bytes.
    EXPECT_EQ(disk["sectors"].get<std::uint64_t>() * 512, std::filesystem::file_size(image));
    EXPECT_NE(disk["label"].get<std::string>().find("(Disk0 - "), std::string::npos);
    const auto& logical = document["logical"];
    // The whole of the listed disk is expected to yield three logical drives. The first starts at
    // sector 2048, and the third is the NTFS drive on disk 0.
    ASSERT_EQ(logical.size(), 3u);
    EXPECT_EQ(logical[0]["letter"], "D:");
    EXPECT_EQ(logical[0]["fileSystem"], "FAT32");
    EXPECT_EQ(logical[0]["start"], 2048);
    EXPECT_EQ(logical[2]["letter"], "F:");
    EXPECT_EQ(logical[2]["fileSystem"], "NTFS");
    EXPECT_EQ(logical[2]["disk"], 0);
}

TEST(CliParams, PrintsDecodedParametersAndRefusesBadTargets)
{
    auto result = Cli(test::FixtureImage("fat32"), "--json params --drive D:");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto params = nlohmann::json::parse(result.out);
    EXPECT_EQ(params["fileSystem"], "FAT32");
    EXPECT_EQ(params["firstFat"], 32);
    EXPECT_EQ(params["cluster0Start"], 2048);

    struct Case {
        const char* arguments;
        int exitCode;
    };
    // Each case is a target or command the tool must refuse with exit code 2. They include an
    // unknown drive, disk or partition, no target, and a drive and a disk given together.
    const Case cases[] = {
        { "params --drive Q:", 2 },
        { "params --disk 4", 2 },
        { "params --disk 0 --partition 3", 2 },
        { "params", 2 },
        { "params --drive D: --disk 0", 2 },
        { "nonsense", 2 },
    };
    for (const auto& c : cases) {
        auto bad = Cli(test::FixtureImage("fat32"), c.arguments);
        EXPECT_EQ(bad.exitCode, c.exitCode) << c.arguments;
        // A nonzero exit is not enough: each refusal must also explain itself on standard error.
        EXPECT_FALSE(bad.err.empty()) << c.arguments;
    }
}

TEST(SourceSafety, ListingAndDecodingLeaveImagesUnchanged)
{
    // Each image is hashed before and after the same reading commands. The exit codes of the
    // params calls are not checked, because a drive letter may be absent on a given image; only
    // the hash comparison matters.
    for (const char* name : { "fat16", "fat32", "ntfs", "disk_mbr" }) {
        std::string image = test::FixtureImage(name);
        std::string before = test::Sha256OfFile(image);
        EXPECT_EQ(Cli(image, "--json disks").exitCode, 0);
        for (const char* drive : { "D:", "E:", "F:" })
            Cli(image, std::string("params --drive ") + drive);
        Cli(image, "params --disk 0");
        EXPECT_EQ(test::Sha256OfFile(image), before) << name;
    }
}
