// The find options of `stelvoran-cli basic` on the 20,000-file FAT32
// volume: --list shows only the files the options let through (and the
// folders on their paths), --save-all saves only those at their paths, and
// sizes or dates that cannot be read are refused.

#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace stelvoran {
namespace {

using namespace test;

struct ListCase {
    const char* options;
    std::size_t files;                 // files listed in all
    std::set<std::string> folders;     // folders listed ("" is the root)
};

// Files listed by folder path, from the JSON listing.
std::map<std::string, std::set<std::string>> JsonListing(const std::string& options)
{
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(FixtureImage("fat_many"))
        + " basic --drive D: --list " + options);
    EXPECT_EQ(result.exitCode, 0) << options << ": " << result.err;
    std::map<std::string, std::set<std::string>> listing;
    if (result.exitCode != 0)
        return listing;
    const auto document = nlohmann::json::parse(result.out);
    for (const auto& folder : document.at("folders")) {
        auto& names = listing[folder.at("path").get<std::string>()];
        for (const auto& file : folder.at("files"))
            names.insert(file.at("name").get<std::string>());
    }
    return listing;
}

TEST(CliFilter, ListsOnlyMatchingFilesAndTheirFolders)
{
    // Files are "file N\n" (7 to 11 bytes), numbered 0..19999, 500 to a
    // folder D00..D39; N % 4 gives TXT, JPG, DOC, MP3; five TXT files of D07
    // are deleted; every file is dated 14-NOV-2023.
    const ListCase cases[] = {
        { "--name 'F0000?.TXT'", 3, { "", "D00" } },
        { "--name f1999", 10, { "", "D39" } },
        { "--type mp3", 5000, {} },
        { "--type jpg,.Doc", 10000, {} },
        { "--type 'Sound file' --name F0202", 2, { "", "D04" } },
        { "--deleted", 5, { "", "D07" } },
        { "--min-size 11", 10000, {} },
        { "--since 2023-11-14 --type txt", 5000, {} },
        { "--since 2023-11-15", 0, {} },
    };
    for (const auto& c : cases) {
        auto listing = JsonListing(c.options);
        std::size_t files = 0;
        std::set<std::string> folders;
        for (const auto& [path, names] : listing) {
            files += names.size();
            folders.insert(path);
        }
        EXPECT_EQ(files, c.files) << c.options;
        if (!c.folders.empty()) {
            EXPECT_EQ(folders, c.folders) << c.options;
        }
    }
    auto sounds = JsonListing("--type 'Sound file' --name F0202");
    EXPECT_EQ(sounds["D04"], (std::set<std::string> { "F02023.MP3", "F02027.MP3" }));
}

TEST(CliFilter, SavesOnlyMatchingFilesAtTheirPaths)
{
    std::string image = FixtureImage("fat_many");
    std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = Basic(image, "--name 'F1999?.*' --type mp3,doc --min-size 11 --save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> wanted;
    for (const auto& entry : LoadManifest("fat_many")) {
        for (const char* name : { "F19990.DOC", "F19991.MP3", "F19994.DOC", "F19995.MP3", "F19998.DOC", "F19999.MP3" }) {
            if (entry.path == std::string("D39/") + name)
                wanted[Lower(entry.path)] = entry.sha256;
        }
    }
    ASSERT_EQ(wanted.size(), 6u);
    // Nothing else is written, not even an empty folder.
    EXPECT_EQ(SavedFiles(dir.Path()), wanted);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 7u);
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST(CliFilter, RefusesUnreadableSizesAndDates)
{
    for (const char* options : { "--min-size 12X", "--min-size ''", "--since 2023-02-30", "--since 14-NOV-2023" }) {
        CommandResult result = Basic(FixtureImage("fat_many"), std::string("--list ") + options);
        EXPECT_EQ(result.exitCode, 2) << options;
    }
}

}
}
