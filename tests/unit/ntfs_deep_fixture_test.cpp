// The NTFS Deep scan on a real reformatted volume (deep_ntfs.img: mkntfs and
// ntfs-3g filled it, `mkntfs --fast` formatted over it): the old folders come
// back under their parents, once each, deleted ones marked; saving restores
// the old files byte for byte with the volume's real cluster size; Stop
// leaves a browsable partial result; the image never changes.

#include "recovery/ntfs/ntfs_deep_scan.h"
#include "platform/recording_page.h"
#include "recovery/saving/save_files.h"
#include "recovery/saving/save_walk.h"
#include "app/session.h"
#include "app/target_selection.h"
#include "support/fixtures.h"
#include "unit/drive_support.h"
#include "unit/ntfs_scan_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace stelvoran;
using namespace stelvoran::test;

namespace {

constexpr std::uint64_t kPartitionStart = 2048;
// The volume's clusters are 2 KiB: a save with the default 8 sectors would
// read every non-resident file from the wrong place.
constexpr std::uint32_t kVolumeSectorsPerCluster = 4;

std::string SideFile(const std::string& suffix)
{
    std::string image = FixtureImage("deep_ntfs");
    return image.substr(0, image.size() - 4) + suffix;
}

std::set<std::string> IntactFiles()
{
    std::set<std::string> paths;
    std::ifstream in(SideFile(".intact.txt"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            paths.insert(line);
    return paths;
}

std::map<std::string, std::uint64_t> Layout()
{
    std::map<std::string, std::uint64_t> values;
    std::ifstream in(SideFile(".layout.txt"));
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = std::stoull(line.substr(eq + 1));
    }
    return values;
}

// The image as disk 0, selected whole ("Hard Disk") or as its partition 1,
// with the Deep page's range: the whole disk from sector 0, the partition's
// own sectors.
void SelectDeepTarget(Session& session, const std::string& image, bool wholeDisk)
{
    AttachOnly(session, { image }, PageKind::Deep);
    std::string error;
    if (wholeDisk)
        ASSERT_TRUE(SelectDiskTarget(session, 0, &error)) << error;
    else
        ASSERT_TRUE(SelectPartitionTarget(session, 0, 1, &error)) << error;
    ScanTarget& target = session.target;
    if (wholeDisk) {
        target.rangeStart = 0;
        target.rangeEnd = std::filesystem::file_size(image) / 512;
        target.partitionNumber = 0;
    }
    target.fileSystem = FsKind::Ntfs;
    target.modeName = "Deep Search";
    target.startSector = target.rangeStart;
    target.endSector = target.rangeEnd;
}

// Children of an item with a given name.
int CountChildren(const TreeModel& tree, TreeHandle item, const std::string& name)
{
    int count = 0;
    for (TreeHandle child : tree.Children(item))
        count += tree.Text(child) == name;
    return count;
}

// Stops once the sweep has asked `blocks` times.
class StopAfterBlocks : public RecordingPage {
public:
    explicit StopAfterBlocks(int blocks)
        : m_left(blocks)
    {
    }
    bool StopRequested() const override { return m_left-- <= 0; }

private:
    mutable int m_left;
};

}

class NtfsDeepFixture : public ::testing::TestWithParam<bool> {};

TEST_P(NtfsDeepFixture, OldFoldersComeBackUnderTheirParentsOnce)
{
    const bool wholeDisk = GetParam();
    const std::string image = FixtureImage("deep_ntfs");
    const std::string before = Sha256OfFile(image);
    Session session;
    RecordingPage page;
    SelectDeepTarget(session, image, wholeDisk);
    RunNtfsDeepScan(session, page);

    // Saving reads the data relative to the volume with its real cluster size.
    EXPECT_EQ(session.scanParams.cluster0Start, kPartitionStart);
    EXPECT_EQ(session.scanParams.sectorsPerCluster, kVolumeSectorsPerCluster);
    EXPECT_EQ(FsKindText(session.scanParams.fileSystem), "NTFS");

    auto folders = TreeFolders(session);
    for (const ManifestEntry& entry : LoadManifest("deep_ntfs")) {
        // Their records were reused by Holder/Child and its file.
        if (entry.kind != "dir" || entry.path == "Early" || entry.path == "Spare")
            continue;
        ASSERT_TRUE(folders.count(entry.path)) << "folder not placed under its parent: " << entry.path;
        EXPECT_EQ(folders[entry.path].deleted, entry.deleted) << entry.path;
    }
    // Holder/Child has a lower record number than its parent: it was swept first.
    auto layout = Layout();
    EXPECT_LT(layout.at("child_record"), layout.at("holder_record"));
    EXPECT_EQ(folders["Holder/Child"].self, layout.at("child_record"));
    EXPECT_TRUE(folders["Trash"].deleted);

    // On the whole disk every old directory is there twice (the volume and a
    // stale copy before the partition); each shows once.
    const TreeModel& tree = session.results.resultTree;
    EXPECT_EQ(CountChildren(tree, tree.FirstRoot(), "Docs"), 1);
    EXPECT_EQ(CountChildren(tree, folders["Docs"].item, "Reports"), 1);
    EXPECT_EQ(CountChildren(tree, tree.FirstRoot(), "QZR_Miscellaneous"), 1);
    EXPECT_EQ(session.results.folderTable.RowCount(), 0u) << "every folder row was placed";
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST_P(NtfsDeepFixture, SaveAllRestoresEveryIntactOldFile)
{
    const bool wholeDisk = GetParam();
    const std::string image = FixtureImage("deep_ntfs");
    const std::string before = Sha256OfFile(image);
    Session session;
    RecordingPage page;
    SelectDeepTarget(session, image, wholeDisk);
    RunNtfsDeepScan(session, page);

    TempDir out;
    SaveContext context(session, page, false);
    SaveAllItems(context, out.Path());

    const std::set<std::string> intact = IntactFiles();
    int files = 0;
    int restored = 0;
    for (const ManifestEntry& entry : LoadManifest("deep_ntfs")) {
        if (entry.kind != "file")
            continue;
        ++files;
        bool same = Sha256OfFile(out.Path() + "/" + entry.path) == entry.sha256;
        restored += same;
        if (intact.count(entry.path)) {
            EXPECT_TRUE(same) << "intact on the image, not restored: " << entry.path;
        }
    }
    // The reformat overwrote none of the old files here (the fixture's check
    // against the old volume says so); a shrinking list would hide losses.
    EXPECT_GE(intact.size(), 60u);
    EXPECT_EQ(restored, files);
    EXPECT_EQ(context.totals.unreadablePieces, 0u);
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(WholeDiskAndPartition, NtfsDeepFixture, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WholeDisk" : "Partition"; });

TEST(NtfsDeepFixtureStop, StopMidSweepLeavesABrowsablePartialResult)
{
    // The old MFT starts 16 sectors into the partition (at 2064), inside the
    // third block of the disk: stopping before the fourth keeps its records
    // and never reads the rest of the disk.
    const std::string image = FixtureImage("deep_ntfs");
    Session session;
    StopAfterBlocks page(3);
    SelectDeepTarget(session, image, true);
    RunNtfsDeepScan(session, page);

    const auto& shown = page.TextHistory(TextRole::CurrentSector);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "2048") << "the sweep ended after its third block";
    auto folders = TreeFolders(session);
    EXPECT_TRUE(folders.count("Docs/Reports/2025"));
    EXPECT_TRUE(folders.count("QZR_Miscellaneous"));
    EXPECT_EQ(session.results.folderTable.RowCount(), 0u) << "the rows found were placed";

    auto listed = ListEverything(session);
    EXPECT_TRUE(listed.count("Docs/Reports/2025/f016_120.bin"));
}

TEST(NtfsDeepFixtureOrphans, FoldersWhoseParentRecordIsLostGoUnderMiscellaneous)
{
    // A range that starts just past the old "Docs" record: "Docs/Reports"
    // and the files of "Docs" lost their folder.
    const std::string image = FixtureImage("deep_ntfs");
    Session full;
    RecordingPage page;
    SelectDeepTarget(full, image, false);
    RunNtfsDeepScan(full, page);
    const std::uint32_t docs = TreeFolders(full)["Docs"].self;

    // Where the volume's sweep found "Docs": the record numbered so, past the
    // partition start.
    std::ifstream in(image, std::ios::binary);
    std::vector<char> sector(512);
    std::uint64_t docsSector = 0;
    for (std::uint64_t s = kPartitionStart; s < kPartitionStart + 4096 && docsSector == 0; ++s) {
        in.seekg(static_cast<std::streamoff>(s * 512));
        in.read(sector.data(), 512);
        auto* b = reinterpret_cast<const std::uint8_t*>(sector.data());
        std::uint32_t number = b[44] | b[45] << 8 | b[46] << 16 | static_cast<std::uint32_t>(b[47]) << 24;
        if (std::string(sector.data(), 4) == "FILE" && number == docs)
            docsSector = s;
    }
    ASSERT_NE(docsSector, 0u);

    Session session;
    SelectDeepTarget(session, image, false);
    session.target.startSector = docsSector + 2;
    RunNtfsDeepScan(session, page);
    auto folders = TreeFolders(session);
    EXPECT_FALSE(folders.count("Docs"));
    // "Docs" still holds files, so its number comes back as an unnamed folder
    // with those files and "Reports" under "QZR_Miscellaneous".
    std::string lostDocs;
    for (const auto& [path, folder] : folders)
        if (folder.self == docs)
            lostDocs = path;
    EXPECT_TRUE(lostDocs.starts_with("QZR_Miscellaneous/DIR_")) << lostDocs;
    EXPECT_TRUE(folders.count(lostDocs + "/Reports/2025"));
    EXPECT_TRUE(ListEverything(session).count(lostDocs + "/f000_120.bin"));
    EXPECT_TRUE(folders.count("Photos/Trip")) << "folders whose parents survive stay in place";
}

TEST(NtfsDeepFixtureCli, DeepSaveAllRestoresTheOldFilesOfTheWholeDisk)
{
    const std::string image = FixtureImage("deep_ntfs");
    const std::string before = Sha256OfFile(image);
    TempDir out;
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
        + " deep --disk 0 --fs NTFS --on-exists skip --save-all " + ShellQuote(out.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int files = 0;
    for (const ManifestEntry& entry : LoadManifest("deep_ntfs")) {
        if (entry.kind != "file")
            continue;
        ++files;
        EXPECT_EQ(Sha256OfFile(out.Path() + "/" + entry.path), entry.sha256) << entry.path;
    }
    EXPECT_GT(files, 60);
    EXPECT_EQ(Sha256OfFile(image), before);
}
