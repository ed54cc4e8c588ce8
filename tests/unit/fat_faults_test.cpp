// FAT directory and cluster cases on images made by mkfs.fat and mtools
// (tests/fixtures/make_fat_faults.sh): long names whose slots straddle two
// clusters of a folder that are not adjacent, folder links that loop, volumes whose sectors are not
// 512 bytes, folders whose FAT chain a quick format cleared, and deleted
// files whose clusters other files now hold. Recovered bytes are checked
// against the originals by hash; the source stays untouched.

#include "recovery/basic_scan.h"
#include "platform/recording_page.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "app/session.h"
#include "app/target_selection.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Every file of the manifest (live, or deleted with its clusters intact) is
// saved at its path, long names whole, with the original's bytes; on
// fat_dir_loop every folder keeps its parent and name although the ".." links
// loop, and the 0-byte file stays empty.
class FatFaultSave : public ::testing::TestWithParam<const char*> {};

TEST_P(FatFaultSave, EveryFileAtItsPathWithItsBytes)
{
    const std::string name = GetParam();
    const std::string image = FixtureImage(name);
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    for (const auto& entry : LoadManifest(name)) {
        std::string found;
        for (const auto& candidate : Candidates(entry)) {
            if (saved.count(candidate))
                found = saved[candidate];
        }
        EXPECT_EQ(found, entry.sha256) << entry.path;
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFaultSave, ::testing::Values("fat_lfn_split", "fat_dir_loop", "fat_sector2k", "fat_sector4k"));

// A Deep search reads volumes of 2,048- and 4,096-byte sectors as well.
TEST(FatFaults, DeepSearchReadsLargeSectorVolumes)
{
    for (const auto& [name, fileSystem] : { std::pair { "fat_sector2k", "FAT32" }, std::pair { "fat_sector4k", "FAT16" } }) {
        const std::string image = FixtureImage(name);
        TempDir dir;
        CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " deep --disk 0 --fs "
            + fileSystem + " --save-all " + ShellQuote(dir.Path()));
        ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
        std::set<std::string> hashes;
        for (const auto& [path, hash] : SavedFiles(dir.Path()))
            hashes.insert(hash);
        for (const auto& entry : LoadManifest(name))
            EXPECT_TRUE(hashes.count(entry.sha256)) << name << ": " << entry.path;
    }
}

// After a quick format every folder's chain is gone; each folder is read on
// through the free clusters that continue it, so all of its files come back
// under their own names.
TEST(FatFaults, LostFoldersAreReadPastTheirFirstCluster)
{
    const std::string image = FixtureImage("fat_lost_dirs");
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> byName;
    for (const auto& [path, hash] : SavedFiles(dir.Path()))
        byName[fs::path(path).filename().string()] = hash;
    std::size_t recovered = 0;
    const auto manifest = LoadManifest("fat_lost_dirs");
    for (const auto& entry : manifest) {
        auto found = byName.find(Lower(fs::path(entry.path).filename().string()));
        if (found != byName.end() && found->second == entry.sha256)
            ++recovered;
    }
    EXPECT_EQ(recovered, manifest.size());
}

// A deleted file is taken from its first cluster and the free clusters after
// it: BIG.BIN, written around a live file, comes back whole; KEEP/TAIL.BIN,
// whose first clusters NEW.BIN took, holds none of NEW.BIN's bytes. Both are
// marked as guesses in the listing and in the save summary.
TEST(FatFaults, DeletedFilesTakeOnlyFreeClusters)
{
    const std::string image = FixtureImage("fat_reuse");
    std::map<std::string, ManifestEntry> manifest;
    for (const auto& entry : LoadManifest("fat_reuse"))
        manifest[entry.path] = entry;
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    EXPECT_EQ(saved["_ig.bin"], manifest["BIG.BIN"].sha256);
    EXPECT_EQ(saved["new.bin"], manifest["NEW.BIN"].sha256);
    const std::string tail = ReadAll(dir.Path() + "/KEEP/_AIL.BIN");
    const std::string fresh = ReadAll(dir.Path() + "/NEW.BIN");
    ASSERT_EQ(tail.size(), 2048u);
    ASSERT_EQ(fresh.size(), 1024u);
    for (std::size_t at = 0; at < fresh.size(); at += 512)
        EXPECT_EQ(tail.find(fresh.substr(at, 512)), std::string::npos) << at;
    EXPECT_NE(result.out.find("_AIL.BIN: its FAT chain is gone"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("_IG.BIN: its FAT chain is gone"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("NEW.BIN: its FAT"), std::string::npos) << result.out;

    Session session;
    session.drives.listHardware = false;
    ASSERT_TRUE(session.catalog.AttachImage(image));
    std::string error;
    ASSERT_TRUE(SelectDriveTarget(session, 'D', &error)) << error;
    PrepareScanRange(session, "Basic Search");
    RecordingPage page;
    RunBasicScan(session, page);
    std::map<std::string, std::string> types;
    for (const auto& [item, depth] : session.results.resultTree.PreOrder()) {
        FileList list;
        ListingContext listing { session, list };
        ListFolderContents(listing, item);
        for (std::size_t row = 0; row < list.RowCount(); ++row)
            types[list.Cell(row, ListCol::Name)] = list.Cell(row, ListCol::Type);
    }
    const std::string mark = "(may be incomplete)";
    EXPECT_NE(types["_IG.BIN"].find(mark), std::string::npos) << types["_IG.BIN"];
    EXPECT_NE(types["_AIL.BIN"].find(mark), std::string::npos) << types["_AIL.BIN"];
    EXPECT_EQ(types["NEW.BIN"].find(mark), std::string::npos) << types["NEW.BIN"];
}

}
}
