// Saving FAT files whose chains were damaged: a real mkfs.fat and
// mtools volume with one fragmented file, patched in a few bytes. The chain
// is used as far as it is sound, and every file whose bytes are a guess is
// named in the save summary with its reason.

#include "cli_save_support.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace stelvoran::test {
namespace {

// A 4 MiB FAT16 volume of 512-byte clusters holding A.BIN and C.BIN (10
// clusters each) and T.BIN (40 clusters): T.BIN fills the 10 clusters a
// deleted B.BIN left between A and C, then continues after C, so taking
// its clusters as contiguous gives wrong bytes.
class FragmentedFat {
public:
    FragmentedFat()
    {
        image = dir.Path() + "/fat.img";
        const std::string d = ShellQuote(dir.Path());
        const std::string commands = "cd " + d + " && truncate -s 4M fat.img"
            + " && PATH=$PATH:/sbin:/usr/sbin mkfs.fat -F 16 -s 1 fat.img >/dev/null"
            + " && head -c 5120 /dev/urandom > a.bin && head -c 5120 /dev/urandom > b.bin"
            + " && head -c 5120 /dev/urandom > c.bin && head -c 20480 /dev/urandom > t.bin"
            + " && export MTOOLS_SKIP_CHECK=1 && mcopy -i fat.img a.bin b.bin c.bin ::/"
            + " && mdel -i fat.img ::/B.BIN && mcopy -i fat.img t.bin ::/";
        CommandResult made = RunCommand(commands);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::ifstream in(image, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        reserved = U16(14);
        sectorsPerFat = U16(22);
        rootOffset = (reserved + 2 * sectorsPerFat) * 512ULL;
        for (std::size_t slot = 0; slot < 16; ++slot) {
            if (bytes.compare(rootOffset + slot * 32, 11, "T       BIN") == 0)
                entryOffset = rootOffset + slot * 32;
        }
        EXPECT_NE(entryOffset, 0u);
        for (std::uint16_t cluster = U16(entryOffset + 26); cluster >= 2 && cluster < 0xFFF8; cluster = FatEntry(cluster))
            chain.push_back(cluster);
        EXPECT_EQ(chain.size(), 40u);
        original = Sha256OfFile(dir.Path() + "/t.bin");
    }

    std::uint16_t U16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset])
            | (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
    }
    void PutU16(std::size_t offset, std::uint16_t value)
    {
        bytes[offset] = static_cast<char>(value & 0xFF);
        bytes[offset + 1] = static_cast<char>(value >> 8);
    }
    void PutU32(std::size_t offset, std::uint32_t value)
    {
        PutU16(offset, static_cast<std::uint16_t>(value & 0xFFFF));
        PutU16(offset + 2, static_cast<std::uint16_t>(value >> 16));
    }
    std::uint16_t FatEntry(std::uint16_t cluster) const { return U16(reserved * 512ULL + cluster * 2ULL); }
    // Sets one entry in both FATs, as a tool that damaged the volume would.
    void SetFatEntry(std::uint16_t cluster, std::uint16_t value)
    {
        PutU16(reserved * 512ULL + cluster * 2ULL, value);
        PutU16((reserved + sectorsPerFat) * 512ULL + cluster * 2ULL, value);
    }
    void Write() const
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // T.BIN's bytes as icat reads them.
    std::string IcatHash() const
    {
        CommandResult inode = RunCommand("fls " + ShellQuote(image) + " | awk '/t.bin$/ {print $2}' | tr -d :");
        std::string out = dir.Path() + "/icat.bin";
        RunCommand("icat " + ShellQuote(image) + " " + inode.out.substr(0, inode.out.find('\n')) + " > " + ShellQuote(out));
        return Sha256OfFile(out);
    }

    TempDir dir;
    std::string image;
    std::string bytes;
    std::uint64_t reserved { 0 };
    std::uint64_t sectorsPerFat { 0 };
    std::uint64_t rootOffset { 0 };
    std::uint64_t entryOffset { 0 };
    std::vector<std::uint16_t> chain;
    std::string original;
};

// Saves everything with --json and returns the summary document.
nlohmann::json SaveAll(const FragmentedFat& fat, const std::string& destination)
{
    CommandResult saved = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(fat.image)
        + " basic --drive D: --save-all " + ShellQuote(destination));
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    nlohmann::json document = nlohmann::json::parse(saved.out, nullptr, false);
    return document.is_object() && document.contains("save") ? document["save"] : document;
}

nlohmann::json GuessFor(const nlohmann::json& summary, const std::string& name)
{
    for (const auto& guess : summary.value("guesses", nlohmann::json::array())) {
        if (Lower(guess.value("path", "")).ends_with("/" + name))
            return guess;
    }
    return nullptr;
}

// A chain whose last cluster leads on (back to its first cluster, or to
// another file's cluster) still describes the whole file: it is saved
// exactly, as icat reads it, and is no guess.
TEST(HostileFatSave, ChainThatGoesOnPastTheFileIsUsedUpToItsSize)
{
    struct Case {
        const char* what;
        bool loop; // the last entry points back to the first cluster, else to A.BIN's first
    };
    for (const Case& c : { Case { "loops at its end", true }, Case { "runs past its size", false } }) {
        SCOPED_TRACE(c.what);
        FragmentedFat fat;
        fat.SetFatEntry(fat.chain.back(), c.loop ? fat.chain.front() : std::uint16_t { 2 });
        fat.Write();
        EXPECT_EQ(fat.IcatHash(), fat.original);
        std::string out = fat.dir.Path() + "/out";
        nlohmann::json summary = SaveAll(fat, out);
        auto files = SavedFiles(out);
        ASSERT_TRUE(files.count("t.bin"));
        EXPECT_EQ(files["t.bin"], fat.original);
        EXPECT_TRUE(GuessFor(summary, "t.bin").is_null()) << summary.dump();
    }
}

// A chain that ends (or loops back) before the file's size gives the file's
// beginning: that much is saved, and the file is named as a guess.
TEST(HostileFatSave, ChainCutShortSavesWhatItHoldsAndSaysSo)
{
    struct Case {
        const char* what;
        std::uint16_t (*next)(const std::vector<std::uint16_t>&);
    };
    const Case cases[] = {
        { "end mark at the 20th cluster", [](const std::vector<std::uint16_t>&) { return std::uint16_t { 0xFFFF }; } },
        { "loop back at the 20th cluster", [](const std::vector<std::uint16_t>& chain) { return chain[5]; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FragmentedFat fat;
        fat.SetFatEntry(fat.chain[19], c.next(fat.chain));
        fat.Write();
        std::string out = fat.dir.Path() + "/out";
        nlohmann::json summary = SaveAll(fat, out);
        std::ifstream original(fat.dir.Path() + "/t.bin", std::ios::binary);
        std::string head(20 * 512, '\0');
        original.read(head.data(), static_cast<std::streamsize>(head.size()));
        auto files = SavedFiles(out);
        ASSERT_TRUE(files.count("t.bin"));
        EXPECT_EQ(files["t.bin"], Sha256OfBytes(head.data(), head.size()));
        nlohmann::json guess = GuessFor(summary, "t.bin");
        ASSERT_FALSE(guess.is_null()) << summary.dump();
        EXPECT_EQ(guess.value("reason", ""), "chain-cut-short");
        EXPECT_EQ(guess.value("recordedSize", 0ULL), 20480u);
        EXPECT_EQ(guess.value("savedSize", 0ULL), 10240u);
    }
}

// No FAT describes the file any more (a deleted file's chain is zeroed):
// its clusters are taken as contiguous, and the summary says it is a guess.
TEST(HostileFatSave, ContiguousFallbackIsNamedInTextAndJson)
{
    FragmentedFat fat;
    for (std::uint16_t cluster : fat.chain)
        fat.SetFatEntry(cluster, 0);
    fat.Write();
    std::string out = fat.dir.Path() + "/out";
    nlohmann::json guess = GuessFor(SaveAll(fat, out), "t.bin");
    ASSERT_FALSE(guess.is_null());
    EXPECT_EQ(guess.value("reason", ""), "contiguous");

    CommandResult text = Basic(fat.image, "--save-all " + ShellQuote(fat.dir.Path() + "/text") + " --on-exists overwrite");
    EXPECT_NE(text.out.find("T.BIN: guessed: no cluster chain describes it"), std::string::npos) << text.out;
}

}
}
