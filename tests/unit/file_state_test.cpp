// The state of every listed file: on images whose deleted files were made
// recoverable, incomplete or overwritten on purpose (make_state.sh), the
// listing agrees with the truth the fixture script checked against the
// allocation; and the bitmap checks of deleted NTFS and exFAT files on their
// own.

#include "recovery/exfat/exfat_file_state.h"
#include "recovery/ntfs/ntfs_file_state.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace stelvoran {
namespace {

using namespace test;

struct TruthRow {
    std::string kind;
    std::string state;
};

// path -> kind and state, from NAME.state.tsv beside the image.
std::map<std::string, TruthRow> LoadTruth(const std::string& image)
{
    std::string path = image.substr(0, image.size() - 4) + ".state.tsv";
    std::ifstream in(path);
    std::map<std::string, TruthRow> truth;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, kind, size, state;
        std::getline(fields, name, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, state, '\t');
        truth[name] = { kind, state };
    }
    return truth;
}

struct StateCase {
    const char* image;
    const char* search; // the command line's search and its target
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.image << " " << c.search;
}

class StateFixture : public ::testing::TestWithParam<StateCase> {};

// Every file of the truth is listed with its state in the JSON listing, every
// folder with its deleted flag; the text listing marks deleted files and
// only them. The Deep search judges the files it finds against the same
// allocation as the Basic search, so it agrees with the same truth.
TEST_P(StateFixture, ListingAgreesWithTheTruth)
{
    const std::string image = FixtureImage(GetParam().image);
    const std::string search = GetParam().search;
    const std::string before = Sha256OfFile(image);
    const auto truth = LoadTruth(image);
    ASSERT_GT(truth.size(), 5u);

    CommandResult result = RunCommand(
        ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " " + search + " --list");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out);
    std::map<std::string, std::string> listed; // path -> state, or "folder deleted"/"folder live"
    for (const auto& folder : document.at("folders")) {
        const std::string path = folder.at("path").get<std::string>();
        if (!path.empty())
            listed[path] = folder.at("deleted").get<bool>() ? "deleted, recoverable" : "live";
        for (const auto& file : folder.at("files")) {
            const std::string name = file.at("name").get<std::string>();
            listed[path.empty() ? name : path + "/" + name] = file.value("state", "");
        }
    }
    for (const auto& [path, row] : truth) {
        ASSERT_TRUE(listed.count(path)) << path;
        EXPECT_EQ(listed[path], row.state) << path << " (" << row.kind << ")";
    }

    CommandResult text = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " " + search + " --list");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    std::istringstream lines(text.out);
    std::string line;
    std::size_t marked = 0;
    std::size_t deletedFiles = 0;
    for (const auto& [path, row] : truth)
        deletedFiles += row.kind == "file" && row.state != "live";
    while (std::getline(lines, line)) {
        const std::size_t open = line.find("  [deleted");
        if (open == std::string::npos)
            continue;
        ++marked;
        // The mark ends the line and names one of the deleted states.
        const std::string mark = line.substr(open + 3, line.size() - open - 4);
        EXPECT_EQ(line.back(), ']') << line;
        EXPECT_TRUE(mark == "deleted, recoverable" || mark == "deleted, possibly incomplete"
            || mark == "deleted, overwritten" || mark == "deleted, possibly overwritten")
            << line;
    }
    EXPECT_EQ(marked, deletedFiles);
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, StateFixture,
    ::testing::Values(StateCase { "state_fat32", "basic --drive D:" }, StateCase { "state_ntfs", "basic --drive D:" },
        StateCase { "state_ntfs", "deep --drive D: --fs NTFS" }),
    [](const ::testing::TestParamInfo<StateCase>& info) {
        const std::string search = info.param.search;
        return std::string(info.param.image) + "_" + search.substr(0, search.find(' '));
    });

// A deleted NTFS file's runs against the cluster bitmap: any cluster of a
// non-sparse run in use makes it possibly overwritten; sparse runs and
// clusters past the bitmap say nothing; no bitmap tells nothing; runs that
// end early leave it incomplete.
TEST(NtfsDeletedRuns, StateFromBitmap)
{
    // Clusters 8..15 in use (byte 1), the rest free.
    const std::vector<std::uint8_t> bitmap { 0x00, 0xFF, 0x00, 0x00 };
    struct Case {
        const char* what;
        std::vector<DataRun> runs;
        bool complete;
        Bytes bitmap;
        FileState expected;
    };
    const Case cases[] = {
        { "free run", { { 0, 8, false } }, true, bitmap, FileState::Deleted },
        { "run ends on a used cluster", { { 2, 7, false } }, true, bitmap, FileState::PossiblyOverwritten },
        { "second run used", { { 16, 4, false }, { 15, 1, false } }, true, bitmap, FileState::PossiblyOverwritten },
        { "sparse run over used clusters", { { 8, 8, true }, { 20, 2, false } }, true, bitmap, FileState::Deleted },
        { "run past the bitmap", { { 30, 10, false } }, true, bitmap, FileState::Deleted },
        { "runs end early", { { 0, 4, false } }, false, bitmap, FileState::DeletedIncomplete },
        { "no bitmap", { { 8, 4, false } }, true, Bytes {}, FileState::Deleted },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeletedRunsState(c.runs, c.complete, c.bitmap), c.expected) << c.what;
}

// A deleted exFAT file against the allocation bitmap (bit 0 is cluster 2):
// a run kept without a FAT chain is checked whole; a chained one only at its
// first cluster, and one of several clusters is possibly incomplete.
TEST(ExfatDeletedClusters, StateFromBitmap)
{
    // Clusters 10..17 in use (byte 1 of the bitmap), the rest free.
    const std::vector<std::uint8_t> bitmap { 0x00, 0xFF, 0x00 };
    struct Case {
        const char* what;
        std::uint32_t first;
        std::uint64_t length;
        bool noFatChain;
        Bytes bitmap;
        FileState expected;
    };
    const Case cases[] = {
        { "run in free clusters", 2, 8 * 512, true, bitmap, FileState::Deleted },
        { "run reaching a used cluster", 5, 6 * 512, true, bitmap, FileState::PossiblyOverwritten },
        { "run ending just before it", 5, 5 * 512, true, bitmap, FileState::Deleted },
        { "run past the bitmap", 25, 100 * 512, true, bitmap, FileState::Deleted },
        { "chain from a used cluster", 12, 512, false, bitmap, FileState::PossiblyOverwritten },
        { "chain of one free cluster", 3, 100, false, bitmap, FileState::Deleted },
        { "chain of several clusters", 3, 2000, false, bitmap, FileState::DeletedIncomplete },
        { "empty file", 0, 0, true, bitmap, FileState::Deleted },
        { "no bitmap", 12, 512, true, Bytes {}, FileState::Deleted },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeletedExfatState(c.bitmap, c.first, c.length, 512, c.noFatChain), c.expected) << c.what;
}

}
}
