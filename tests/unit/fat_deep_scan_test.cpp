// The FAT Deep scan over real images: quick-formatted FAT32 and FAT16 volumes
// give their old folders back (named where a parent directory survives, the
// rest under "QZR_Miscellaneous") and `deep --save-all` restores their files
// byte for byte; a disk whose partition table and second boot sector are
// gone yields both volumes, browsable and saved with their own parameters;
// Stop during the sweep leaves a consistent partial result; the source image
// never changes.

#include "recovery/deep_scan.h"
#include "platform/recording_page.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "app/session.h"
#include "drives/disk_partition_rows.h"
#include "app/target_selection.h"
#include "support/fixtures.h"
#include "drive_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

using namespace stelvoran;
using namespace stelvoran::test;

namespace {

std::set<std::string> HashesBelow(const std::string& folder)
{
    std::set<std::string> hashes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            hashes.insert(Sha256OfFile(entry.path().string()));
    }
    return hashes;
}

// The part of a path after its first component ("" for a top-level one).
std::string BelowTop(const std::string& path)
{
    auto slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

void SetWholeImageTarget(Session& session, const std::string& image, const std::string& fileSystem)
{
    ScanTarget& target = session.target;
    target.devicePath = image;
    target.selectionKind = SelectionKind::HardDisk;
    target.fileSystem = FsKindOrUnknown(fileSystem);
    target.modeName = "Deep Search";
    target.startSector = 0;
    target.endSector = std::filesystem::file_size(image) / 512;
    target.rangeEnd = target.endSector;
}

// A page whose Stop is pressed after `limit` polls.
class StopAfterPage : public RecordingPage {
public:
    explicit StopAfterPage(int limit)
        : m_limit(limit)
    {
    }
    bool StopRequested() const override { return ++m_polls > m_limit; }

private:
    int m_limit;
    mutable int m_polls { 0 };
};

}

TEST(FatDeepScan, QuickFormattedVolumesGiveUpTheirOldFoldersAndFiles)
{
    struct Case {
        const char* fixture;
        const char* fileSystem;
    };
    for (const Case& c : { Case { "deep_fat32", "FAT32" }, Case { "deep_fat16", "FAT16" } }) {
        SCOPED_TRACE(c.fixture);
        const std::string image = FixtureImage(c.fixture);
        const std::string before = Sha256OfFile(image);
        TempDir out;
        CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image)
            + " deep --disk 0 --fs " + c.fileSystem + " --list --save-all " + ShellQuote(out.Path()));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        auto document = nlohmann::json::parse(result.out);

        std::multiset<std::string> listedBelowTop;
        std::size_t miscellaneous = 0;
        for (const auto& folder : document["folders"]) {
            const std::string path = folder["path"];
            listedBelowTop.insert(BelowTop(path));
            if (path.starts_with("QZR_Miscellaneous/"))
                ++miscellaneous;
        }
        // NEW.BIN overwrote "Albums" and its first subfolder: their children
        // have no parent left.
        EXPECT_GE(miscellaneous, 1u);

        std::size_t oldFiles = 0, restored = 0, reachable = 0, reachableRestored = 0;
        std::set<std::string> topFolders;
        const std::set<std::string> saved = HashesBelow(out.Path());
        for (const ManifestEntry& entry : LoadManifest(c.fixture)) {
            const bool underLost = entry.path.starts_with("Albums/") || entry.path == "Albums";
            if (entry.kind == "dir") {
                // The root was emptied, so top-level folders keep "DIR" names;
                // every folder below a surviving one has its own name back.
                if (BelowTop(entry.path).empty()) {
                    topFolders.insert(entry.path);
                } else if (!underLost) {
                    EXPECT_TRUE(listedBelowTop.count(BelowTop(entry.path))) << entry.path;
                }
                continue;
            }
            if (!entry.deleted) {
                EXPECT_TRUE(saved.count(entry.sha256)) << "new file " << entry.path;
                continue;
            }
            ++oldFiles;
            const bool ok = saved.count(entry.sha256) != 0;
            restored += ok;
            // Files in the old root directory have no entry left anywhere.
            if (!underLost && !BelowTop(entry.path).empty()) {
                ++reachable;
                reachableRestored += ok;
                EXPECT_TRUE(ok) << entry.path;
            }
        }
        std::printf("[ %s ] restored byte-identical: %zu of %zu old files (%.0f%%); %zu of %zu outside the "
                    "overwritten folder\n",
            c.fixture, restored, oldFiles, 100.0 * static_cast<double>(restored) / static_cast<double>(oldFiles),
            reachableRestored, reachable);
        EXPECT_GE(static_cast<double>(restored), 0.8 * static_cast<double>(oldFiles));
        // Each surviving top-level folder's "Jahr 2021" is listed once.
        EXPECT_EQ(listedBelowTop.count("Jahr 2021"), topFolders.size() - 1);
        EXPECT_EQ(Sha256OfFile(image), before);
    }
}

TEST(FatDeepScan, TwoLostVolumesInOneRangeAreVolumesOneAndTwo)
{
    const std::string image = FixtureImage("deep_two");
    const std::string before = Sha256OfFile(image);
    Session session;
    RecordingPage page;
    SetWholeImageTarget(session, image, "FAT16");
    RunDeepScan(session, page);

    const ResultTable& volumes = session.results.volumeTable;
    ASSERT_EQ(volumes.RowCount(), 2u);
    // Volume 1 from its boot sector, volume 2 inferred from its directory
    // starts with its FATs found before its data area.
    EXPECT_EQ(volumes.GetCell(0, BootCol::Sector), "2048");
    EXPECT_EQ(volumes.GetCell(0, BootCol::PartType), "FAT32");
    EXPECT_EQ(volumes.GetCell(1, BootCol::PartType), "FAT16");
    EXPECT_EQ(volumes.GetCell(1, BootCol::Spc), "4");
    EXPECT_NE(volumes.GetNumber(1, BootCol::FirstFat), 0u);
    EXPECT_EQ(volumes.GetNumber(1, BootCol::SecondFat) - volumes.GetNumber(1, BootCol::FirstFat),
        volumes.GetNumber(1, BootCol::Spf));
    EXPECT_EQ(session.results.dirClusterTable.RowCount(), 0u);

    // Both roots survive, so every folder has its name once its parent is
    // listed; folders of the two volumes at the same cluster numbers keep
    // their own items.
    TreeModel& tree = session.results.resultTree;
    for (const auto& [item, depth] : tree.PreOrder()) {
        FileList list(true);
        ListingContext listing { session, list };
        listing.deepPage = true;
        ListFolderContents(listing, item);
    }
    std::map<std::string, int> names;
    std::set<std::uint64_t> cluster0s;
    for (const FolderNode& node : session.results.folderNodes) {
        ++names[node.name];
        cluster0s.insert(node.cluster0Start);
    }
    for (const char* top : { "First", "Second", "Alpha", "Beta" })
        EXPECT_EQ(names[top], 1) << top;
    EXPECT_EQ(names["Jahr 2021"], 4);
    EXPECT_EQ(cluster0s.size(), 3u); // two volumes and the placeholder

    // The root lists the top-level folders of both volumes and the placeholder.
    FileList list(true);
    ListingContext listing { session, list };
    listing.deepPage = true;
    ListFolderContents(listing, tree.FirstRoot());
    EXPECT_EQ(listing.folders, 5u); // four top-level folders and the placeholder
    EXPECT_EQ(session.scanParams.cluster0Start, volumes.GetNumber(0, BootCol::Cluster0Start));

    // Saving reads each volume with its own parameters.
    TempDir out;
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
        + " deep --disk 0 --fs FAT16 --save-all " + ShellQuote(out.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::size_t files = 0;
    for (const ManifestEntry& entry : LoadManifest("deep_two")) {
        if (entry.kind != "file")
            continue;
        ++files;
        EXPECT_EQ(Sha256OfFile(out.Path() + "/" + entry.path.substr(3)), entry.sha256) << entry.path;
    }
    EXPECT_GT(files, 40u);
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST(FatDeepScan, StopDuringTheSweepLeavesABrowsablePartialResult)
{
    const std::string image = FixtureImage("deep_two");
    Session full;
    RecordingPage fullPage;
    SetWholeImageTarget(full, image, "FAT16");
    RunDeepScan(full, fullPage);

    // Stop after 40 blocks: the first volume is half swept, the second not.
    Session session;
    StopAfterPage page(40);
    SetWholeImageTarget(session, image, "FAT16");
    RunDeepScan(session, page);

    EXPECT_EQ(session.results.volumeTable.RowCount(), 1u);
    EXPECT_EQ(session.results.dirClusterTable.RowCount(), 0u);
    const std::size_t partial = session.results.folderNodes.Size();
    EXPECT_GT(partial, 1u);
    EXPECT_LT(partial, full.results.folderNodes.Size());

    // Every folder is in the tree and can be listed.
    TreeModel& tree = session.results.resultTree;
    std::size_t fileRows = 0;
    for (const auto& [item, depth] : tree.PreOrder()) {
        if (item != tree.FirstRoot()) {
            ASSERT_NE(tree.Folder(item), nullptr);
        }
        FileList list(true);
        ListingContext listing { session, list };
        listing.deepPage = true;
        ListFolderContents(listing, item);
        fileRows += listing.files;
    }
    EXPECT_GT(fileRows, 0u);
    for (const FolderNode& node : session.results.folderNodes)
        EXPECT_TRUE(tree.Exists(node.item)) << node.name;
}

TEST(FatDeepScan, CommandLineRefusesARangeOutsideTheTarget)
{
    const std::string image = FixtureImage("deep_two");
    const std::string base = ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " deep --disk 0 --fs FAT32 ";
    for (const char* range : { "--start 999999999", "--end 999999999", "--start 5000 --end 4000" }) {
        CommandResult result = RunCommand(base + range);
        EXPECT_EQ(result.exitCode, 2) << range;
        EXPECT_NE(result.err.find("outside"), std::string::npos) << range << ": " << result.err;
    }
    // A narrowed range that holds no volume finds nothing.
    CommandResult empty = RunCommand(base + "--start 100 --end 2000");
    EXPECT_EQ(empty.exitCode, 1) << empty.err;
}

TEST(FatDeepScan, DiskPartitionRowsListThePartitionsOfTheScannedDisk)
{
    Session session;
    AttachOnly(session, { FixtureImage("part_mbr4") }, PageKind::Deep);
    std::string error;
    ASSERT_TRUE(SelectPartitionTarget(session, 0, 2, &error)) << error;
    // Rows accumulate across scans; "Part" counts the table's rows.
    AppendDiskPartitionRows(session);
    AppendDiskPartitionRows(session);
    const ResultTable& table = session.results.diskPartitionTable;
    ASSERT_EQ(table.RowCount(), 8u);
    const std::uint64_t starts[] = { 63, 48195, 131072, 165888 };
    for (std::size_t row = 0; row < 8; ++row) {
        EXPECT_EQ(table.GetCell(row, DiskPartCol::Drive), "0");
        EXPECT_EQ(table.GetCell(row, DiskPartCol::Part), std::to_string(row + 1));
        EXPECT_EQ(table.GetNumber(row, DiskPartCol::StartSector), starts[row % 4]);
        EXPECT_EQ(table.GetNumber(row, DiskPartCol::Cluster0), starts[row % 4]);
        EXPECT_EQ(table.GetNumber(row, DiskPartCol::DriveEndSector), 249856u);
        EXPECT_LE(table.GetNumber(row, DiskPartCol::EndSector), 249856u);
    }
}
