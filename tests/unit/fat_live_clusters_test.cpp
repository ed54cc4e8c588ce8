/*
 * Copies a FAT32 fixture image into memory, patches directory entries, file sizes and FAT links in
 * it, writes each variant to a temporary file, runs the Basic scan and then LiveFileClusters on
 * it, and checks which clusters the returned runs cover. Fat32Image reads boot-sector fields,
 * entries and FAT links at fixed little-endian offsets. Walk turns one byte vector into cluster
 * runs plus the folder tree the scan saw, and Holds tests one cluster against those runs. Each
 * case starts from a fresh copy of the untouched image, so patches never add up.
 */
#include "recovery/fat/fat_live_clusters.h"

#include "recovery/basic_scan.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace stelvoran;

namespace {

std::vector<char> ReadImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Reads a little-endian value of `width` bytes (1 to 4), shifting in from the highest byte down;
// each byte is taken as unsigned char so one of 0x80 or more does not sign-extend into the result.
std::uint32_t Le(const std::vector<char>& bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Inverse of Le: writes the low byte first and keeps only `width` bytes of value.
void PutLe(std::vector<char>& bytes, std::size_t at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A FAT32 image in memory, with the few figures the cases patch by.
struct Fat32Image {
    std::vector<char> bytes;

    // The reserved-sector count at offset 14 gives the first FAT's sector; the factor 512 matches
    // the fixture's sector size.
    std::size_t FatOffset() const { return Le(bytes, 14, 2) * 512ULL; }
    // The offset of the live short entry named `name11` (8.3, space-padded).
    std::size_t Entry(const std::string& name11) const
    {
        // Scans each 32-byte slot from the image start and returns the first whose 11 bytes match;
        // a miss records a test failure and returns 0.
        for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
            if (std::memcmp(bytes.data() + at, name11.data(), 11) == 0)
                return at;
        }
        ADD_FAILURE() << "no entry " << name11;
        return 0;
    }
    // FAT32 splits the first cluster number: the high 16 bits sit at 20, the low 16 bits at 26.
    std::uint32_t FirstCluster(std::size_t entry) const { return (Le(bytes, entry + 20, 2) << 16) | Le(bytes, entry + 26, 2); }
    void SetFirstCluster(std::size_t entry, std::uint32_t cluster)
    {
        PutLe(bytes, entry + 20, cluster >> 16, 2);
        PutLe(bytes, entry + 26, cluster & 0xFFFF, 2);
    }
    // Each FAT32 entry is 4 bytes, and the upper four bits are masked off because only 28 bits
    // hold the link.
    std::uint32_t FatEntry(std::uint32_t cluster) const { return Le(bytes, FatOffset() + cluster * 4ULL, 4) & 0x0FFFFFFF; }
    void SetFatEntry(std::uint32_t cluster, std::uint32_t value) { PutLe(bytes, FatOffset() + cluster * 4ULL, value, 4); }
    std::vector<std::uint32_t> Chain(std::uint32_t first) const
    {
        std::vector<std::uint32_t> chain { first };
        // Follows links while the entry names a cluster (2 or more) and not an end mark
        // (0x0FFFFFF8 and up); the 100,000 cap ends a chain that loops.
        while (chain.size() < 100000 && FatEntry(chain.back()) >= 2 && FatEntry(chain.back()) < 0x0FFFFFF8)
            chain.push_back(FatEntry(chain.back()));
        return chain;
    }
};

struct Walked {
    std::vector<ClusterRun> runs;
    std::set<std::string> folders;
};

// The image is scanned as a logical FAT32 target whose range ends at its last 512-byte sector.
// LiveFileClusters is then called on the same session, and the folder tree is kept as name@depth
// strings so whole trees compare.
Walked Walk(const std::vector<char>& bytes)
{
    test::TempDir dir;
    const std::string image = dir.Path() + "/image.img";
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Session session;
    session.target.devicePath = image;
    session.target.selectionKind = SelectionKind::Logical;
    session.target.fileSystem = FsKind::Fat32;
    session.target.modeName = "Basic Search";
    session.target.endSector = bytes.size() / 512;
    session.target.rangeEnd = session.target.endSector;
    RecordingPage page;
    RunBasicScan(session, page);
    Walked walked { LiveFileClusters(session, page), {} };
    const TreeModel& tree = session.results.resultTree;
    for (const auto& [item, depth] : tree.PreOrder())
        walked.folders.insert(tree.Text(item) + "@" + std::to_string(depth));
    return walked;
}

bool Holds(const std::vector<ClusterRun>& runs, std::uint64_t cluster)
{
    // Runs are half-open: a run covers first up to, but not including, End().
    return std::any_of(runs.begin(), runs.end(), [&](const ClusterRun& run) { return cluster >= run.first && cluster < run.End(); });
}

}

// The walk vouches for the clusters of live files whose chains match their
// sizes, never for a folder's first cluster, and passes over any file whose
// chain or size is damaged. The Basic scan finds the same folders whatever
// the walk decides.
TEST(FatLiveClusters, CoverSoundLiveFilesOnlyAndNeverAFolderStart)
{
    const Fat32Image original { ReadImage(test::FixtureImage("fat32")) };
    const std::size_t photo = original.Entry("IMG_0001JPG");
    const std::vector<std::uint32_t> photoChain = original.Chain(original.FirstCluster(photo));
    const std::uint32_t dcim = original.FirstCluster(original.Entry("DCIM       "));
    // More than two clusters, so index 1 exists and cutting the chain there drops at least one
    // cluster the size still needs.
    ASSERT_GT(photoChain.size(), 2u);
    // Bytes per sector at offset 11 times sectors per cluster at offset 13.
    const std::uint32_t clusterBytes = Le(original.bytes, 11, 2) * Le(original.bytes, 13, 1);

    const Walked clean = Walk(original.bytes);
    for (std::uint32_t cluster : photoChain)
        EXPECT_TRUE(Holds(clean.runs, cluster)) << cluster;
    EXPECT_FALSE(Holds(clean.runs, dcim));
    // Each run must start past the previous run's end, not at it, so neighbouring runs have been
    // merged into one.
    for (std::size_t i = 1; i < clean.runs.size(); ++i)
        EXPECT_GT(clean.runs[i].first, clean.runs[i - 1].End()) << "runs are sorted, disjoint and not adjacent";

    struct Case {
        const char* what;
        std::function<void(Fat32Image&)> patch;
        bool photoCovered;
    } cases[] = {
        { "a live file claims the first cluster of a folder",
            [&](Fat32Image& image) {
                const std::size_t autorun = image.Entry("AUTORUN INF");
                image.SetFirstCluster(autorun, dcim);
            },
            true },
        { "the size asks for one cluster more than the chain holds",
            [&](Fat32Image& image) { PutLe(image.bytes, photo + 28, static_cast<std::uint32_t>(photoChain.size() * clusterBytes + 1), 4); },
            false },
        { "the chain loops back to its start",
            [&](Fat32Image& image) { image.SetFatEntry(photoChain.back(), photoChain.front()); }, false },
        { "the chain runs into a free entry",
            [&](Fat32Image& image) { image.SetFatEntry(photoChain[1], 0); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case keeps one patch from leaking into the next.
        Fat32Image image = original;
        c.patch(image);
        const Walked walked = Walk(image.bytes);
        EXPECT_FALSE(Holds(walked.runs, dcim));
        // Only the damaged-chain cases drop the photo; pointing AUTORUN.INF at DCIM's cluster
        // leaves the photo covered while DCIM's start still stays out.
        EXPECT_EQ(Holds(walked.runs, photoChain[0]), c.photoCovered);
        // An unchanged folder tree shows the scan's folders do not depend on what the walk
        // accepts.
        EXPECT_EQ(walked.folders, clean.folders);
    }
}
