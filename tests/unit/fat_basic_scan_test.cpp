// The FAT Basic scan over real images made by mkfs.fat and mtools: every
// folder of the manifest, live or deleted, is found at the right place; no
// deleted folder that The Sleuth Kit lists is missed; a quick-formatted volume
// gives up its old folders; the source image is never changed.

#include "recovery/basic_scan.h"
#include "recovery/fat/fat_basic_scan.h"
#include "recovery/fat/fat_chain.h"
#include "recovery/fat/fat_entries.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace stelvoran;

namespace {

struct FoundFolder {
    std::string path;
    bool deleted { false };
};

void SetTarget(Session& session, const std::string& image, const std::string& fileSystem)
{
    session.target.devicePath = image;
    session.target.selectionKind = SelectionKind::Logical;
    session.target.fileSystem = FsKindOrUnknown(fileSystem);
    session.target.modeName = "Basic Search";
    session.target.startSector = 0;
    session.target.endSector = std::filesystem::file_size(image) / 512;
    session.target.rangeEnd = session.target.endSector;
}

// The directory entry in `parentCluster`'s directory (or the root when the
// parent is 0) whose first cluster is `self`: the name the listing will give
// a folder the scan only knows by number.
struct Naming {
    std::string name;
    bool deleted { false };
};

std::optional<Naming> EntryNaming(Session& session, std::uint32_t parentCluster,
    std::uint32_t self)
{
    const VolumeParams& params = session.scanParams;
    const bool fat32 = params.fileSystem == FsKind::Fat32;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> runs; // first sector, sector count
    if (parentCluster == 0 && !fat32) {
        runs.emplace_back(params.rootStart, params.rootSectors);
    } else {
        std::uint32_t start = parentCluster == 0 ? params.rootStart : parentCluster;
        for (std::uint32_t cluster : FollowFatChain(session, start))
            runs.emplace_back(params.ClusterSector(cluster), params.sectorsPerCluster);
    }
    for (auto [first, count] : runs) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) * 512);
        if (!session.reader.ReadSectors(session.target.devicePath, first, buffer))
            continue;
        for (std::size_t offset = 0; offset + 32 <= buffer.size(); offset += 32) {
            Bytes entry(buffer.data() + offset, 32);
            if (entry[0] == 0 || entry[11] == kLongNameAttribute || entry[0] == '.')
                continue;
            if (!(entry[11] & kDirectoryAttribute) || EntryFirstCluster(entry, fat32) != self)
                continue;
            ShortName shortName = DecodeShortName(entry);
            std::string longName = CollectLongName(session, buffer, offset, first);
            return Naming { DisplayName(shortName.text, longName), shortName.deleted };
        }
    }
    return std::nullopt;
}

// Paths of all folders of the result tree. Top-level names come from the
// scan, which must agree with the root directory; deeper folders are named
// from their parent's directory entries, as the listing names them.
std::vector<FoundFolder> FolderPaths(Session& session)
{
    std::vector<FoundFolder> found;
    std::map<TreeHandle, FoundFolder> byItem;
    TreeModel& tree = session.results.resultTree;
    TreeHandle root = tree.FirstRoot();
    for (auto [item, depth] : tree.PreOrder()) {
        if (item == root)
            continue;
        FolderNode* node = tree.Folder(item);
        if (!node)
            continue;
        TreeHandle parent = tree.Parent(item);
        FoundFolder folder;
        if (parent == root) {
            folder.path = node->name;
            folder.deleted = node->deleted != 0;
            // Top-level folders are named from the root directory, also
            // when only their long name is usable (a short name holding a
            // byte of the writer's OEM code page).
            auto naming = EntryNaming(session, 0, node->self);
            if (naming) {
                EXPECT_EQ(node->name, naming->name);
                EXPECT_EQ(folder.deleted, naming->deleted) << node->name;
            }
        } else if (node->parent == kMiscellaneousSelf) {
            folder.path = byItem[parent].path + "/" + node->name;
            folder.deleted = node->deleted != 0;
        } else {
            auto naming = EntryNaming(session, node->parent, node->self);
            folder.path = byItem[parent].path + "/" + (naming ? naming->name : node->name);
            folder.deleted = byItem[parent].deleted || (naming && naming->deleted);
        }
        byItem[item] = folder;
        found.push_back(folder);
    }
    return found;
}

struct ScanCase {
    const char* image;
    const char* fileSystem;
};

class FatBasicScanTest : public testing::TestWithParam<ScanCase> { };

TEST_P(FatBasicScanTest, FindsEveryManifestFolderAtItsPlace)
{
    const ScanCase& param = GetParam();
    const std::string image = test::FixtureImage(param.image);
    const std::string hashBefore = test::Sha256OfFile(image);

    Session session;
    SetTarget(session, image, param.fileSystem);
    RecordingPage page;
    RunBasicScan(session, page);
    EXPECT_TRUE(page.messages.empty());
    EXPECT_EQ(page.nothingFoundCount, 0);
    EXPECT_EQ(page.Text(TextRole::Status), "Storing Directory Information. Please wait...");

    std::map<std::string, bool> paths;
    for (const FoundFolder& folder : FolderPaths(session))
        paths[folder.path] = folder.deleted;
    for (const test::ManifestEntry& entry : test::LoadManifest(param.image)) {
        if (entry.kind != "dir")
            continue;
        auto found = paths.find(entry.path);
        ASSERT_NE(found, paths.end()) << "missing folder " << entry.path;
        EXPECT_EQ(found->second, entry.deleted) << entry.path;
    }
    // Every folder the peer lists as deleted is found too.
    auto fls = test::RunCommand("fls -r -p -D " + test::ShellQuote(image));
    ASSERT_EQ(fls.exitCode, 0) << fls.err;
    std::istringstream lines(fls.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("d/d * ", 0) != 0)
            continue;
        std::string path = line.substr(line.find('\t') + 1);
        EXPECT_TRUE(paths.count(path)) << "peer lists deleted folder " << path;
    }
    EXPECT_EQ(test::Sha256OfFile(image), hashBefore);
}

INSTANTIATE_TEST_SUITE_P(Images, FatBasicScanTest,
    testing::Values(ScanCase { "fat16", "FAT16" }, ScanCase { "fat32", "FAT32" }),
    [](const auto& info) { return std::string(info.param.image); });

}

namespace {

// A quick format leaves the old folders' clusters behind but not their root
// entries: they come back, under "QZR_Miscellaneous" or named from the new
// root, with their subfolders below them.
TEST(FatBasicScan, QuickFormattedVolumeGivesUpOldFolders)
{
    const std::string image = test::FixtureImage("fat32_quick");
    Session session;
    SetTarget(session, image, "FAT32");
    RecordingPage page;
    RunBasicScan(session, page);

    // The old top-level folders ("Backup", "Music", "Photos") keep their
    // ".." of 0 and so stand at the top level, numbered because the new root
    // has no entry for them; their subfolders are named from their entries.
    std::set<std::string> topLevel;
    std::set<std::string> below; // paths without their first part
    for (const FoundFolder& folder : FolderPaths(session)) {
        auto slash = folder.path.find('/');
        if (slash == std::string::npos)
            topLevel.insert(folder.path);
        else
            below.insert(folder.path.substr(slash + 1));
    }
    EXPECT_EQ(topLevel.size(), 4u);
    EXPECT_TRUE(topLevel.count(std::string(kMiscellaneousName)));
    for (const std::string& name : topLevel)
        EXPECT_TRUE(name == kMiscellaneousName || name.rfind("DIR", 0) == 0) << name;
    EXPECT_EQ(below, (std::set<std::string> { "2022", "2022/Steuer Unterlagen", "100CANON" }));
    EXPECT_EQ(page.nothingFoundCount, 0);
}

}

namespace {

// Folder paths with their self clusters, after a scan.
std::map<std::string, std::uint32_t> SelfByPath(Session& session)
{
    std::map<std::string, std::uint32_t> selfs;
    std::vector<FoundFolder> paths = FolderPaths(session);
    std::size_t i = 0;
    TreeModel& tree = session.results.resultTree;
    for (auto [item, depth] : tree.PreOrder()) {
        if (item == tree.FirstRoot() || !tree.Folder(item))
            continue;
        selfs[paths[i++].path] = tree.Folder(item)->self;
    }
    return selfs;
}

void Patch(const std::string& image, std::uint64_t byteOffset, const std::vector<std::uint8_t>& bytes)
{
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(byteOffset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& image, std::uint64_t byteOffset, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::ifstream file(image, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(byteOffset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
}

// A FAT16 volume with 64 sectors per cluster (eight clusters per sweep
// block), made by mkfs.fat and mtools: /A/B, and /P with five subfolders.
class FatScanEdgeTest : public testing::Test {
protected:
    void SetUp() override
    {
        image = dir.Path() + "/edge.img";
        std::string q = test::ShellQuote(image);
        auto made = test::RunCommand("mkfs.fat -F 16 -s 64 -C " + q + " 140000 >/dev/null && export MTOOLS_SKIP_CHECK=1 && mmd -i "
            + q + " ::/A ::/A/B ::/P ::/P/C1 ::/P/C2 ::/P/C3 ::/P/C4 ::/P/C5");
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    void Scan()
    {
        session = std::make_unique<Session>();
        SetTarget(*session, image, "FAT16");
        page = std::make_unique<RecordingPage>();
        RunBasicScan(*session, *page);
    }
    test::TempDir dir;
    std::string image;
    std::unique_ptr<Session> session;
    std::unique_ptr<RecordingPage> page;
};

TEST_F(FatScanEdgeTest, PlacesChildrenOrphansAndIgnoresCopies)
{
    Scan();
    ASSERT_EQ(session->scanParams.sectorsPerCluster, 64u);
    auto selfs = SelfByPath(*session);
    for (const char* path : { "A", "A/B", "P", "P/C1", "P/C2", "P/C3", "P/C4", "P/C5" })
        EXPECT_TRUE(selfs.count(path)) << path;
    const std::size_t folders = session->results.folderCount;

    // B's ".." now names a cluster that holds no directory; a copy of A's
    // first sector sits in a free cluster and names A's cluster, not its own.
    const VolumeParams params = session->scanParams;
    const std::uint32_t b = selfs["A/B"];
    const std::uint32_t a = selfs["A"];
    Patch(image, params.ClusterSector(b) * 512 + 32 + 26, { 0x80, 0x0F }); // cluster 3968
    const std::uint32_t copy = 3000;
    Patch(image, params.ClusterSector(copy) * 512, ReadBytes(image, params.ClusterSector(a) * 512, 512));
    ASSERT_EQ(ReadBytes(image, params.ClusterSector(copy) * 512, 3), (std::vector<std::uint8_t> { '.', ' ', ' ' }));

    Scan();
    selfs = SelfByPath(*session);
    EXPECT_EQ(session->results.folderCount, folders);
    bool orphanPlaced = false;
    for (const auto& [path, self] : selfs) {
        EXPECT_NE(self, copy) << path;
        if (self == b)
            orphanPlaced = path.rfind(std::string(kMiscellaneousName) + "/", 0) == 0;
    }
    EXPECT_TRUE(orphanPlaced);
    EXPECT_FALSE(selfs.count("A/B"));
}

TEST_F(FatScanEdgeTest, StopBeforeTheSweepStillBuildsTheTree)
{
    session = std::make_unique<Session>();
    SetTarget(*session, image, "FAT16");
    page = std::make_unique<RecordingPage>();
    page->stop = true;
    RunBasicScan(*session, *page);
    const auto& history = page->TextHistory(TextRole::Status);
    EXPECT_NE(std::find(history.begin(), history.end(), "Searching Lost Directories. Please wait..."), history.end());
    // Only the placeholder was written; the root directory still counts as
    // something found, so the nothing-found window stays away.
    TreeModel& tree = session->results.resultTree;
    std::vector<TreeHandle> top = tree.Children(tree.FirstRoot());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(tree.Text(top.front()), kMiscellaneousName);
    EXPECT_EQ(page->nothingFoundCount, 0);
}

TEST(FatBasicScan, UnusableParametersShowTheMessage)
{
    test::TempDir dir;
    const std::string image = dir.Path() + "/zeros.img";
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, 4u << 20);
    Session session;
    SetTarget(session, image, "FAT16");
    RecordingPage page;
    RunBasicScan(session, page);
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].text,
        "Unable to calculate partition parameters.\n\nPlease select the partition from the list of Logical Drive or "
        "click on \u2018Search more Partitions\u2019 in case of deleted or missing Drives.");
    EXPECT_EQ(page.messages[0].caption, "Message");
    EXPECT_EQ(session.results.folderTable.RowCount(), 0u);
    EXPECT_EQ(session.results.resultTree.ItemCount(), 1u);
    EXPECT_EQ(page.nothingFoundCount, 1);
}

}

namespace {

// A page whose Stop is pressed as soon as the sweep shows a folder found.
class StopAtFirstFindPage : public RecordingPage {
public:
    bool StopRequested() const override { return !TextHistory(TextRole::Counter).empty(); }
};

TEST(FatBasicScan, StopDuringTheSweepKeepsWhatWasFound)
{
    // The fixture's folders all lie in its first 8 MiB; a copy of one, made
    // to name its own cluster, goes into the volume's last cluster, far
    // beyond where a Stop at the first find lets either sweep thread reach.
    test::TempDir dir;
    const std::string image = dir.Path() + "/fat32.img";
    std::filesystem::copy_file(test::FixtureImage("fat32"), image);
    Session probe;
    SetTarget(probe, image, "FAT32");
    RecordingPage probePage;
    RunBasicScan(probe, probePage);
    const VolumeParams params = probe.scanParams;
    ASSERT_EQ(params.sectorsPerCluster, 1u);
    const std::uint64_t last = (probe.target.endSector - 1 - params.cluster0Start) / params.sectorsPerCluster;
    std::vector<std::uint8_t> folder = ReadBytes(image, 2053 * 512, 512);
    ASSERT_EQ(std::string(folder.begin(), folder.begin() + 2), ". ");
    folder[20] = static_cast<std::uint8_t>(last >> 16);
    folder[21] = static_cast<std::uint8_t>(last >> 24);
    folder[26] = static_cast<std::uint8_t>(last);
    folder[27] = static_cast<std::uint8_t>(last >> 8);
    Patch(image, params.ClusterSector(last) * 512, folder);

    Session full;
    SetTarget(full, image, "FAT32");
    RecordingPage fullPage;
    RunBasicScan(full, fullPage);
    EXPECT_EQ(full.results.folderCount, probe.results.folderCount + 1);

    Session session;
    SetTarget(session, image, "FAT32");
    StopAtFirstFindPage page;
    RunBasicScan(session, page);
    // The sweep stopped early: the folders found are placed, the rest are not.
    EXPECT_LT(page.TextHistory(TextRole::CurrentSector).size(), fullPage.TextHistory(TextRole::CurrentSector).size());
    EXPECT_GT(session.results.folderCount, 1u);
    EXPECT_LT(session.results.folderCount, full.results.folderCount);
    EXPECT_EQ(page.Text(TextRole::Status), "Storing Directory Information. Please wait...");
}

}
