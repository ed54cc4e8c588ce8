// NTFS records that claim more than the device holds: the real ntfs fixture
// (mkntfs and the ntfs-3g mount) with the $MFT's data attribute, or one
// file's, patched to claim 1 TiB. The searches work in proportion to the
// device, and no saved file is larger than the device.

#include "cli_save_support.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace stelvoran::test {
namespace {

constexpr std::uint64_t kTiB = std::uint64_t { 1 } << 40;

std::uint64_t Get(const std::string& bytes, std::size_t offset, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

void Put(std::string& bytes, std::size_t offset, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct NtfsCopy {
    NtfsCopy()
    {
        image = dir.Path() + "/ntfs.img";
        std::filesystem::copy_file(FixtureImage("ntfs"), image);
        std::ifstream in(image, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        clusterBytes = Get(bytes, 11, 2) * Get(bytes, 13, 1);
        mftOffset = Get(bytes, 48, 8) * clusterBytes;
    }

    // The offset of the unnamed non-resident data attribute of the record
    // at `record`, if it has one.
    std::optional<std::size_t> DataAttribute(std::size_t record) const
    {
        if (bytes.compare(record, 4, "FILE") != 0)
            return std::nullopt;
        std::size_t offset = record + Get(bytes, record + 20, 2);
        while (offset + 16 < record + 1024) {
            const std::uint64_t type = Get(bytes, offset, 4);
            const std::uint64_t length = Get(bytes, offset + 4, 4);
            if (type == 0xFFFFFFFF || length < 16)
                return std::nullopt;
            if (type == 0x80 && bytes[offset + 8] == 1 && bytes[offset + 9] == 0)
                return offset;
            offset += length;
        }
        return std::nullopt;
    }

    // Makes the attribute's first run 2^28 clusters (1 TiB of 4 KiB
    // clusters) from the same start, its only run, and its sizes 1 TiB.
    void ClaimOneTebibyte(std::size_t attribute)
    {
        const std::size_t pairs = attribute + Get(bytes, attribute + 32, 2);
        const std::size_t end = attribute + Get(bytes, attribute + 4, 4);
        const int offsetBytes = static_cast<std::uint8_t>(bytes[pairs]) >> 4;
        const int lengthBytes = static_cast<std::uint8_t>(bytes[pairs]) & 0x0F;
        const std::uint64_t start = Get(bytes, pairs + 1 + lengthBytes, offsetBytes);
        ASSERT_LE(pairs + 1 + 4 + offsetBytes, end);
        bytes[pairs] = static_cast<char>((offsetBytes << 4) | 4);
        Put(bytes, pairs + 1, kTiB / clusterBytes, 4);
        Put(bytes, pairs + 5, start, offsetBytes);
        if (pairs + 5 + offsetBytes < end)
            bytes[pairs + 5 + offsetBytes] = 0;
        for (std::size_t field : { 40, 48, 56 })
            Put(bytes, attribute + field, kTiB, 8);
    }

    void Write() const
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    TempDir dir;
    std::string image;
    std::string bytes;
    std::uint64_t clusterBytes { 0 };
    std::uint64_t mftOffset { 0 };
};

// Every saved file below `root` is no larger than `limit`; their total.
std::uint64_t SavedBytesAtMost(const std::string& root, std::uint64_t limit)
{
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_LE(entry.file_size(), limit) << entry.path();
        total += entry.file_size();
    }
    return total;
}

// $MFT claims 1 TiB: the Basic search reads only the records on the device
// (says so) and still lists every live file; Deep save-all writes no file
// larger than the device, and names the cut $MFT as a guess.
TEST(HostileNtfsSize, MftClaimingATebibyteIsBoundedByTheDevice)
{
    NtfsCopy ntfs;
    auto attribute = ntfs.DataAttribute(ntfs.mftOffset);
    ASSERT_TRUE(attribute.has_value());
    ntfs.ClaimOneTebibyte(*attribute);
    ntfs.Write();
    const std::uint64_t deviceBytes = ntfs.bytes.size();

    std::string basicOut = ntfs.dir.Path() + "/basic";
    CommandResult basic = RunCommand(ShellQuote(CliPath()) + " --image " + ShellQuote(ntfs.image)
        + " basic --drive D: --save-all " + ShellQuote(basicOut) + " 2>&1 >/dev/null | grep -v '^\\['");
    EXPECT_NE(basic.out.find("The MFT claims"), std::string::npos) << basic.out;
    auto saved = SavedFiles(basicOut);
    for (const ManifestEntry& entry : LoadManifest("ntfs")) {
        if (entry.kind == "file" && !entry.deleted) {
            EXPECT_TRUE(saved.count(Lower(entry.path))) << entry.path;
        }
    }
    SavedBytesAtMost(basicOut, deviceBytes);

    std::string deepOut = ntfs.dir.Path() + "/deep";
    CommandResult deep = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(ntfs.image)
        + " deep --disk 0 --fs NTFS --save-all " + ShellQuote(deepOut));
    SavedBytesAtMost(deepOut, deviceBytes);
    nlohmann::json summary = nlohmann::json::parse(deep.out, nullptr, false);
    if (summary.is_object() && summary.contains("save"))
        summary = nlohmann::json(summary["save"]);
    bool mftNamed = false;
    for (const auto& guess : summary.value("guesses", nlohmann::json::array()))
        mftNamed = mftNamed || (guess.value("path", "").ends_with("$MFT") && guess.value("reason", "") == "size-clamped");
    EXPECT_TRUE(mftNamed) << deep.out;
}

// One file's data attribute claims 1 TiB: the listing flags it, the save cuts
// it at the device's length, keeps its real bytes in front and names it.
TEST(HostileNtfsSize, DataAttributeClaimingATebibyteIsCutAndNamed)
{
    NtfsCopy ntfs;
    std::string before = ntfs.dir.Path() + "/before";
    ASSERT_EQ(Basic(ntfs.image, "--save-all " + ShellQuote(before)).exitCode, 0);

    // The first user file (record 24 on) with non-resident data, among the
    // records the $MFT's own data attribute holds.
    auto mftData = ntfs.DataAttribute(ntfs.mftOffset);
    ASSERT_TRUE(mftData.has_value());
    const std::uint64_t records = Get(ntfs.bytes, *mftData + 48, 8) / 1024;
    std::optional<std::size_t> attribute;
    for (std::uint64_t record = 24; record < records && !attribute; ++record)
        attribute = ntfs.DataAttribute(ntfs.mftOffset + record * 1024);
    ASSERT_TRUE(attribute.has_value());
    const std::uint64_t realSize = Get(ntfs.bytes, *attribute + 48, 8);
    ntfs.ClaimOneTebibyte(*attribute);
    ntfs.Write();

    CommandResult listing = Basic(ntfs.image, "--list");
    EXPECT_NE(listing.out.find("(size larger than the device; cut when saved)"), std::string::npos) << listing.out;

    std::string after = ntfs.dir.Path() + "/after";
    CommandResult saved = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(ntfs.image)
        + " basic --drive D: --save-all " + ShellQuote(after));
    nlohmann::json summary = nlohmann::json::parse(saved.out, nullptr, false);
    if (summary.is_object() && summary.contains("save"))
        summary = nlohmann::json(summary["save"]);
    ASSERT_TRUE(summary.is_object()) << saved.out;
    ASSERT_EQ(summary["guesses"].size(), 1u) << saved.out;
    const nlohmann::json& guess = summary["guesses"][0];
    EXPECT_EQ(guess.value("reason", ""), "size-clamped");
    EXPECT_EQ(guess.value("recordedSize", 0ULL), kTiB);
    EXPECT_EQ(guess.value("savedSize", 0ULL), ntfs.bytes.size());
    SavedBytesAtMost(after, ntfs.bytes.size());

    // The file's own bytes lead the cut copy.
    std::string path = guess.value("path", "");
    std::string relative = std::filesystem::relative(path, after).string();
    std::ifstream cut(path, std::ios::binary);
    std::string head(static_cast<std::size_t>(realSize), '\0');
    cut.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(Sha256OfBytes(head.data(), head.size()), Sha256OfFile(before + "/" + relative));
}

}
}
