// Whole-disk images of disks with 4,096-byte sectors ("4Kn"), whose MBR or
// GPT counts in those sectors (tests/fixtures/make_disk_4kn.sh): the tables
// are found where such a disk keeps them, the partitions are listed in
// 512-byte units, and a Basic search of each partition saves every file with
// the original's bytes. Below them, the sector size is told from a disk's
// tables alone.

#include "formats/mbr_gpt/disk_sector_size.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace stelvoran {
namespace {

using namespace test;

class Disk4kn : public ::testing::TestWithParam<const char*> {};

// mmls -b 4096 gives p1 at LBA 256 for 67,584 sectors and p2 at 67,840 for
// 4,096: ×8 in 512-byte units.
TEST_P(Disk4kn, DisksListsThePartitionsIn512ByteUnits)
{
    const std::string image = FixtureImage(GetParam());
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " disks");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    // The drives the probe lists (start and end past the volume) and the
    // disk's partition rows.
    for (const char* text : { "\"start\": 2048", "\"end\": 542720", "\"start\": 542720", "\"end\": 575488",
             "\"label\": \"Partition - 1 ( FAT32 )\"", "\"label\": \"Partition - 2 ( NTFS )\"",
             "(264.00 MB - FAT4KN - FAT32)", "(16.00 MB - NTFS4KN - NTFS)" })
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
}

TEST_P(Disk4kn, BasicSavesEveryFileOfEachPartition)
{
    const std::string name = GetParam();
    const std::string image = FixtureImage(name);
    const std::string before = Sha256OfFile(image);
    for (int partition : { 1, 2 }) {
        TempDir dir;
        CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
            + " basic --disk 0 --partition " + std::to_string(partition) + " --save-all " + ShellQuote(dir.Path()));
        ASSERT_EQ(result.exitCode, 0) << partition << ": " << result.err;
        auto saved = SavedFiles(dir.Path());
        const auto manifest = LoadManifest(name + ".p" + std::to_string(partition));
        ASSERT_FALSE(manifest.empty());
        for (const auto& entry : manifest) {
            if (entry.kind == "file") {
                EXPECT_EQ(saved[Lower(entry.path)], entry.sha256) << "p" << partition << ": " << entry.path;
            }
        }
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, Disk4kn, ::testing::Values("disk4k_mbr", "disk4k_gpt"));

// A disk of `sectorBytes`-byte sectors in memory: an MBR whose first entry
// starts at LBA 256, optionally a boot sector where each given sector size
// would put it, optionally a GPT header at LBA 1.
std::vector<std::uint8_t> SmallDisk(std::uint32_t gptSectorBytes, const std::vector<std::uint32_t>& bootAt)
{
    std::vector<std::uint8_t> disk(256 * 4096 + 4096, 0);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    disk[446 + 4] = gptSectorBytes != 0 ? 0xEE : 0x07;
    disk[446 + 8] = gptSectorBytes != 0 ? 1 : 0;
    disk[446 + 9] = gptSectorBytes != 0 ? 0 : 1; // start 256
    disk[446 + 12] = 0x10;
    for (std::uint32_t size : bootAt) {
        // An NTFS boot sector's fields, enough for it to decode.
        std::uint8_t* boot = disk.data() + 256 * size;
        std::memcpy(boot + 3, "NTFS    ", 8);
        boot[11] = 0x00;
        boot[12] = 0x02;
        boot[13] = 8;
        boot[21] = 0xF8;
        boot[40] = 0x00;
        boot[41] = 0x00;
        boot[42] = 0x01; // 65,536 sectors
        boot[48] = 4;
        boot[56] = 2;
        boot[64] = 0xF6;
        boot[68] = 1;
        boot[510] = 0x55;
        boot[511] = 0xAA;
    }
    if (gptSectorBytes != 0) {
        std::memcpy(disk.data() + gptSectorBytes, "EFI PART", 8);
        disk[gptSectorBytes + 24] = 1; // its own LBA
    }
    return disk;
}

TEST(DiskSectorSize, FromTheTablesAlone)
{
    struct Case {
        const char* what;
        std::uint32_t gpt;
        std::vector<std::uint32_t> bootAt;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { "GPT header at byte 512", 512, {}, 512 },
        { "GPT header at byte 4096", 4096, {}, 4096 },
        { "GPT header at byte 2048", 2048, {}, 2048 },
        { "MBR, boot sector at LBA 256 of 512 bytes", 0, { 512 }, 512 },
        { "MBR, boot sector at LBA 256 of 4096 bytes", 0, { 4096 }, 4096 },
        { "MBR, a boot sector at both: 512 wins", 0, { 512, 4096 }, 512 },
        { "MBR, no boot sector at either: 512", 0, {}, 512 },
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> disk = SmallDisk(c.gpt, c.bootAt);
        auto read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
            if (offset > disk.size() || disk.size() - offset < buffer.size())
                return false;
            std::copy_n(disk.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
            return true;
        };
        EXPECT_EQ(DetectDiskSectorBytes(read), c.expected) << c.what;
    }
    // Nothing readable: 512.
    EXPECT_EQ(DetectDiskSectorBytes([](std::uint64_t, std::span<std::uint8_t>) { return false; }), 512u);
}

}
}
