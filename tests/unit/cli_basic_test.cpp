// `stelvoran-cli basic` on real images: everything saved byte-identical to
// the manifest at its path, deleted folders marked, the source untouched,
// hostile names kept below the destination, and the --on-exists answers.

#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Files that the fixtures delete and then overwrite on purpose.
const std::set<std::string> kOverwritten = { "Fragments/B.BIN", "OLDNOTE.TXT" };

class CliBasicSave : public ::testing::TestWithParam<const char*> {};

TEST_P(CliBasicSave, RestoresEveryFileAtItsPath)
{
    std::string name = GetParam();
    std::string image = FixtureImage(name);
    std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Saved "), std::string::npos);
    auto saved = SavedFiles(dir.Path());
    for (const auto& entry : LoadManifest(name)) {
        if (entry.kind != "file" || kOverwritten.count(entry.path))
            continue;
        bool found = false;
        for (const auto& candidate : Candidates(entry))
            found = found || (saved.count(candidate) && saved[candidate] == entry.sha256);
        EXPECT_TRUE(found) << name << ": " << entry.path << (entry.deleted ? " (deleted)" : "");
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, CliBasicSave, ::testing::Values("fat16", "fat32"));

TEST(CliBasic, JsonListingMarksDeletedFolders)
{
    std::string image = FixtureImage("fat32");
    std::string before = Sha256OfFile(image);
    CommandResult result = RunCommand(
        ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " basic --drive D: --list");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out);
    std::map<std::string, nlohmann::json> folders;
    for (const auto& folder : document.at("folders"))
        folders[folder.at("path").get<std::string>()] = folder;
    ASSERT_TRUE(folders.count(""));
    for (const char* path : { "Trash Me", "Trash Me/Nested" }) {
        ASSERT_TRUE(folders.count(path)) << path;
        EXPECT_TRUE(folders[path].at("deleted").get<bool>()) << path;
    }
    EXPECT_FALSE(folders["DCIM"].at("deleted").get<bool>());
    bool sawFile = false;
    for (const auto& file : folders["Trash Me/Nested"].at("files")) {
        if (file.at("name") == "Tiefer Ordner Datei.txt") {
            sawFile = true;
            EXPECT_EQ(file.at("size"), 3333);
            EXPECT_EQ(file.at("date").get<std::string>().size(), 11u);
        }
    }
    EXPECT_TRUE(sawFile);
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST(CliBasic, QuickFormattedVolumeStillGivesItsOldFolders)
{
    std::string image = FixtureImage("fat32_quick");
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    // The root entries are gone, so the old top-level folders have no names
    // of their own; below them, paths and bytes are the originals. The
    // format zeroed the FAT, so only the first cluster of each old directory
    // is read: the sixteenth file of 100CANON sits in its second cluster.
    for (const auto& entry : LoadManifest("fat32_quick")) {
        std::size_t slash = entry.path.find('/');
        if (entry.kind != "file" || slash == std::string::npos || entry.size == 0
            || entry.path == "Photos/100CANON/IMG_0015.JPG")
            continue;
        std::string tail = Lower(entry.path.substr(slash));
        bool found = std::any_of(saved.begin(), saved.end(), [&](const auto& file) {
            return file.first.ends_with(tail) && file.second == entry.sha256;
        });
        EXPECT_TRUE(found) << entry.path;
    }
}

TEST(CliBasic, HostileNamesStayBelowTheDestination)
{
    std::string image = FixtureImage("fat16_hostile");
    TempDir dir;
    std::string dest = dir.Path() + "/dest";
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dest));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Only the destination was created beside it.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string> { "dest" });
    for (const auto& entry : fs::recursive_directory_iterator(dest))
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
    auto saved = SavedFiles(dest);
    for (const auto& entry : LoadManifest("fat16_hostile")) {
        if (entry.sha256 == "-")
            continue;
        bool found = std::any_of(saved.begin(), saved.end(), [&](const auto& file) { return file.second == entry.sha256; });
        EXPECT_TRUE(found) << entry.path;
    }
    EXPECT_TRUE(saved.count(".._.._etc_passwd"));
}

TEST(CliBasic, OnExistsAnswersEveryCollision)
{
    std::string image = FixtureImage("fat16");
    TempDir dir;
    std::string save = "--save-all " + ShellQuote(dir.Path());
    ASSERT_EQ(Basic(image, save).exitCode, 0);
    auto first = SavedFiles(dir.Path());

    CommandResult skip = Basic(image, save + " --on-exists skip");
    EXPECT_NE(skip.out.find("Saved 0 files"), std::string::npos) << skip.out;
    EXPECT_EQ(SavedFiles(dir.Path()).size(), first.size());

    CommandResult overwrite = Basic(image, save + " --on-exists overwrite");
    EXPECT_NE(overwrite.out.find("Saved " + std::to_string(first.size()) + " files"), std::string::npos)
        << overwrite.out;
    EXPECT_EQ(SavedFiles(dir.Path()), first);

    CommandResult rename = Basic(image, save + " --on-exists rename");
    auto renamed = SavedFiles(dir.Path());
    EXPECT_EQ(renamed.size(), 2 * first.size());
    EXPECT_TRUE(renamed.count("readme_dd_0.txt"));

    EXPECT_EQ(Basic(image, save + " --on-exists maybe").exitCode, 2);
}

// The text listing prints every file of the JSON listing on one line: four
// spaces, the name left-aligned in 40 bytes, the size right-aligned in 12,
// date and time, and a deleted file's state in brackets. The NTFS fixture
// of hard links has names past 40 bytes, so both sides of the padding are seen.
TEST(CliBasic, TextListingLinesFollowTheJsonListing)
{
    for (const char* fixture : { "fat32", "ntfs_attrlist" }) {
        const std::string image = FixtureImage(fixture);
        CommandResult text = Basic(image, "--list");
        CommandResult json = RunCommand(
            ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " basic --drive D: --list");
        ASSERT_EQ(text.exitCode, 0) << fixture << text.err;
        ASSERT_EQ(json.exitCode, 0) << fixture << json.err;
        std::size_t files = 0;
        const nlohmann::json document = nlohmann::json::parse(json.out);
        for (const auto& folder : document.at("folders")) {
            for (const auto& file : folder.at("files")) {
                const std::string state = file.value("state", std::string());
                const std::string mark = state.empty() || state == "live" ? "" : "  [" + state + "]";
                char line[1024];
                std::snprintf(line, sizeof line, "    %-40s %12llu  %s %s%s\n",
                    file.at("name").get<std::string>().c_str(), file.at("size").get<unsigned long long>(),
                    file.at("date").get<std::string>().c_str(), file.at("time").get<std::string>().c_str(),
                    mark.c_str());
                EXPECT_NE(text.out.find(line), std::string::npos) << fixture << ": " << line;
                ++files;
            }
        }
        EXPECT_GT(files, 10u) << fixture;
    }
}

TEST(CliBasic, NothingFoundExitsWithOne)
{
    TempDir dir;
    std::string image = dir.Path() + "/blank.img";
    ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(image) + " && PATH=$PATH:/sbin:/usr/sbin mkfs.fat -F 16 -s 1 "
                  + ShellQuote(image) + " >/dev/null")
                  .exitCode,
        0);
    CommandResult result = Basic(image, "--list");
    EXPECT_EQ(result.exitCode, 1) << result.err;
}

}
}
