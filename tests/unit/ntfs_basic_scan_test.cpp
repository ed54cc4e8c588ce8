// The NTFS Basic scan on real volumes made by mkntfs and filled through the
// ntfs-3g mount: every folder of the manifest, live or deleted, at its path;
// a volume inside a partitioned disk; the source image never changes.

#include "recovery/ntfs/ntfs_basic_scan.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "support/fixtures.h"
#include "unit/ntfs_scan_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

using namespace stelvoran;
using namespace stelvoran::test;

namespace {

void ExpectManifestFolders(Session& session, const std::string& manifest, const std::string& prefix)
{
    auto folders = TreeFolders(session);
    int checked = 0;
    for (const ManifestEntry& entry : LoadManifest(manifest)) {
        if (entry.kind != "dir" || !entry.path.starts_with(prefix))
            continue;
        std::string path = entry.path.substr(prefix.size());
        auto found = folders.find(path);
        ASSERT_NE(found, folders.end()) << "folder missing from the tree: " << path;
        EXPECT_EQ(found->second.deleted, entry.deleted) << path;
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

}

TEST(NtfsBasicScan, PlacesEveryManifestFolderAtItsPath)
{
    const std::string image = FixtureImage("ntfs");
    const std::string before = Sha256OfFile(image);
    Session session;
    SetNtfsTarget(session, image);
    RecordingPage page;
    RunNtfsBasicScan(session, page);

    ExpectManifestFolders(session, "ntfs", "");
    auto folders = TreeFolders(session);
    EXPECT_TRUE(folders.count(std::string(kMiscellaneousName)));
    EXPECT_EQ(page.nothingFoundCount, 0);
    EXPECT_TRUE(session.resultsFound);
    EXPECT_EQ(FsKindText(session.scanParams.fileSystem), "NTFS");
    // Nothing is left unplaced, and no folder went to "QZR_Miscellaneous".
    EXPECT_EQ(session.results.folderTable.RowCount(), 0u);
    for (const auto& [path, folder] : folders)
        EXPECT_FALSE(path.starts_with(std::string(kMiscellaneousName) + "/")) << path;
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST(NtfsBasicScan, FindsTheVolumeInsideAPartitionedDisk)
{
    const std::string image = FixtureImage("disk_mbr");
    const std::string before = Sha256OfFile(image);
    Session session;
    // Partition 3 is a copy of ntfs.img at sector 198656.
    const std::uint64_t start = 198656;
    SetNtfsTarget(session, image, start, start + 48 * 2048 - 1);
    RecordingPage page;
    RunNtfsBasicScan(session, page);
    ExpectManifestFolders(session, "disk_mbr", "p3/");
    EXPECT_EQ(session.scanParams.cluster0Start, start);
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST(NtfsBasicScan, StopEndsTheSweepAndStillPlacesWhatWasFound)
{
    Session session;
    SetNtfsTarget(session, FixtureImage("ntfs"));
    RecordingPage page;
    page.stop = true;
    RunNtfsBasicScan(session, page);
    // Only the root and the placeholder; no record was read.
    EXPECT_EQ(session.results.mftRecordTable.RowCount(), 0u);
    EXPECT_EQ(session.results.resultTree.ItemCount(), 2u);
}

TEST(NtfsBasicScan, AVolumeWithoutAnMftFindsNothing)
{
    // A FAT image read as NTFS: no "FILE" record anywhere the parameters point.
    Session session;
    SetNtfsTarget(session, FixtureImage("fat16"));
    RecordingPage page;
    RunNtfsBasicScan(session, page);
    EXPECT_EQ(session.results.mftRecordTable.RowCount(), 0u);
    EXPECT_EQ(page.nothingFoundCount, 1);
}

namespace {

TEST(NtfsBasicScan, FilesWhoseFolderRecordIsGoneAreListedUnderMiscellaneous)
{
    // A copy of ntfs.img in which the record of the deleted folder
    // "Old Stuff/Inner" is wiped: its two deleted files keep a parent number
    // that names no record.
    const std::string original = FixtureImage("ntfs");
    TempDir dir;
    const std::string image = dir.Path() + "/orphans.img";
    std::filesystem::copy_file(original, image);
    std::uint32_t innerRecord = 0;
    {
        Session session;
        SetNtfsTarget(session, original);
        RecordingPage page;
        RunNtfsBasicScan(session, page);
        auto folders = TreeFolders(session);
        ASSERT_TRUE(folders.count("Old Stuff/Inner"));
        innerRecord = folders["Old Stuff/Inner"].self;
        MftLayout layout = LoadMftRuns(session.reader, image, session.scanParams);
        auto sector = MftSectorToDevice(layout.runs, std::uint64_t { innerRecord } * layout.recordSectors);
        ASSERT_TRUE(sector.has_value());
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(*sector * 512));
        const std::vector<char> zeros(layout.recordSectors * 512, 0);
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        ASSERT_TRUE(file.good());
    }

    Session session;
    SetNtfsTarget(session, image);
    RecordingPage page;
    RunNtfsBasicScan(session, page);
    auto folders = TreeFolders(session);
    EXPECT_FALSE(folders.count("Old Stuff/Inner"));
    const std::string lost = std::string(kMiscellaneousName) + "/DIR_";
    std::map<std::string, std::uint64_t> orphans;
    for (const auto& [path, file] : ListEverything(session)) {
        if (path.starts_with(lost))
            orphans[path.substr(path.rfind('/') + 1)] = file.size;
    }
    EXPECT_EQ(orphans["Größe.bin"], 20u * 1024);
    EXPECT_EQ(orphans["tiny.bin"], 5u);
}

}
