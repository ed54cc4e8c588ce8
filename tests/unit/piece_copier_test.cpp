// Copying in large pieces: runs that meet are joined, every extent is read in
// chunks, and a sector that cannot be read costs only its own piece.

#include "app/session.h"
#include "platform/recording_page.h"
#include "recovery/saving/save_files.h"
#include "support/faulty_medium.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace stelvoran {
namespace {

TEST(PieceCopier, RunsOverSeveralChunksWithABadSector)
{
    test::TempDir dir;
    const std::string image = dir.Path() + "/runs.img";
    constexpr std::size_t kClusterBytes = 4096;
    constexpr std::uint64_t kClusters = 3072; // 12 MiB
    // Every sector holds its own number in every byte pair, so a misplaced
    // sector shows.
    std::string bytes(kClusters * kClusterBytes, '\0');
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const std::size_t sector = at / 512;
        bytes[at] = static_cast<char>(sector & 0xFF);
        bytes[at + 1] = static_cast<char>((sector >> 8) & 0xFF);
    }
    std::ofstream(image, std::ios::binary) << bytes;

    Session session;
    session.target.devicePath = image;
    session.scanParams.fileSystem = FsKind::Ntfs;
    session.scanParams.sectorsPerCluster = 8;
    session.scanParams.cluster0Start = 0;
    // Cluster 1300 lies in the second 4 MiB chunk of the joined first extent.
    const std::uint64_t badSector = 1300 * 8 + 3;
    auto faults = std::make_shared<test::FaultyMedium>();
    faults->FailSectors(badSector);
    session.reader.SetReadFaults(faults);
    RecordingPage page;
    SaveContext context { session, page };

    // Two runs that meet (one extent of 6.25 MiB), one that goes back, a
    // hole, and a last run the file ends inside.
    const std::vector<NtfsRun> runs { { 100, 1000, false }, { 1100, 600, false }, { 50, 10, false }, { 0, 5, true },
        { 2000, 300, false } };
    std::string expected;
    for (const NtfsRun& run : runs) {
        if (run.sparse)
            expected.append(run.length * kClusterBytes, '\0');
        else
            expected.append(bytes, run.startCluster * kClusterBytes, run.length * kClusterBytes);
    }
    const std::uint64_t size = expected.size() - 1000;
    expected.resize(size);
    // Only the bad sector is zeros; its piece (8 sectors) counts as unreadable.
    const std::size_t badOffset = (1300 - 100) * kClusterBytes + 3 * 512;
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(badOffset), 512, '\0');

    const std::string target = dir.Path() + "/file.bin";
    ASSERT_EQ(WriteNtfsRuns(context, target, size, runs), SaveStatus::Saved);
    std::ifstream in(target, std::ios::binary);
    const std::string saved { std::istreambuf_iterator<char>(in), {} };
    ASSERT_EQ(saved.size(), expected.size());
    const auto differ = std::mismatch(saved.begin(), saved.end(), expected.begin());
    EXPECT_EQ(differ.first, saved.end()) << "first difference at byte " << (differ.first - saved.begin());
    EXPECT_EQ(context.totals.unreadablePieces, 1u);
    EXPECT_EQ(context.totals.bytesWritten, size);
}

}
}
