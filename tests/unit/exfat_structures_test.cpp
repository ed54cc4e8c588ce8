// The exFAT and FAT12 decoders: boot sectors and their boot-region checksum
// (the backup region takes over when the main one is damaged), entry sets
// with their checksums in use and deleted, and 12-bit FAT entries that
// straddle bytes and sectors.

#include "formats/fat/fat_bpb.h"
#include "recovery/fat/boot_sector.h"
#include "formats/exfat/exfat_boot.h"
#include "formats/exfat/exfat_deep_sweep.h"
#include "formats/exfat/exfat_entry_set.h"
#include "formats/exfat/exfat_volume.h"
#include "recovery/exfat/exfat_volume_reading.h"
#include "formats/fat/fat12_table.h"
#include "app/session.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace stelvoran;

namespace {

std::vector<std::uint8_t> ReadHead(const std::string& path, std::size_t bytes)
{
    std::vector<std::uint8_t> data(bytes);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes));
    return data;
}

// A copy of the head of an image (boot regions and FAT) in a temporary file.
std::string WriteImage(const test::TempDir& dir, const std::vector<std::uint8_t>& bytes)
{
    std::string path = dir.Path() + "/copy.img";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void Target(Session& session, const std::string& image, const std::string& fileSystem)
{
    session.target.devicePath = image;
    session.target.fileSystem = FsKindOrUnknown(fileSystem);
    session.target.startSector = 0;
    session.target.endSector = std::filesystem::file_size(image) / 512;
    session.target.rangeEnd = session.target.endSector;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST(ExfatBoot, DecodesTheRealBootRegionAndChecksIt)
{
    auto head = ReadHead(test::FixtureImage("exfat"), 24 * 512);
    auto fields = DecodeExfatBootSector(head);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->bytesPerSectorShift, 9);
    EXPECT_EQ(fields->UnitsPerCluster(), 64u); // 32 KiB clusters
    EXPECT_EQ(fields->numberOfFats, 1);
    EXPECT_GE(fields->rootCluster, 2u);
    EXPECT_TRUE(ExfatBootRegionValid(head, 9));
    EXPECT_EQ(ExfatBootChecksum(head, 9), U32At(head, 11 * 512));

    // The volume flags and percent in use change while mounted: not counted.
    auto flagged = head;
    flagged[106] ^= 0x02;
    flagged[112] = 77;
    EXPECT_TRUE(ExfatBootRegionValid(flagged, 9));
    auto damaged = head;
    damaged[3 * 512 + 7] ^= 0x40;
    EXPECT_FALSE(ExfatBootRegionValid(damaged, 9));
}

TEST(ExfatBoot, RefusesFieldsThatCannotDescribeAVolume)
{
    const auto head = ReadHead(test::FixtureImage("exfat"), 512);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const Case cases[] = {
        { "name", [](auto& s) { s[3] = 'N'; } },
        { "signature", [](auto& s) { s[511] = 0; } },
        { "zero area", [](auto& s) { s[20] = 1; } },
        { "sector shift 13", [](auto& s) { s[108] = 13; } },
        { "cluster over 32 MiB", [](auto& s) { s[109] = 17; } },
        { "three FATs", [](auto& s) { s[110] = 3; } },
        { "no clusters", [](auto& s) { std::memset(&s[92], 0, 4); } },
        { "root cluster 1", [](auto& s) { s[96] = 1; std::memset(&s[97], 0, 3); } },
        { "root past the heap", [](auto& s) { std::memset(&s[96], 0xFF, 4); } },
        { "heap inside the FAT", [](auto& s) { std::memcpy(&s[88], &s[80], 4); } },
        { "FAT in the boot regions", [](auto& s) { s[80] = 12; std::memset(&s[81], 0, 3); } },
        { "heap past the volume", [](auto& s) { std::memset(&s[72], 0, 8); s[72] = 100; } },
    };
    for (const Case& c : cases) {
        auto sector = head;
        c.change(sector);
        EXPECT_FALSE(DecodeExfatBootSector(sector)) << c.what;
    }
}

TEST(ExfatBoot, TheBackupRegionStandsInForADamagedMainRegion)
{
    const std::string image = test::FixtureImage("exfat");
    auto head = ReadHead(image, 4 * 1024 * 1024);
    Session good;
    Target(good, image, "exFAT");
    ASSERT_TRUE(DecodeExfatVolume(good));
    const VolumeParams expected = good.decodedParams;
    EXPECT_EQ(FsKindText(expected.fileSystem), "exFAT");
    EXPECT_EQ(expected.sectorsPerCluster, 64u);

    test::TempDir dir;
    // The main root cluster is wrong and its checksum no longer holds: the
    // backup's figures are used.
    auto damaged = head;
    damaged[96] ^= 0x07;
    Session fromBackup;
    Target(fromBackup, WriteImage(dir, damaged), "exFAT");
    ASSERT_TRUE(DecodeExfatVolume(fromBackup));
    EXPECT_EQ(fromBackup.decodedParams, expected);

    // Neither copy is an exFAT boot sector: nothing is decoded.
    auto blank = head;
    std::memset(blank.data(), 0, 24 * 512);
    Session none;
    Target(none, WriteImage(dir, blank), "exFAT");
    EXPECT_FALSE(DecodeExfatVolume(none));
}

// One entry set in the layout the format gives: File, Stream Extension,
// then the name in entries of 15 characters.
std::vector<std::uint8_t> MakeSet(const std::u16string& name, std::uint32_t firstCluster, std::uint64_t length,
    std::uint8_t streamFlags)
{
    const std::size_t nameEntries = (name.size() + 14) / 15;
    std::vector<std::uint8_t> set((2 + nameEntries) * 32, 0);
    set[0] = 0x85;
    set[1] = static_cast<std::uint8_t>(1 + nameEntries);
    set[4] = 0x20;
    set[32] = 0xC0;
    set[33] = streamFlags;
    set[35] = static_cast<std::uint8_t>(name.size());
    std::memcpy(&set[32 + 8], &length, 8);
    std::memcpy(&set[32 + 20], &firstCluster, 4);
    std::memcpy(&set[32 + 24], &length, 8);
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::size_t at = (2 + i / 15) * 32 + 2 + (i % 15) * 2;
        set[at] = static_cast<std::uint8_t>(name[i] & 0xFF);
        set[at + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    for (std::size_t e = 2; e < 2 + nameEntries; ++e)
        set[e * 32] = 0xC1;
    std::uint16_t checksum = ExfatSetChecksum(set);
    std::memcpy(&set[2], &checksum, 2);
    return set;
}

TEST(ExfatEntrySets, DecodesLiveDeletedAndDamagedSets)
{
    const std::u16string longName = u"a name longer than fifteen characters \u00dc.txt";
    auto live = MakeSet(longName, 7, 100000, kExfatNoFatChain);
    auto deleted = MakeSet(u"gone.bin", 40, 5, 0);
    for (std::size_t e = 0; e < deleted.size(); e += 32)
        deleted[e] &= 0x7F;
    auto damaged = MakeSet(u"bent.txt", 9, 12, 0);
    damaged[32 + 24] ^= 1; // the size changed after the checksum
    std::vector<std::uint8_t> directory;
    for (const auto* part : { &live, &deleted, &damaged })
        directory.insert(directory.end(), part->begin(), part->end());
    // A stray stream entry, then the end of the directory, then a set that
    // must not be read.
    directory.insert(directory.end(), 32, 0);
    directory[directory.size() - 32] = 0xC0;
    directory.insert(directory.end(), 32, 0);
    auto after = MakeSet(u"after.end", 3, 1, 0);
    directory.insert(directory.end(), after.begin(), after.end());

    auto sets = DecodeExfatDirectory(directory, true);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].name, "a name longer than fifteen characters \u00dc.txt");
    EXPECT_TRUE(sets[0].checksumOk);
    EXPECT_TRUE(sets[0].NoFatChain());
    EXPECT_EQ(sets[0].firstCluster, 7u);
    EXPECT_EQ(sets[0].dataLength, 100000u);
    EXPECT_FALSE(sets[0].deleted);
    EXPECT_EQ(sets[1].name, "gone.bin");
    EXPECT_TRUE(sets[1].deleted);
    EXPECT_TRUE(sets[1].checksumOk); // counted with the in-use bits restored
    EXPECT_EQ(sets[2].name, "bent.txt");
    EXPECT_FALSE(sets[2].checksumOk);
    EXPECT_EQ(DecodeExfatDirectory(directory, false).size(), 2u);

    // A deleted set whose name entry was taken by a live set is no set.
    auto mixed = deleted;
    mixed[64] = 0xC1;
    EXPECT_FALSE(DecodeExfatEntrySet(mixed, 0));
    // A secondary count past the bytes, or outside 2..18, is refused.
    auto cut = live;
    cut.resize(cut.size() - 32);
    EXPECT_FALSE(DecodeExfatEntrySet(cut, 0));
    auto many = live;
    many[1] = 19;
    EXPECT_FALSE(DecodeExfatEntrySet(many, 0));
}

TEST(Fat12, EntriesStraddleBytesAndSectors)
{
    // Entries 2..5 = 3, 0xFFF, 0x123, 0xABC, and entry 341 (bytes 511 and
    // 512: across a sector boundary) = 0x456.
    std::vector<std::uint8_t> table(1024, 0);
    auto put = [&](std::uint32_t cluster, std::uint32_t value) {
        std::size_t at = cluster + cluster / 2;
        if (cluster & 1) {
            table[at] = static_cast<std::uint8_t>((table[at] & 0x0F) | ((value << 4) & 0xF0));
            table[at + 1] = static_cast<std::uint8_t>(value >> 4);
        } else {
            table[at] = static_cast<std::uint8_t>(value & 0xFF);
            table[at + 1] = static_cast<std::uint8_t>((table[at + 1] & 0xF0) | (value >> 8));
        }
    };
    put(2, 3);
    put(3, 0xFFF);
    put(4, 0x123);
    put(5, 0xABC);
    put(341, 0x456);
    EXPECT_EQ(Fat12Entry(table, 2), 3u);
    EXPECT_EQ(Fat12Entry(table, 3), 0xFFFu);
    EXPECT_EQ(Fat12Entry(table, 4), 0x123u);
    EXPECT_EQ(Fat12Entry(table, 5), 0xABCu);
    EXPECT_EQ(Fat12Entry(table, 341), 0x456u);
    EXPECT_FALSE(Fat12Entry(table, 683)); // bytes 1024, 1025: past the table
    EXPECT_EQ(FollowFat12Chain(table, 2, 100), (std::vector<std::uint32_t> { 2, 3 }));

    // A loop ends before the repeat; the length bound holds.
    put(10, 11);
    put(11, 12);
    put(12, 10);
    EXPECT_EQ(FollowFat12Chain(table, 10, 100), (std::vector<std::uint32_t> { 10, 11, 12 }));
    EXPECT_EQ(FollowFat12Chain(table, 10, 2), (std::vector<std::uint32_t> { 10, 11 }));
}

TEST(Fat12, BootSectorOfARealVolume)
{
    const std::string image = test::FixtureImage("fat12");
    auto head = ReadHead(image, 512);
    SectorBuffer boot {};
    std::copy_n(head.begin(), 512, boot.begin());
    auto clusters = FatClusterCount(boot);
    ASSERT_TRUE(clusters);
    EXPECT_LT(*clusters, kFat12ClusterLimit);

    Session session;
    Target(session, image, "FAT12");
    ASSERT_TRUE(DecodeBootSector(session));
    EXPECT_EQ(session.decodedParams.sectorsPerCluster, 4u);
    EXPECT_GT(session.decodedParams.rootSectors, 0u);
    // A FAT16 volume has too many clusters to be read as FAT12.
    Session fat16;
    Target(fat16, test::FixtureImage("fat16"), "FAT12");
    EXPECT_FALSE(DecodeBootSector(fat16));
    SectorBuffer zeroFats = boot;
    zeroFats[16] = 0;
    EXPECT_FALSE(FatClusterCount(zeroFats));
}

}

// Two volumes whose boot regions are gone, with their own cluster sizes:
// each is inferred from the sectors its folders' first clusters open, and a
// stray sector that opens like a directory joins neither.
TEST(ExfatDeepSweep, InfersEveryVolumeFromItsFolders)
{
    struct Lost {
        std::uint32_t q;
        std::uint64_t cluster0;
        std::vector<std::uint32_t> folders;
    };
    const Lost first { 64, 4000, { 5, 6, 9, 14, 30 } };
    const Lost second { 8, 200000, { 4, 7, 8, 11, 40, 41 } };
    ExfatSweepFindings findings;
    for (const Lost& lost : { first, second }) {
        for (std::uint32_t cluster : lost.folders) {
            findings.dirSectors.push_back(lost.cluster0 + cluster * lost.q);
            // Each folder's set stands in the cluster before its own.
            findings.named.push_back({ lost.cluster0 + (cluster - 1) * lost.q + 1, cluster });
        }
        findings.dirSectors.push_back(lost.cluster0 + 3 * lost.q); // the root
        findings.rootSectors.push_back(lost.cluster0 + 3 * lost.q);
    }
    findings.dirSectors.push_back(4000 + 17 * 64 + 5); // not at a cluster's start
    std::sort(findings.dirSectors.begin(), findings.dirSectors.end());
    std::sort(findings.rootSectors.begin(), findings.rootSectors.end());

    auto volumes = AssignExfatVolumes(findings, 400000);
    ASSERT_EQ(volumes.size(), 2u);
    // The volume most folders agree on comes first.
    for (std::size_t v = 0; v < 2; ++v) {
        const Lost& lost = v == 0 ? second : first;
        EXPECT_FALSE(volumes[v].fromBoot);
        EXPECT_EQ(volumes[v].params.sectorsPerCluster, lost.q);
        EXPECT_EQ(volumes[v].params.cluster0Start, lost.cluster0);
        EXPECT_EQ(volumes[v].params.rootStart, 3u);
        std::vector<std::uint32_t> expected = lost.folders;
        expected.push_back(3);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(volumes[v].dirClusters, expected);
    }
    // A single folder is no evidence of a geometry.
    EXPECT_FALSE(InferExfatGeometry({ 4000 + 5 * 64 }, { 5 }));
}

