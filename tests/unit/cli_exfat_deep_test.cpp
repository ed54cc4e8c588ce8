// `stelvoran-cli deep` on FAT12 and exFAT images made by real tools: a
// quick-formatted FAT12 card, an exFAT volume whose boot regions are both
// gone, and a disk of two exFAT partitions; and the bytes of an exFAT file
// past its valid data length.

#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace stelvoran {
namespace {

using namespace test;

CommandResult Deep(const std::string& image, const std::string& target, const std::string& fileSystem,
    const std::string& dir)
{
    return RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " deep " + target + " --fs "
        + fileSystem + " --save-all " + ShellQuote(dir));
}

// True when a saved file ends with `tail` (lower case, from a "/") and has
// the hash.
bool SavedWithTail(const std::map<std::string, std::string>& saved, const std::string& tail, const std::string& hash)
{
    return std::any_of(saved.begin(), saved.end(),
        [&](const auto& file) { return ("/" + file.first).ends_with(tail) && file.second == hash; });
}

// mkfs.fat rewrote the boot sector, both FATs and the root directory; the
// old "Photos" folder and its subfolder still hold their entries. Their files
// whose clusters lay in a row come back byte-identical; the folder entry of
// "Photos" was in the old root, so only the names below it are the old ones.
TEST(Fat12Deep, QuickFormattedCardGivesBackItsOldFolders)
{
    const std::string image = FixtureImage("fat12_quick");
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = Deep(image, "--drive D:", "FAT12", dir.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    // Overwritten by SPLIT.BIN, which lies in two pieces the cleared FAT no
    // longer joins.
    const std::set<std::string> lost = { "Photos/gap filler.bin", "Photos/Trip 2023/SPLIT.BIN" };
    std::size_t expected = 0;
    for (const auto& entry : LoadManifest("fat12_quick")) {
        if (entry.kind != "file" || !entry.path.starts_with("Photos/") || lost.count(entry.path))
            continue;
        ++expected;
        // A deleted entry without its long name shows "_" first.
        bool found = false;
        for (const std::string& candidate : Candidates(entry))
            found = found || SavedWithTail(saved, candidate.substr(candidate.find('/')), entry.sha256);
        EXPECT_TRUE(found) << entry.path;
    }
    EXPECT_EQ(expected, 4u);
    EXPECT_EQ(Sha256OfFile(image), before);
}

// Both boot regions are zeros: the cluster size and the heap come from the
// folders' entry sets, the FAT from its signature before the heap. Every file
// the Basic Search restores from the intact image comes back at its path.
TEST(ExfatDeep, VolumeWithoutBootRegionsIsRebuiltFromItsFolders)
{
    const std::string image = FixtureImage("exfat_noboot");
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    // Without a boot region the image holds no drive: its disk is searched.
    CommandResult result = Deep(image, "--disk 0", "exFAT", dir.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    const std::set<std::string> overwritten = { "DCIM/100CANON/hole maker.bin" };
    std::size_t files = 0;
    for (const auto& entry : LoadManifest("exfat_noboot")) {
        if (entry.kind != "file" || overwritten.count(entry.path))
            continue;
        ++files;
        auto found = saved.find(Lower(entry.path));
        EXPECT_TRUE(found != saved.end() && found->second == entry.sha256) << entry.path;
    }
    EXPECT_GE(files, 10u);
    EXPECT_EQ(Sha256OfFile(image), before);
}

// A disk of two exFAT partitions with different cluster sizes, searched
// whole: each directory cluster belongs to the volume whose heap holds it,
// and each file is read with its own volume's parameters.
TEST(ExfatDeep, DiskOfTwoVolumesGivesBackBoth)
{
    const std::string image = FixtureImage("exfat_two");
    TempDir dir;
    CommandResult result = Deep(image, "--disk 0", "exFAT", dir.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    std::set<std::string> partitions;
    for (const auto& entry : LoadManifest("exfat_two")) {
        if (entry.kind != "file")
            continue;
        const std::string path = entry.path.substr(entry.path.find('/') + 1);
        auto found = saved.find(Lower(path));
        EXPECT_TRUE(found != saved.end() && found->second == entry.sha256) << entry.path;
        partitions.insert(entry.path.substr(0, 2));
    }
    EXPECT_EQ(partitions.size(), 2u);
}

// "grown log.bin" was written 40,000 bytes into a 102,405-byte size: the file
// system reads zeros past that, and so does every save (its clusters hold the
// stale bytes the fixture wrote there first).
TEST(ExfatValidLength, BytesPastTheValidLengthAreSavedAsZeros)
{
    const std::string image = FixtureImage("exfat_two");
    std::string expected;
    for (const auto& entry : LoadManifest("exfat_two")) {
        if (entry.path == "p1/grown log.bin")
            expected = entry.sha256;
    }
    ASSERT_FALSE(expected.empty());
    for (const std::string command : { "basic --disk 0 --partition 1", "deep --disk 0 --fs exFAT" }) {
        TempDir dir;
        CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " " + command
            + " --save-all " + ShellQuote(dir.Path()));
        ASSERT_EQ(result.exitCode, 0) << command << ": " << result.err;
        auto saved = SavedFiles(dir.Path());
        ASSERT_TRUE(saved.count("grown log.bin")) << command;
        EXPECT_EQ(saved["grown log.bin"], expected) << command;
        std::ifstream file(dir.Path() + "/grown log.bin", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 102405u);
        EXPECT_TRUE(std::all_of(bytes.begin() + 40000, bytes.end(), [](char b) { return b == 0; })) << command;
    }
}

// A card formatted afresh with the fixture's geometry decodes to the same
// numbers but carries another volume serial: the fixture's log is refused on
// it, and still loads on the fixture.
TEST(ExfatLog, FreshlyFormattedCardRefusesTheLogOfAnother)
{
    TempDir dir;
    const std::string log = dir.Path() + "/scan.qtf";
    const std::string cli = ShellQuote(CliPath()) + " -q --image ";
    ASSERT_EQ(RunCommand(cli + ShellQuote(FixtureImage("exfat")) + " basic --drive D: --log-save " + ShellQuote(log))
                  .exitCode,
        0);
    CommandResult same = RunCommand(cli + ShellQuote(FixtureImage("exfat")) + " log " + ShellQuote(log) + " --list");
    EXPECT_EQ(same.exitCode, 0) << same.err;
    CommandResult fresh = RunCommand(cli + ShellQuote(FixtureImage("exfat_fresh")) + " log " + ShellQuote(log) + " --list");
    EXPECT_EQ(fresh.exitCode, 2);
    EXPECT_NE(fresh.err.find("Original Media has been moved or removed."), std::string::npos) << fresh.err;
}

}
}
