// Work set by a disk's size or a header's figures stays bounded: the GPT
// entry array is taken where and as long as the header says, within what
// the disk and the scheme allow, and the lost-partition probe reads every
// likely place of a card but a bounded number on a large disk.

#include "formats/mbr_gpt/gpt_entries.h"
#include "recovery/partitions/partition_search.h"
#include "recovery/partitions/probe_plan.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace stelvoran::test {
namespace {

constexpr std::uint64_t kGiBSectors = std::uint64_t { 1 } << 21;
constexpr std::uint64_t kTiBSectors = std::uint64_t { 1 } << 31;

// A GPT disk made by sfdisk with a 256-entry table whose only partition is
// entry 200, holding a FAT16 volume made by mkfs.fat.
std::string MakeGptImage(const TempDir& dir, const std::string& extraHeader = {})
{
    const std::string image = dir.Path() + "/gpt.img";
    const std::string command = "cd " + ShellQuote(dir.Path()) + " && truncate -s 64M gpt.img"
        + " && printf 'label: gpt\\ntable-length: 256\\n" + extraHeader
        + "gpt.img200 : start=4096, size=40960, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk -q gpt.img"
        + " && PATH=$PATH:/sbin:/usr/sbin mkfs.fat -F 16 --offset 4096 gpt.img 20480 >/dev/null";
    CommandResult made = RunCommand(command);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return image;
}

std::array<std::uint8_t, 512> HeaderOf(const std::string& image)
{
    std::array<std::uint8_t, 512> header {};
    std::ifstream in(image, std::ios::binary);
    in.seekg(512);
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    return header;
}

void Put(std::array<std::uint8_t, 512>& bytes, std::size_t offset, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// An entry past the first 128 is listed from the table, not found by the
// probe, and a header that claims 8 million entries changes nothing.
TEST(BoundedDiskWalk, GptEntriesAreReadAsFarAsTheHeaderSaysWithinBounds)
{
    for (std::uint32_t claimed : { 0u, 8u * 1024 * 1024 }) {
        SCOPED_TRACE(claimed);
        TempDir dir;
        std::string image = MakeGptImage(dir);
        if (claimed != 0) {
            // The count patched and the header's CRC made right again, so a
            // reader that trusts a checked header would read all it claims.
            auto header = HeaderOf(image);
            Put(header, 80, claimed, 4);
            const std::uint64_t headerSize = header[12] | (header[13] << 8);
            Put(header, 16, 0, 4);
            Put(header, 16, Crc32(header.data(), headerSize), 4);
            std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(512);
            file.write(reinterpret_cast<const char*>(header.data()), header.size());
        }
        CommandResult disks = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " disks");
        ASSERT_EQ(disks.exitCode, 0) << disks.err;
        auto tree = nlohmann::json::parse(disks.out);
        const auto& partitions = tree["physical"][0]["partitions"];
        ASSERT_EQ(partitions.size(), 1u) << disks.out;
        EXPECT_EQ(partitions[0]["start"], 4096u);
        EXPECT_EQ(partitions[0]["fileSystem"], "FAT16");
        EXPECT_FALSE(partitions[0]["found"].get<bool>()) << "listed by the probe, not from the table";
        const auto& logical = tree["logical"];
        ASSERT_EQ(logical.size(), 1u) << disks.out;
        EXPECT_EQ(logical[0]["start"], 4096u) << disks.out;
    }
}

TEST(BoundedDiskWalk, GptHeaderFiguresAreBoundedByTheDiskAndTheLayout)
{
    TempDir dir;
    const auto real = HeaderOf(MakeGptImage(dir));
    constexpr std::uint64_t kDisk = 131072; // 64 MiB
    struct Case {
        const char* what;
        std::size_t field; // offset in the header, 0 for none
        std::uint64_t value;
        int width;
        std::uint64_t disk;
        std::optional<std::uint64_t> count; // nothing: no usable header
    };
    const Case cases[] = {
        { "as sfdisk wrote it", 0, 0, 0, kDisk, 256 },
        { "8 million entries, cut before the first usable sector", 80, 8u << 20, 4, kDisk, (2048 - 2) * 512 / 128 },
        { "first usable past the disk, cut at the disk", 40, std::uint64_t { 1 } << 40, 8, kDisk, 256 },
        { "a huge count and first usable: the disk bounds it", 80, 0xFFFFFFFF, 4, 0, (2048 - 2) * 4 },
        { "entry size 0", 84, 0, 4, kDisk, std::nullopt },
        { "entry size not a multiple of 128", 84, 200, 4, kDisk, std::nullopt },
        { "entry size too large", 84, 8192, 4, kDisk, std::nullopt },
        { "array over the header", 72, 1, 8, kDisk, std::nullopt },
        { "array past the disk", 72, kDisk + 10, 8, kDisk, std::nullopt },
        { "array after the first usable sector", 72, 4000, 8, kDisk, std::nullopt },
        { "not a header", 0x00, 0, 1, kDisk, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto header = real;
        if (c.width != 0)
            Put(header, c.field, c.value, c.width);
        auto array = DecodeGptHeader(header, c.disk);
        ASSERT_EQ(array.has_value(), c.count.has_value());
        if (!array)
            continue;
        EXPECT_EQ(array->firstSector, 2u);
        EXPECT_EQ(array->count, *c.count);
    }
    // Without a disk size, a header with both figures at their maximum is
    // held by the named limit.
    auto header = real;
    Put(header, 80, 0xFFFFFFFF, 4);
    Put(header, 40, ~std::uint64_t { 0 }, 8);
    auto array = DecodeGptHeader(header, 0);
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->count, kMaxGptEntries);
}

std::set<std::uint64_t> Sectors(const std::vector<ProbePoint>& plan)
{
    std::set<std::uint64_t> sectors;
    for (const ProbePoint& point : plan)
        sectors.insert(point.sector);
    return sectors;
}

ProbeLayout Layout(std::uint64_t diskSectors)
{
    ProbeLayout layout;
    layout.cylinderSectors = 255 * 63;
    layout.sectorsPerTrack = 63;
    layout.cylinders = diskSectors / layout.cylinderSectors;
    layout.diskSectors = diskSectors;
    return layout;
}

// A card is probed at every place as before; a 2 TiB disk within the bound,
// all of its first GiB included; a known partition's inside is skipped and
// the place right after it read.
TEST(BoundedDiskWalk, ProbePlanReadsEveryPlaceOfACardAndABoundedNumberOfADisk)
{
    const ProbeLayout card = Layout(8 * kGiBSectors);
    std::vector<ProbePoint> cardPlan = PlanProbe(card);
    std::set<std::uint64_t> cardSectors = Sectors(cardPlan);
    for (std::uint64_t b = 2048; b < card.diskSectors; b += 2048)
        ASSERT_TRUE(cardSectors.count(b)) << b;
    for (std::uint64_t c = 0; c < card.cylinders; ++c)
        ASSERT_TRUE(cardSectors.count(c * card.cylinderSectors + 63)) << c;

    ProbeLayout disk = Layout(2 * kTiBSectors);
    std::vector<ProbePoint> plan = PlanProbe(disk);
    EXPECT_LE(ProbeReadCount(plan), kMaxProbeReads);
    EXPECT_GT(ProbeReadCount(plan), kMaxProbeReads / 4);
    std::set<std::uint64_t> sectors = Sectors(plan);
    for (std::uint64_t b = 2048; b < kGiBSectors; b += 2048)
        ASSERT_TRUE(sectors.count(b)) << b;
    EXPECT_TRUE(sectors.count(kTiBSectors));
    EXPECT_TRUE(std::is_sorted(plan.begin(), plan.end(),
        [](const ProbePoint& a, const ProbePoint& b) { return a.sector < b.sector; }));

    disk.known = { { 2048, kTiBSectors + 12345 } };
    plan = PlanProbe(disk);
    EXPECT_LE(ProbeReadCount(plan), kMaxProbeReads);
    sectors = Sectors(plan);
    EXPECT_TRUE(sectors.count(kTiBSectors + 12345)) << "right after the known partition";
    EXPECT_TRUE(sectors.count((kTiBSectors + 12345 + 2047) / 2048 * 2048));
    for (std::uint64_t sector : sectors)
        EXPECT_FALSE(sector >= kGiBSectors && sector > 2048 && sector < kTiBSectors + 12345) << sector;
}

// On a 2 TiB sparse image holding one real FAT16 volume (mkfs.fat) at 1 TiB,
// `disks` finds it, within the bounded probe.
TEST(BoundedDiskWalk, DisksFindsAVolumeOnATwoTebibyteImage)
{
    TempDir dir;
    const std::string volume = dir.Path() + "/vol.img";
    const std::string image = dir.Path() + "/big.img";
    ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(volume) + " && PATH=$PATH:/sbin:/usr/sbin mkfs.fat -F 16 "
                  + ShellQuote(volume) + " >/dev/null && truncate -s 2T " + ShellQuote(image) + " && dd if="
                  + ShellQuote(volume) + " of=" + ShellQuote(image) + " bs=1M seek=1048576 conv=notrunc,sparse status=none")
                  .exitCode,
        0);
    CommandResult disks = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " disks");
    ASSERT_EQ(disks.exitCode, 0) << disks.err;
    auto tree = nlohmann::json::parse(disks.out);
    const auto& partitions = tree["physical"][0]["partitions"];
    ASSERT_EQ(partitions.size(), 1u) << disks.out;
    EXPECT_EQ(partitions[0]["start"], kTiBSectors);
    EXPECT_EQ(partitions[0]["fileSystem"], "FAT16");
}

}
}
