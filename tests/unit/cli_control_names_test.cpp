// Names that hold control characters (ESC, BEL, a C1 CSI) on a real NTFS
// image patched in a few bytes: `--list` prints them escaped, so they cannot
// drive the terminal, and the saved files get "_" in their place and keep
// their bytes.

#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Replaces the first UTF-16 unit of every copy of `name` in the image with `unit`.
int PatchFirstUnit(std::string& image, const std::string& name, char16_t unit)
{
    const std::string wide = Utf16(name);
    int patched = 0;
    for (std::size_t at = image.find(wide); at != std::string::npos; at = image.find(wide, at + 1)) {
        image[at] = static_cast<char>(unit & 0xFF);
        image[at + 1] = static_cast<char>(unit >> 8);
        ++patched;
    }
    return patched;
}

TEST(CliControlNames, ListedEscapedAndSavedReplaced)
{
    TempDir dir;
    std::string bytes;
    {
        std::ifstream in(FixtureImage("ntfs"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(PatchFirstUnit(bytes, "Notes 512.txt", u'\x1B'), 0);
    ASSERT_GT(PatchFirstUnit(bytes, "Offer 513.bin", u'\x9B'), 0);
    ASSERT_GT(PatchFirstUnit(bytes, "Entwurf alt.txt", u'\x07'), 0);
    const std::string image = dir.Path() + "/names.img";
    std::ofstream(image, std::ios::binary) << bytes;

    CommandResult list = Basic(image, "--list");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (char raw : { '\x1B', '\x07' })
        EXPECT_EQ(list.out.find(raw), std::string::npos) << "a raw control character reached the terminal";
    EXPECT_EQ(list.out.find("\xC2\x9B"), std::string::npos);
    EXPECT_NE(list.out.find("\\033otes 512.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\\302\\233ffer 513.bin"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\\007ntwurf alt.txt"), std::string::npos) << list.out;

    // JSON keeps the name itself, escaped as JSON escapes it.
    CommandResult json = RunCommand(ShellQuote(CliPath()) + " -q --json --image " + ShellQuote(image) + " basic --drive D: --list");
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.find('\x1B'), std::string::npos);
    EXPECT_NE(nlohmann::json::parse(json.out).dump().find("\\u001botes 512.txt"), std::string::npos);

    CommandResult save = Basic(image, "--save-all " + ShellQuote(dir.Path() + "/out"));
    ASSERT_EQ(save.exitCode, 0) << save.err;
    const auto saved = SavedFiles(dir.Path() + "/out");
    std::map<std::string, std::string> manifest;
    for (const ManifestEntry& entry : LoadManifest("ntfs"))
        manifest[entry.path] = entry.sha256;
    const std::pair<const char*, const char*> renamed[] = { { "documents/_otes 512.txt", "Documents/Notes 512.txt" },
        { "documents/_ffer 513.bin", "Documents/Offer 513.bin" } };
    for (const auto& [savedAs, original] : renamed) {
        ASSERT_TRUE(saved.count(savedAs)) << savedAs;
        EXPECT_EQ(saved.at(savedAs), manifest.at(original)) << savedAs;
    }
    for (const auto& [path, hash] : saved) {
        for (unsigned char c : path)
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << path;
        EXPECT_EQ(path.find("\xC2\x9B"), std::string::npos) << path;
    }
}

}
}
