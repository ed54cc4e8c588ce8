// `stelvoran-cli basic` on FAT12 and exFAT images made by real tools: every
// live file and every deleted file whose data is still in place is saved
// byte-identical at its path, everything The Sleuth Kit restores from the
// same image is restored too, and the source stays untouched.

#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Deleted on purpose and then overwritten by a later file of the plan.
const std::set<std::string> kOverwritten = { "Photos/gap filler.bin", "DCIM/100CANON/hole maker.bin" };

class ExfatFat12Save : public ::testing::TestWithParam<const char*> {};

TEST_P(ExfatFat12Save, RestoresEveryFileAtItsPath)
{
    const std::string name = GetParam();
    const std::string image = FixtureImage(name);
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    std::size_t deleted = 0;
    for (const auto& entry : LoadManifest(name)) {
        if (entry.kind != "file" || kOverwritten.count(entry.path))
            continue;
        bool found = false;
        for (const auto& candidate : Candidates(entry))
            found = found || (saved.count(candidate) && saved[candidate] == entry.sha256);
        EXPECT_TRUE(found) << name << ": " << entry.path << (entry.deleted ? " (deleted)" : "");
        deleted += entry.deleted ? 1 : 0;
    }
    EXPECT_GE(deleted, 2u);
    EXPECT_EQ(Sha256OfFile(image), before);
}

// Every file tsk_recover restores (live and deleted) we restore with the
// same bytes at the same path.
TEST_P(ExfatFat12Save, RestoresWhatTheSleuthKitRestores)
{
    const std::string name = GetParam();
    const std::string image = FixtureImage(name);
    TempDir dir;
    const std::string ours = dir.Path() + "/ours";
    const std::string theirs = dir.Path() + "/tsk";
    ASSERT_EQ(Basic(image, "--save-all " + ShellQuote(ours)).exitCode, 0);
    const std::string type = name == "exfat" ? "exfat" : "fat";
    CommandResult tsk = RunCommand("tsk_recover -e -f " + type + " " + ShellQuote(image) + " " + ShellQuote(theirs));
    ASSERT_EQ(tsk.exitCode, 0) << tsk.err;
    auto saved = SavedFiles(ours);
    std::set<std::string> overwritten;
    for (const std::string& path : kOverwritten)
        overwritten.insert(Lower(path));
    std::size_t compared = 0;
    for (const auto& [path, hash] : SavedFiles(theirs)) {
        // The volume's own metadata files and the orphan folder are TSK's.
        if (path.starts_with("$") || path.find("/$") != std::string::npos || path.find("volume label") != std::string::npos)
            continue;
        ++compared;
        // TSK shows a deleted FAT entry's short name with "_" first, where
        // we show the long name that still precedes it.
        std::string ours = path;
        const std::size_t slash = path.rfind('/');
        const std::size_t first = slash == std::string::npos ? 0 : slash + 1;
        if (!saved.count(ours) && first < path.size() && path[first] == '_') {
            for (const auto& [candidate, candidateHash] : saved) {
                if (candidate.size() == path.size() && candidate.compare(0, first, path, 0, first) == 0
                    && candidate.compare(first + 1, std::string::npos, path, first + 1, std::string::npos) == 0
                    && candidateHash == hash)
                    ours = candidate;
            }
        }
        ASSERT_TRUE(saved.count(ours)) << name << ": " << path;
        // An overwritten file has no true content: both tools give a guess.
        if (!overwritten.count(path)) {
            EXPECT_EQ(saved[ours], hash) << name << ": " << path;
        }
    }
    EXPECT_GE(compared, 8u);
}

INSTANTIATE_TEST_SUITE_P(Images, ExfatFat12Save, ::testing::Values("fat12", "exfat"));

TEST(ExfatListing, MarksDeletedFoldersAndGivesSizesAndTimes)
{
    const std::string image = FixtureImage("exfat");
    CommandResult result = RunCommand(
        ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " basic --drive D: --list");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out);
    std::map<std::string, nlohmann::json> folders;
    for (const auto& folder : document.at("folders"))
        folders[folder.at("path").get<std::string>()] = folder;
    for (const char* path : { "Trash Me", "Trash Me/Inner" }) {
        ASSERT_TRUE(folders.count(path)) << path;
        EXPECT_TRUE(folders[path].at("deleted").get<bool>()) << path;
    }
    ASSERT_TRUE(folders.count("Documents/Projects/Alpha Ωmega"));
    EXPECT_FALSE(folders["Documents/Projects/Alpha Ωmega"].at("deleted").get<bool>());
    bool sawFile = false;
    for (const auto& file : folders["Documents/Projects/Alpha Ωmega"].at("files")) {
        if (file.at("name") == "leaf 日本語.txt") {
            sawFile = true;
            EXPECT_EQ(file.at("size"), 300);
            // hh:mm:ss, then the UTC offset the driver recorded, if any.
            EXPECT_GE(file.at("time").get<std::string>().size(), 8u);
        }
    }
    EXPECT_TRUE(sawFile);
}

// A quick format rewrote the boot region, FAT, bitmap and root; the old
// folders below the root still hold their entry sets. The Deep Search gives
// back the old files with the folder names that survived.
TEST(ExfatDeep, QuickFormattedCardGivesBackItsOldFiles)
{
    const std::string image = FixtureImage("exfat_quick");
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
        + " deep --drive D: --fs exFAT --save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    std::size_t files = 0;
    std::size_t restored = 0;
    for (const auto& entry : LoadManifest("exfat_quick")) {
        if (entry.kind != "file")
            continue;
        ++files;
        // The top-level folders' own entries were in the old root: below
        // them, the path (the "Edits" folders included) is the original.
        const std::size_t slash = entry.path.find('/');
        const std::string tail = Lower(slash == std::string::npos ? "/" + entry.path : entry.path.substr(slash));
        const bool found = std::any_of(saved.begin(), saved.end(), [&](const auto& file) {
            return ("/" + file.first).ends_with(tail) && file.second == entry.sha256;
        });
        restored += found ? 1 : 0;
    }
    ASSERT_GT(files, 50u);
    EXPECT_GE(restored * 10, files * 9) << restored << " of " << files;
    EXPECT_EQ(Sha256OfFile(image), before);
}

}
}
