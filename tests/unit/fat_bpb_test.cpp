// The FAT boot-sector decoder on boot sectors made by mkfs.fat (512-, 2,048-
// and 4,096-byte sectors, FAT12 to FAT32) and on the damage that matters;
// the directory-start test; the MBR and EBR-chain decoder.

#include "formats/fat/fat_bpb.h"
#include "formats/fat/fat_dir_start.h"
#include "formats/mbr_gpt/mbr_table.h"
#include "io/byte_reader.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

using namespace stelvoran;

namespace {

// Checks the FAT boot-sector decoder against boot sectors read from mkfs.fat fixtures, comparing
// each layout figure and checking that the scans' 512-byte-unit positions land on the same
// sectors. It then damages one field at a time and checks that decoding fails and blames that
// field's offset. It also tests the directory-start check on a hand-built sector of "." and ".."
// entries, and the MBR and EBR-chain decoders against an in-memory disk that logs every sector
// read. BootOf fills a SectorBuffer from the first bytes of a fixture image.
SectorBuffer BootOf(const std::string& fixture)
{
    SectorBuffer boot {};
    std::ifstream in(test::FixtureImage(fixture), std::ios::binary);
    in.read(reinterpret_cast<char*>(boot.data()), boot.size());
    return boot;
}

// Expected figures per fixture, counted in the volume's own sectors rather than 512-byte units;
// rootCluster is 0 and rootDirSectors is nonzero only where the root directory is a fixed region
// rather than a cluster chain.
struct RealVolume {
    const char* fixture;
    FsKind type;
    std::uint32_t bytesPerSector;
    std::uint32_t sectorsPerCluster;
    std::uint64_t firstFat;
    std::uint64_t sectorsPerFat;
    std::uint64_t rootDirSectors;
    std::uint64_t dataStart;
    std::uint64_t totalSectors;
    std::uint64_t clusterCount;
    std::uint32_t rootCluster;
};

}

TEST(FatBpb, DecodesRealBootSectors)
{
    // The figures mkfs.fat chose for each fixture, in the volume's own sectors.
    const RealVolume cases[] = {
        { "fat12", FsKind::Fat12, 512, 4, 1, 6, 32, 45, 8192, 2036, 0 },
        { "fat16", FsKind::Fat16, 512, 4, 4, 64, 32, 164, 65536, 16343, 0 },
        { "fat32", FsKind::Fat32, 512, 1, 32, 1009, 0, 2050, 131072, 129022, 2 },
        { "fat_sector2k", FsKind::Fat32, 2048, 1, 32, 132, 0, 296, 67584, 67288, 2 },
        // 4,096-byte sectors: the root directory's 512 entries fill 4 sectors.
        { "fat_sector4k", FsKind::Fat16, 4096, 1, 1, 2, 4, 9, 4096, 4087, 0 },
    };
    for (const RealVolume& c : cases) {
        SCOPED_TRACE(c.fixture);
        const SectorBuffer boot = BootOf(c.fixture);
        const FatBpbDecode decode = DecodeFatBpb(boot);
        // An ASSERT inside the loop ends the whole test on the first fixture that fails to decode,
        // printing the decoder's error text.
        ASSERT_TRUE(decode) << decode.error.Text();
        const FatLayout& layout = *decode.layout;
        EXPECT_EQ(layout.type, c.type);
        EXPECT_EQ(layout.bytesPerSector, c.bytesPerSector);
        EXPECT_EQ(layout.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(layout.fatCount, 2u);
        EXPECT_EQ(layout.firstFat, c.firstFat);
        EXPECT_EQ(layout.sectorsPerFat, c.sectorsPerFat);
        // The root directory follows both FATs, and the data area follows the root directory: for
        // fat16, 4 + 2 * 64 = 132, and 132 + 32 = 164 = dataStart; for FAT32 the root takes no
        // sectors, so 32 + 2 * 1009 = 2050 is both.
        EXPECT_EQ(layout.rootDirStart, c.firstFat + 2 * c.sectorsPerFat);
        EXPECT_EQ(layout.rootDirSectors, c.rootDirSectors);
        EXPECT_EQ(layout.dataStart, c.dataStart);
        EXPECT_EQ(layout.totalSectors, c.totalSectors);
        EXPECT_EQ(layout.clusterCount, c.clusterCount);
        EXPECT_EQ(layout.rootCluster, c.rootCluster);
        EXPECT_EQ(decode.bpb.media, 0xF8);
        EXPECT_TRUE(decode.bpb.HasSignature());

        // The scans' 512-byte-sector positions land on the same sectors.
        const bool fat32 = c.type == FsKind::Fat32;
        // The extended fields sit at different offsets in FAT32 and FAT12/16 boot sectors, so the
        // reader is picked by type; FAT12 goes through the FAT16 reader.
        const FatBootFields fields = fat32 ? ReadFat32BootFields(boot) : ReadFat16BootFields(boot);
        // 100 stands for the partition's first sector in 512-byte units; every position the scans
        // use is offset by it.
        const auto params = FatLayoutFromFields(100, fields, fat32);
        ASSERT_TRUE(params);
        // Converts the volume's own sectors into 512-byte units, so the 2,048- and 4,096-byte
        // fixtures must land on the same places as their layout says.
        const std::uint64_t units = layout.UnitsPerSector();
        EXPECT_EQ(params->firstFat, 100 + layout.firstFat * units);
        EXPECT_EQ(params->secondFat, 100 + (layout.firstFat + layout.sectorsPerFat) * units);
        // Cluster 2 is the first data cluster, so it must start exactly at dataStart.
        EXPECT_EQ(params->ClusterSector(2), 100 + layout.dataStart * units);
    }
    // The FAT32 fields only FAT32 boot sectors carry.
    const FatBpb fat32 = DecodeFatBpb(BootOf("fat32")).bpb;
    EXPECT_EQ(fat32.fsInfoSector, 1u);
    EXPECT_EQ(fat32.backupBootSector, 6u);
}

TEST(FatBpb, RefusesDamageNamingTheField)
{
    // Each case overwrites width bytes at offset with value; errorOffset is the field the decoder
    // must blame, which need not be the one written.
    struct Damage {
        const char* what;
        const char* fixture;
        std::size_t offset;
        std::uint32_t value;
        int width; // bytes written
        std::size_t errorOffset;
    };
    // The blamed field can differ from the damaged one: a zero 16-bit FAT size at 22 sends the
    // decoder to the 32-bit size at 36, a small 16-bit total at 19 makes the root entry count at
    // 17 overrun the volume, and a 4,096-byte volume read as 512-byte sectors fails on its FAT
    // size at 22.
    const Damage cases[] = {
        { "no signature", "fat16", 510, 0, 2, 510 },
        { "zero sector size", "fat16", 11, 0, 2, 11 },
        { "sector size not a power of two", "fat16", 11, 3072, 2, 11 },
        { "sector size above 4096", "fat16", 11, 8192, 2, 11 },
        { "zero cluster size", "fat16", 13, 0, 1, 13 },
        { "cluster size not a power of two", "fat32", 13, 3, 1, 13 },
        { "no reserved sectors", "fat16", 14, 0, 2, 14 },
        { "no FAT", "fat16", 16, 0, 1, 16 },
        { "FAT16 without a FAT size", "fat16", 22, 0, 2, 36 },
        { "FAT32 without a FAT size", "fat32", 36, 0, 4, 36 },
        { "no volume size", "fat16", 32, 0, 4, 32 },
        { "FAT past the volume", "fat16", 22, 40000, 2, 22 },
        { "FAT32 FAT past the volume", "fat32", 36, 70000, 4, 36 },
        { "root directory past the volume", "fat12", 19, 40, 2, 17 },
        { "FAT too short for its clusters", "fat16", 22, 10, 2, 22 },
        { "FAT32 root cluster 0", "fat32", 44, 0, 4, 44 },
        { "FAT32 root cluster past the last", "fat32", 44, 129024, 4, 44 },
        { "4096-byte sectors read as 512", "fat_sector4k", 11, 512, 2, 22 },
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        SectorBuffer boot = BootOf(c.fixture);
        // The untouched fixture must decode first, so any failure afterwards comes from the one
        // field written.
        ASSERT_TRUE(DecodeFatBpb(boot));
        if (c.width == 1)
            boot[c.offset] = static_cast<std::uint8_t>(c.value);
        else if (c.width == 2)
            WriteU16(boot, c.offset, static_cast<std::uint16_t>(c.value));
        else
            WriteU32(boot, c.offset, c.value);
        const FatBpbDecode decode = DecodeFatBpb(boot);
        EXPECT_FALSE(decode);
        EXPECT_EQ(decode.error.offset, c.errorOffset) << decode.error.Text();
        // Besides the offset, the error must say what value was expected there.
        EXPECT_FALSE(decode.error.expected.empty());
    }

    // A sector cut short is refused at its start; a zero sector at the signature.
    const SectorBuffer boot = BootOf("fat16");
    // A 100-byte span is shorter than a sector and is refused at offset 0; an all-zero sector
    // fails on the signature first, and the full error text is checked.
    EXPECT_EQ(DecodeFatBpb(Bytes(boot.data(), 100)).error.offset, 0u);
    EXPECT_EQ(DecodeFatBpb(SectorBuffer {}).error.Text(), "offset 510: expected the signature 0x55 0xAA, found 0");
}

TEST(FatDirStart, DotEntriesAndTheirCluster)
{
    std::vector<std::uint8_t> sector(512, 0);
    // Writes an 11-byte short name at the given entry offset, padding with spaces past the text.
    auto name = [&](std::size_t at, const char* text) {
        for (std::size_t i = 0; i < 11; ++i)
            sector[at + i] = i < std::char_traits<char>::length(text) ? static_cast<std::uint8_t>(text[i]) : ' ';
    };
    name(0, ".");
    name(32, "..");
    // With the high word the FAT32 cluster is 0x51234; a non-FAT32 check ignores the high word and
    // expects 0x1234, which is why the FAT32 check against 0x1234 fails.
    WriteU16(sector, 26, 0x1234); // low word of the "." entry's cluster
    WriteU16(sector, 20, 0x0005); // high word, FAT32 only
    EXPECT_TRUE(IsDirectoryStart(sector));
    EXPECT_TRUE(IsDirectoryStart(sector, DotClusterCheck { 0x51234, true }));
    EXPECT_TRUE(IsDirectoryStart(sector, DotClusterCheck { 0x1234, false }));
    EXPECT_FALSE(IsDirectoryStart(sector, DotClusterCheck { 0x1234, true }));
    EXPECT_FALSE(IsDirectoryStart(sector, DotClusterCheck { 0x1235, false }));
    // A file named ".." first, or a "." entry without its "..", opens no folder.
    name(0, "..");
    EXPECT_FALSE(IsDirectoryStart(sector));
    name(0, ".");
    name(32, ".X");
    EXPECT_FALSE(IsDirectoryStart(sector));
    // 34 bytes cut the ".." entry at 32 short, so no directory start is found.
    EXPECT_FALSE(IsDirectoryStart(Bytes(sector.data(), 34)));
}

namespace {

// A disk of EBR sectors held in a map; any other sector reads as zeros.
struct EbrDisk {
    // Sectors the tests wrote; reads logs every requested sector in order, so tests can check
    // where a chain walk stopped.
    std::map<std::uint64_t, SectorBuffer> sectors;
    std::vector<std::uint64_t> reads;

    void Entry(std::uint64_t sector, int slot, std::uint8_t type, std::uint32_t start, std::uint32_t size)
    {
        SectorBuffer& s = sectors[sector];
        // Writes the type, start and size of partition-table slot `slot` in the given sector,
        // creating that sector in the map on first use.
        const std::size_t at = kMbrFirstEntry + kMbrEntrySize * static_cast<std::size_t>(slot);
        s[at + 4] = type;
        WriteU32(s, at + 8, start);
        WriteU32(s, at + 12, size);
    }
    ReadSectorFn Reader()
    {
        return [this](std::uint64_t sector, std::span<std::uint8_t> buffer) {
            reads.push_back(sector);
            if (auto it = sectors.find(sector); it != sectors.end())
                std::copy(it->second.begin(), it->second.end(), buffer.begin());
        };
    }
};

}

TEST(MbrTable, DecodesEntriesAndSignature)
{
    EbrDisk disk;
    disk.Entry(0, 0, 0x0C, 2048, 100000);
    disk.Entry(0, 3, 0x0F, 200000, 50000);
    // Only the first signature byte is set, so only the low half of the signature check passes.
    disk.sectors[0][510] = 0x55;
    const MbrTable table = DecodeMbr(disk.sectors[0]);
    EXPECT_TRUE(table.SignatureLow());
    EXPECT_FALSE(table.SignatureHigh());
    EXPECT_EQ(table.entries[0].type, 0x0C);
    EXPECT_EQ(table.entries[0].start, 2048u);
    EXPECT_EQ(table.entries[0].size, 100000u);
    EXPECT_EQ(table.entries[1].type, 0);
    EXPECT_TRUE(IsExtendedType(table.entries[3].type));
    EXPECT_EQ(table.entries[3].start, 200000u);
}

TEST(MbrTable, EbrChainIsFollowedAndBounded)
{
    // Two logical partitions, the second EBR's link and partition in slots
    // 3 and 2; a partition past the disk is left out.
    EbrDisk disk;
    // Links are relative to the extended partition's start and partitions to their own EBR: 1000 +
    // 63 = 1063, the link 600 leads to 1600, 1600 + 63 = 1663, and the link 1400 leads to 2400,
    // whose partition at 2400 + 90000 lies past the 10,000-sector disk.
    disk.Entry(1000, 0, 0x06, 63, 500);
    disk.Entry(1000, 1, 0x05, 600, 700);
    disk.Entry(1600, 2, 0x0B, 63, 600);
    disk.Entry(1600, 3, 0x0F, 1400, 10);
    disk.Entry(2400, 0, 0x07, 90000, 10);
    auto logical = DecodeEbrChain(disk.Reader(), 1000, 10000);
    ASSERT_EQ(logical.size(), 2u);
    EXPECT_EQ(logical[0].start, 1063u);
    EXPECT_EQ(logical[0].entry.type, 0x06);
    EXPECT_EQ(logical[1].ebrSector, 1600u);
    EXPECT_EQ(logical[1].start, 1663u);
    EXPECT_EQ(disk.reads, (std::vector<std::uint64_t> { 1000, 1600, 2400 }));

    // A chain that links back to itself ends at the repeat.
    EbrDisk loop;
    loop.Entry(50, 0, 0x06, 1, 10);
    // A link of 0 points back at the extended start 50 itself, so the walk stops after one read.
    loop.Entry(50, 1, 0x05, 0, 0);
    EXPECT_EQ(DecodeEbrChain(loop.Reader(), 50, 1000).size(), 1u);
    EXPECT_EQ(loop.reads.size(), 1u);

    // A chain of ever new EBRs ends after kMaxEbrChain reads; an EBR past the disk is not read.
    EbrDisk longChain;
    for (std::uint32_t i = 0; i < 2 * kMaxEbrChain; ++i)
        longChain.Entry(i, 0, 0x05, i + 1, 1);
    EXPECT_TRUE(DecodeEbrChain(longChain.Reader(), 0, 1u << 20).empty());
    EXPECT_EQ(longChain.reads.size(), static_cast<std::size_t>(kMaxEbrChain));
    EbrDisk past;
    // The link leads to 10 + 5000, past the 1,000-sector disk, so only the first EBR is read.
    past.Entry(10, 0, 0x05, 5000, 1);
    DecodeEbrChain(past.Reader(), 10, 1000);
    EXPECT_EQ(past.reads, (std::vector<std::uint64_t> { 10 }));
}
