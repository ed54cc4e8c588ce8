// Positions computed from on-disk figures are summed in 64 bits and checked:
// FAT positions that do not fit their 32-bit fields and MFT run tables whose
// lengths sum past 2^64 - 1 are refused, never wrapped.

#include "formats/fat/fat_bpb.h"
#include "recovery/fat/boot_sector.h"
#include "formats/ntfs/ntfs_attributes.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "io/byte_reader.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

using namespace stelvoran;

namespace {

constexpr std::uint64_t k2To32 = 1ULL << 32;

struct LayoutCase {
    const char* what;
    std::uint64_t start;
    FatBootFields fields;
    bool fat32;
    bool fits;
    std::uint32_t firstFat;
    std::uint32_t secondFat;
    std::uint32_t rootStart;
    std::uint64_t cluster2Sector; // where cluster 2 begins
};

}

TEST(CheckedPositions, FatLayoutIsRefusedWhenItsFatsPassSector2To32)
{
    // FAT16: 4 sectors per cluster, 4 reserved, 512 root entries (32 sectors), 32 sectors per FAT.
    const FatBootFields fat16 { 4, 4, 512, 32, 0, 65536 };
    // FAT32: 8 sectors per cluster, 32 reserved, 1000 sectors per FAT, root cluster 2.
    const FatBootFields fat32 { 8, 32, 0, 1000, 2, 4000000 };
    // A small FAT16 at sector 0 whose cluster 0 lies below sector 0: 64 sectors per cluster.
    const FatBootFields tiny { 64, 1, 512, 8, 0, 8000 };
    const LayoutCase cases[] = {
        { "FAT16 at 63", 63, fat16, false, true, 67, 99, 131, 163 },
        { "FAT32 at 2048", 2048, fat32, true, true, 2080, 3080, 2, 4080 },
        { "cluster 0 below sector 0", 0, tiny, false, true, 1, 9, 17, 49 },
        { "FAT16 whose root ends at 2^32 - 1", k2To32 - 100, fat16, false, true,
            static_cast<std::uint32_t>(k2To32 - 96), static_cast<std::uint32_t>(k2To32 - 64),
            static_cast<std::uint32_t>(k2To32 - 32), k2To32 },
        { "FAT16 whose root starts past 2^32 - 1", k2To32 - 64, fat16, false, false, 0, 0, 0, 0 },
        { "FAT32 whose second FAT passes 2^32 - 1", k2To32 - 500, fat32, true, false, 0, 0, 0, 0 },
        { "FAT16 past 2 TiB", k2To32 + 63, fat16, false, false, 0, 0, 0, 0 },
        { "FAT32 past 2 TiB", k2To32 + 2048, fat32, true, false, 0, 0, 0, 0 },
        { "start near 2^64", UINT64_MAX - 10, fat32, true, false, 0, 0, 0, 0 },
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<VolumeParams> layout = FatLayoutFromFields(c.start, c.fields, c.fat32);
        ASSERT_EQ(layout.has_value(), c.fits);
        if (!c.fits)
            continue;
        EXPECT_EQ(layout->firstFat, c.firstFat);
        EXPECT_EQ(layout->secondFat, c.secondFat);
        EXPECT_EQ(layout->rootStart, c.rootStart);
        EXPECT_EQ(layout->ClusterSector(2), c.cluster2Sector);
        EXPECT_EQ(layout->sectorsPerCluster, c.fields.sectorsPerCluster);
    }
}

TEST(CheckedPositions, BasicDecodersRefuseAFatVolumePastSector2To32)
{
    // The FAT16 fixture volume copied to sector 2^32 + 63 of a sparse disk:
    // its FATs cannot be kept in 32 bits, so neither the boot-sector decoder
    // nor the inference may describe it (they used to wrap onto sector 67).
    test::TempDir dir;
    const std::string disk = dir.Path() + "/beyond_2tib.img";
    const std::uint64_t start = k2To32 + 63;
    {
        std::ifstream volume(test::FixtureImage("fat16"), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(volume)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        std::ofstream out(disk, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(start * 512));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
        const std::uint64_t endSector = start + bytes.size() / 512;
        for (bool infer : { false, true }) {
            SCOPED_TRACE(infer ? "inference" : "boot sector");
            Session session;
            session.target.devicePath = disk;
            session.target.fileSystem = FsKind::Fat16;
            session.target.startSector = start;
            session.target.endSector = endSector;
            RecordingPage page;
            EXPECT_FALSE(infer ? InferFatParams(session, page) : DecodeBootSector(session));
        }
    }
    // The same volume at sector 63 decodes: the refusal is the position's alone.
    std::ifstream volume(test::FixtureImage("fat16"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(volume)), std::istreambuf_iterator<char>());
    const std::string low = dir.Path() + "/low.img";
    std::ofstream out(low, std::ios::binary);
    out.seekp(63 * 512);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    Session session;
    session.target.devicePath = low;
    session.target.fileSystem = FsKind::Fat16;
    session.target.startSector = 63;
    session.target.endSector = 63 + bytes.size() / 512;
    ASSERT_TRUE(DecodeBootSector(session));
    EXPECT_GT(session.decodedParams.firstFat, 63u);
}

namespace {

// A file record holding one unnamed non-resident data attribute whose mapping
// pairs are `pairs`.
std::vector<std::uint8_t> MftRecordWithRuns(const std::vector<std::uint8_t>& pairs)
{
    std::vector<std::uint8_t> record(1024, 0);
    std::copy_n("FILE", 4, record.begin());
    WriteU16(record, 20, 56);
    WriteU16(record, 22, kRecordInUse);
    const std::size_t at = 56;
    const auto length = static_cast<std::uint32_t>((64 + pairs.size() + 1 + 7) / 8 * 8);
    WriteU32(record, at, kAttrData);
    WriteU32(record, at + 4, length);
    record[at + 8] = 1;       // non-resident
    WriteU64(record, at + 16, 0); // lowest VCN
    WriteU16(record, at + 32, 64); // mapping pairs offset
    std::copy(pairs.begin(), pairs.end(), record.begin() + static_cast<std::ptrdiff_t>(at + 64));
    WriteU32(record, at + length, kAttrEnd);
    return record;
}

// `count` runs of 2^48 - 1 clusters, each at cluster 0 (offset 0 from the last).
std::vector<std::uint8_t> LongRuns(int count)
{
    std::vector<std::uint8_t> pairs;
    for (int i = 0; i < count; ++i) {
        pairs.push_back(0x16);
        for (int b = 0; b < 6; ++b)
            pairs.push_back(0xFF);
        pairs.push_back(0x00);
    }
    return pairs;
}

}

TEST(CheckedPositions, MftRunLengthsAreSummedWithoutWrapping)
{
    // 2 MiB clusters (4096 sectors): one run of 2^48 - 1 clusters is just
    // under 2^60 sectors, so the 17th such run would wrap a 64-bit sum.
    VolumeParams params;
    params.sectorsPerCluster = 4096;
    params.cluster0Start = 0;
    const std::uint64_t runSectors = ((1ULL << 48) - 1) * 4096;
    struct Case {
        int runs;
        std::size_t kept;
        bool error;
    };
    const Case cases[] = { { 2, 2, false }, { 16, 16, false }, { 17, 16, true }, { 20, 16, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runs);
        auto record = MftRecordWithRuns(LongRuns(c.runs));
        MftRunTable runs;
        std::string error;
        std::uint64_t clusters = AppendMftDataRuns(record, 0, params, runs, error);
        ASSERT_EQ(runs.size(), c.kept);
        EXPECT_EQ(clusters, c.kept * ((1ULL << 48) - 1));
        EXPECT_EQ(MftRunSectors(runs), c.kept * runSectors);
        EXPECT_EQ(!error.empty(), c.error) << error;
        // The last sector of the table maps into its last run, not back to the start.
        auto last = MftSectorToDevice(runs, MftRunSectors(runs) - 1);
        ASSERT_TRUE(last);
        EXPECT_EQ(*last, runSectors - 1);
    }
    // A table whose earlier runs already fill the sum takes no more.
    MftRunTable full(16, MftRun { 0, runSectors, false });
    std::string error;
    auto record = MftRecordWithRuns(LongRuns(1));
    EXPECT_EQ(AppendMftDataRuns(record, 0, params, full, error), 0u);
    EXPECT_EQ(full.size(), 16u);
    EXPECT_FALSE(error.empty());
}
