// Which 32-byte slots of a FAT directory are entries: leftovers of deleted
// long names and stray bytes are not listed or saved, files that carry
// label bits are, and dates that name no day show empty. Checked on a
// mkfs.fat/mtools image patched where real cards were found damaged.

#include "recovery/fat/fat_entry_check.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <filesystem>
#include <map>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Builds a 32-byte short directory entry from 11 name bytes copied as given (the caller must
// supply at least 11) and the attribute byte at 11. The first cluster is split into its high half
// at 20–21 and its low half at 26–27, and the size goes at 28–31, all little-endian; every other
// byte stays zero.
std::array<std::uint8_t, 32> Entry(const char* name11, std::uint8_t attributes, std::uint32_t cluster,
    std::uint32_t size)
{
    std::array<std::uint8_t, 32> entry {};
    for (std::size_t i = 0; i < 11; ++i)
        entry[i] = static_cast<std::uint8_t>(name11[i]);
    entry[11] = attributes;
    // For cluster 1001 (0x3E9), bytes 20 and 21 get 0, byte 26 gets 0xE9 and byte 27 gets 0x03.
    entry[20] = static_cast<std::uint8_t>(cluster >> 16);
    entry[21] = static_cast<std::uint8_t>(cluster >> 24);
    entry[26] = static_cast<std::uint8_t>(cluster);
    entry[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i)
        entry[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return entry;
}

TEST(FatEntryCheck, AcceptsEntriesAndRefusesLeftovers)
{
    // FAT32, 8 sectors per cluster, data area from sector 1000 to 9000:
    // 1,000 clusters (2 to 1001), 4,096,000 bytes.
    VolumeParams params;
    params.fileSystem = FsKind::Fat32;
    params.sectorsPerCluster = 8;
    params.sectorsPerFat = 100;
    // Cluster 2 starts two clusters (16 sectors) after cluster0Start, so 984 puts it at sector
    // 1000; the 8,000 sectors up to 9000 make 1,000 clusters of 8 × 512 = 4,096 bytes.
    params.cluster0Start = 1000 - 16;
    // The second argument is the device's end sector. The call with 900 ends before cluster 2's
    // sector 1000. With 0 the test expects the FAT's 100 sectors of 128 four-byte entries, 12,800
    // entries in all, to put the last cluster at 12,799.
    const FatVolumeLimits limits = FatLimitsFor(params, 9000);
    EXPECT_EQ(limits.lastCluster, 1001u);
    EXPECT_EQ(limits.dataBytes, 4096000u);

    struct Case {
        const char* what;
        std::array<std::uint8_t, 32> entry;
        bool plausible;
    };
    // A deleted entry at the upper edge: first byte 0xE5, the last cluster 1001 and a size equal
    // to the whole data area, which must still pass.
    auto deleted = Entry("xOTO    JPG", 0x20, 1001, 4096000);
    deleted[0] = 0xE5;
    auto padded = Entry("AB      TXT", 0x20, 5, 10);
    padded[2] = 0x00; // NUL padding after the name
    // Shaped like a deleted long-name slot read as a short entry: 0xE5 first, attribute 0x00, a
    // NUL inside the name where UTF-16 units would put one, and an all-ones size.
    auto longSlot = Entry("xa b c d e ", 0x00, 0, 0xFFFFFFFF);
    longSlot[0] = 0xE5;
    longSlot[2] = 0x00; // UTF-16 units: a NUL between characters
    const Case cases[] = {
        { "plain file", Entry("PHOTO   JPG", 0x20, 2, 100), true },
        { "folder", Entry("DCIM       ", 0x10, 3, 0), true },
        { "empty file without a cluster", Entry("EMPTY   TXT", 0x00, 0, 0), true },
        { "deleted, last cluster, whole data area", deleted, true },
        { "NUL padding", padded, true },
        { "label bits with others", Entry("KEEP    TXT", 0x28, 4, 10), true },
        { "deleted long-name slot without attribute", longSlot, false },
        { "size beyond the data area", Entry("BIG     BIN", 0x20, 2, 4096001), false },
        { "cluster 1", Entry("ONE     BIN", 0x20, 1, 10), false },
        { "cluster past the last", Entry("FAR     BIN", 0x20, 1002, 10), false },
        { "unknown attribute bits", Entry("ODD     BIN", 0x60, 2, 10), false },
        { "label and folder", Entry("BOTH       ", 0x18, 2, 0), false },
        { "forbidden name byte", Entry("A*B     TXT", 0x20, 2, 10), false },
        { "control byte in the name", Entry("A\x01" "B     TXT", 0x20, 2, 10), false },
        { "leading space", Entry(" AB     TXT", 0x20, 2, 10), false },
    };
    // Every case uses the same limits and the same second argument, so only the entry bytes decide
    // the result.
    for (const Case& c : cases)
        EXPECT_EQ(IsPlausibleShortEntry(c.entry, true, limits), c.plausible) << c.what;

    // Parameters without a data area accept no cluster and no size.
    EXPECT_FALSE(IsPlausibleShortEntry(Entry("PHOTO   JPG", 0x20, 2, 1), true, FatLimitsFor(params, 900)));
    // A device of unknown length: the FAT's 100 sectors of 128 entries bound the clusters.
    EXPECT_EQ(FatLimitsFor(params, 0).lastCluster, 12799u);
}

// Lowercases ASCII bytes so paths from the listing, the saved tree and the manifest compare
// regardless of case; each byte is cast to unsigned char because std::tolower on a negative char
// is undefined.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

CommandResult Basic(const std::string& image, const std::string& arguments)
{
    // Runs the CLI quietly with JSON output on the image mounted as drive D: in Basic mode; both
    // paths are shell-quoted so spaces survive the command line.
    return RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " basic --drive D: " + arguments);
}

TEST(FatEntryCheck, ListingShowsRealFilesOnly)
{
    const std::string image = FixtureImage("fat_entries");
    const std::uint64_t imageBytes = fs::file_size(image);
    CommandResult result = Basic(image, "--list");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out);
    // Keys are lowercased folder/name paths; a file in the root folder, whose path is empty, is
    // keyed by its name alone.
    std::map<std::string, nlohmann::json> files;
    for (const auto& folder : document.at("folders")) {
        std::string path = folder.at("path").get<std::string>();
        for (const auto& file : folder.at("files")) {
            std::string name = file.at("name").get<std::string>();
            files[Lower(path.empty() ? name : path + "/" + name)] = file;
            // The middle long-name slot (attribute 0x00) is not a ~15 MB file.
            EXPECT_LE(file.at("size").get<std::uint64_t>(), imageBytes) << name;
        }
    }
    // Every manifest file must appear with its recorded size.
    for (const auto& entry : LoadManifest("fat_entries")) {
        ASSERT_TRUE(files.count(Lower(entry.path))) << entry.path << " (label bits must not hide a file)";
        EXPECT_EQ(files[Lower(entry.path)].at("size").get<std::uint64_t>(), entry.size) << entry.path;
    }
    EXPECT_EQ(files["baddate.txt"].at("date").get<std::string>(), "");
    // keep.txt is the control: its sound date shows as an 11-character text, so an empty date on
    // baddate.txt is not a blanket failure.
    EXPECT_EQ(files["keep.txt"].at("date").get<std::string>().size(), 11u);
    // The label itself stays out.
    EXPECT_FALSE(files.count("entries"));
}

TEST(FatEntryCheck, SaveAllRestoresTheFilesAndNothingOversized)
{
    const std::string image = FixtureImage("fat_entries");
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    // Any exit code up to 3 passes, so only the saved bytes checked below decide the outcome.
    EXPECT_LE(result.exitCode, 3) << result.err;
    std::map<std::string, std::string> saved;
    for (const auto& file : fs::recursive_directory_iterator(dir.Path())) {
        if (!file.is_regular_file())
            continue;
        // No saved file may be larger than the whole image, since no real file on it can be.
        EXPECT_LE(file.file_size(), fs::file_size(image)) << file.path();
        saved[Lower(fs::relative(file.path(), dir.Path()).string())] = Sha256OfFile(file.path().string());
    }
    for (const auto& entry : LoadManifest("fat_entries"))
        EXPECT_EQ(saved[Lower(entry.path)], entry.sha256) << entry.path;
    // Hashing the image before and after shows the save only read from it.
    EXPECT_EQ(Sha256OfFile(image), before);
}

}
}
