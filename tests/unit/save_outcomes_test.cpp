// What a save reports and how the command line ends, on a real FAT16 image
// made by mkfs.fat and mtools: a file whose entry records size 0 is saved
// empty and named in the summary, and a save that could not write every
// selected file finishes with status 3 and says how many (a carve that could
// not write a file as well).

#include "io/byte_reader.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

// A 16 MiB FAT16 volume holding A.TXT (3,000 bytes, its entry patched to
// record size 0) and B.TXT (5,000 bytes). Returns B.TXT's hash.
std::string MakeImage(const TempDir& dir, const std::string& image)
{
    const std::string a = dir.Path() + "/A.TXT";
    const std::string b = dir.Path() + "/B.TXT";
    std::ofstream(a, std::ios::binary) << std::string(3000, 'a');
    std::string bBytes;
    for (int i = 0; i < 5000; ++i)
        bBytes += static_cast<char>('0' + i % 10);
    std::ofstream(b, std::ios::binary) << bBytes;
    CommandResult made = RunCommand("truncate -s 16M " + ShellQuote(image) + " && mkfs.fat --invariant -F 16 -i 1234ABCD "
        + ShellQuote(image) + " >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + ShellQuote(image) + " " + ShellQuote(a)
        + " " + ShellQuote(b) + " ::");
    EXPECT_EQ(made.exitCode, 0) << made.err;

    // Patch A.TXT's size field (bytes 28..31 of its root entry) to 0.
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<std::uint8_t> boot(512);
    file.read(reinterpret_cast<char*>(boot.data()), 512);
    const std::uint64_t reserved = *ReadU16(boot, 14);
    const std::uint64_t fats = boot[16];
    const std::uint64_t perFat = *ReadU16(boot, 22);
    const std::uint64_t rootEntries = *ReadU16(boot, 17);
    const std::uint64_t root = (reserved + fats * perFat) * 512;
    std::vector<std::uint8_t> entries(rootEntries * 32);
    file.seekg(static_cast<std::streamoff>(root));
    file.read(reinterpret_cast<char*>(entries.data()), static_cast<std::streamsize>(entries.size()));
    bool patched = false;
    for (std::size_t e = 0; e + 32 <= entries.size() && !patched; e += 32) {
        if (std::string(reinterpret_cast<const char*>(&entries[e]), 11) != "A       TXT")
            continue;
        EXPECT_EQ(*ReadU32(entries, e + 28), 3000u);
        EXPECT_NE(*ReadU16(entries, e + 26), 0u); // it keeps its first cluster
        file.seekp(static_cast<std::streamoff>(root + e + 28));
        file.write("\0\0\0\0", 4);
        patched = true;
    }
    EXPECT_TRUE(patched);
    return Sha256OfBytes(bBytes.data(), bBytes.size());
}

CommandResult SaveAll(const std::string& image, const std::string& dest, const std::string& extra = {})
{
    return RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " basic --drive D: --save-all "
        + ShellQuote(dest) + extra);
}

TEST(SaveOutcomes, RecordedSizeZeroIsSavedEmptyAndNamed)
{
    TempDir dir;
    const std::string image = dir.Path() + "/card.img";
    const std::string bHash = MakeImage(dir, image);
    const std::string dest = dir.Path() + "/out";
    CommandResult result = SaveAll(image, dest);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    ASSERT_TRUE(fs::exists(dest + "/A.TXT")) << result.out;
    // Empty, not 4,096 bytes of whatever follows its first cluster.
    EXPECT_EQ(fs::file_size(dest + "/A.TXT"), 0u);
    EXPECT_EQ(Sha256OfFile(dest + "/B.TXT"), bHash);
    EXPECT_NE(result.out.find("Saved 2 files"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(dest + "/A.TXT: recorded size 0"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("1 files have a recorded size of 0"), std::string::npos) << result.out;
}

TEST(SaveOutcomes, ASaveThatCouldNotWriteEverythingFinishesWithFailures)
{
    TempDir dir;
    const std::string image = dir.Path() + "/card.img";
    MakeImage(dir, image);
    struct Case {
        const char* what;
        std::vector<std::string> blocked; // folders planted where files are to be written
        const char* summary;
        const char* count;
    };
    const Case cases[] = {
        { "some", { "B.TXT" }, "Saved 1 files", "1 of 2 files could not be written" },
        { "none", { "A.TXT", "B.TXT" }, "Saved 0 files", "2 of 2 files could not be written" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = dir.Path() + "/" + c.what;
        for (const auto& name : c.blocked)
            fs::create_directories(dest + "/" + name);
        CommandResult result = SaveAll(image, dest, " --on-exists overwrite");
        EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.count), std::string::npos) << result.err;
    }
}

TEST(SaveOutcomes, ACarveThatCouldNotWriteAFileFinishesWithFailures)
{
    // A folder planted where the second carved PNG is to be written.
    TempDir dir;
    const std::string folder = dir.Path() + "/Stelvoran/Signature Search/General/PNG";
    fs::create_directories(folder + "/PNG00002.PNG");
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(FixtureImage("carving"))
        + " carve --disk 0 --start 0 --types PNG --dest " + ShellQuote(dir.Path()));
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_NE(result.err.find("1 carved file was not written completely"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(folder + "/PNG00001.PNG"));
}

}
}
