// Listing and saving on the real NTFS fixture: every manifest file is listed
// in its folder with its size; saving restores every live file byte for byte
// (resident, sparse and multi-run ones included) and every deleted file that
// The Sleuth Kit's icat restores; the source image never changes.

#include "recovery/ntfs/ntfs_basic_scan.h"
#include "platform/recording_page.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/saving/save_files.h"
#include "recovery/saving/save_walk.h"
#include "app/session.h"
#include "support/fixtures.h"
#include "unit/ntfs_scan_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

using namespace stelvoran;
using namespace stelvoran::test;

namespace {

class NtfsListSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = FixtureImage("ntfs");
        SetNtfsTarget(session, image);
        RunNtfsBasicScan(session, page);
    }

    std::string image;
    Session session;
    RecordingPage page;
};

// The deleted files whose content icat restores byte for byte, by path.
std::map<std::string, std::string> IcatRestorable(const std::string& image, const std::vector<ManifestEntry>& manifest)
{
    std::map<std::string, std::string> inodes;
    CommandResult fls = RunCommand("fls -r -p -d " + ShellQuote(image));
    std::istringstream lines(fls.out);
    std::string line;
    const std::regex pattern(R"(^\S+/\S+ (\* )?(\S+?)(\(realloc\))?:\t(.*)$)");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, pattern))
            inodes[match[4]] = match[2];
    }
    std::map<std::string, std::string> restorable;
    for (const ManifestEntry& entry : manifest) {
        if (entry.kind != "file" || !entry.deleted || !inodes.count(entry.path))
            continue;
        CommandResult icat = RunCommand("icat " + ShellQuote(image) + " " + inodes[entry.path]);
        if (icat.exitCode == 0 && Sha256OfBytes(icat.out.data(), icat.out.size()) == entry.sha256)
            restorable[entry.path] = entry.sha256;
    }
    return restorable;
}

}

TEST_F(NtfsListSave, ListsEveryManifestFileWithItsSize)
{
    auto files = ListEverything(session);
    int checked = 0;
    for (const ManifestEntry& entry : LoadManifest("ntfs")) {
        if (entry.kind != "file")
            continue;
        auto found = files.find(entry.path);
        ASSERT_NE(found, files.end()) << "file not listed: " << entry.path;
        EXPECT_EQ(found->second.size, entry.size) << entry.path;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    EXPECT_TRUE(session.decodeAllNames);
    // Names and sizes are now kept in the table: a second listing reads no
    // record, so it works even when the device is gone.
    session.target.devicePath = "/nonexistent/ntfs.img";
    EXPECT_EQ(ListEverything(session).size(), files.size());
}

TEST_F(NtfsListSave, SaveAllRestoresLiveFilesAndWhatIcatRestores)
{
    const std::string before = Sha256OfFile(image);
    auto manifest = LoadManifest("ntfs");
    TempDir out;
    SaveContext context(session, page, false);
    SaveAllItems(context, out.Path());

    int live = 0;
    for (const ManifestEntry& entry : manifest) {
        if (entry.kind != "file" || entry.deleted)
            continue;
        EXPECT_EQ(Sha256OfFile(out.Path() + "/" + entry.path), entry.sha256) << entry.path;
        ++live;
    }
    EXPECT_GE(live, 14);

    auto restorable = IcatRestorable(image, manifest);
    EXPECT_GE(restorable.size(), 5u); // the fixture's deleted files are intact
    for (const auto& [path, sha] : restorable)
        EXPECT_EQ(Sha256OfFile(out.Path() + "/" + path), sha) << "icat restores it, we did not: " << path;
    EXPECT_EQ(context.totals.unreadablePieces, 0u);
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST_F(NtfsListSave, SparseFileIsZerosWhereItHasNoClusters)
{
    // The sparse file's holes must be zeros, not the volume's cluster 0 (the
    // boot sector): its manifest hash covers holes and data alike.
    auto files = ListEverything(session);
    auto sparse = files.at("Media/sparse disk.vhd");
    TempDir out;
    SaveContext context(session, page, false);
    SaveRequest request;
    request.targetPath = out.Path() + "/sparse.vhd";
    request.recordSector = sparse.recordSector;
    request.size = sparse.size;
    ASSERT_EQ(SaveNtfsFile(context, request), SaveStatus::Saved);
    for (const ManifestEntry& entry : LoadManifest("ntfs")) {
        if (entry.path == "Media/sparse disk.vhd") {
            EXPECT_EQ(Sha256OfFile(request.targetPath), entry.sha256);
        }
    }
}

TEST_F(NtfsListSave, WriteNtfsRunsKeepsOffsetsOverSparseAndUnreadablePieces)
{
    // Cluster 0 holds the boot sector; a sparse run must not read it, and a
    // run past the device's end is unreadable: both become zeros of their
    // own length, and the cluster after them keeps its offset.
    TempDir out;
    SaveContext context(session, page, false);
    const std::uint64_t cluster = session.scanParams.ClusterBytes();
    std::vector<NtfsRun> runs { { 0, 1, true }, { 1ULL << 40, 1, false }, { 0, 1, false } };
    std::string path = out.Path() + "/pieces.bin";
    ASSERT_EQ(WriteNtfsRuns(context, path, 3 * cluster, runs), SaveStatus::Saved);
    EXPECT_GT(context.totals.unreadablePieces, 0u);

    std::vector<std::uint8_t> bootCluster(cluster);
    ASSERT_TRUE(session.reader.ReadSectors(image, 0, bootCluster));
    std::vector<std::uint8_t> expected(3 * cluster, 0);
    std::copy(bootCluster.begin(), bootCluster.end(), expected.begin() + 2 * cluster);
    EXPECT_EQ(Sha256OfFile(path), Sha256OfBytes(expected.data(), expected.size()));
}
