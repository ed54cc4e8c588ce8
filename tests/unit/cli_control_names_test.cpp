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

// One name patched on a copy of a fixture image. NTFS names come from the
// file-name attribute (whose codes below 32 the scan turns into spaces, so
// DEL and C1 controls are what reach a listing); exFAT names come from the
// name entries (the entry set's checksum then fails, which the listing notes).
struct PatchedName {
    const char* fixture;
    const char* path;      // in the manifest
    char16_t unit;         // replaces the name's first character
    const char* listed;    // the name as --list prints it
    const char* saved;     // the saved path, lower case
};

const PatchedName kPatched[] = {
    { "exfat", "readme.txt", u'\x1B', "\\033eadme.txt", "_eadme.txt" },
    { "exfat", "Music/song one.mp3", u'\x07', "\\007ong one.mp3", "music/_ong one.mp3" },
    { "ntfs", "Documents/Offer 513.bin", u'\x9B', "\\302\\233ffer 513.bin", "documents/_ffer 513.bin" },
    { "ntfs", "Documents/Notes 512.txt", u'\x7F', "\\177otes 512.txt", "documents/_otes 512.txt" },
};

TEST(CliControlNames, ListedEscapedAndSavedReplaced)
{
    for (const char* fixture : { "exfat", "ntfs" }) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        std::string bytes;
        {
            std::ifstream in(FixtureImage(fixture), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::map<std::string, std::string> manifest;
        for (const ManifestEntry& entry : LoadManifest(fixture))
            manifest[entry.path] = entry.sha256;
        for (const PatchedName& patch : kPatched) {
            if (patch.fixture == std::string(fixture)) {
                const std::string path = patch.path;
                ASSERT_GT(PatchFirstUnit(bytes, path.substr(path.rfind('/') + 1), patch.unit), 0) << path;
            }
        }
        const std::string image = dir.Path() + "/names.img";
        std::ofstream(image, std::ios::binary) << bytes;

        CommandResult list = Basic(image, "--list --save-all " + ShellQuote(dir.Path() + "/out"));
        ASSERT_EQ(list.exitCode, 0) << list.err;
        for (unsigned char c : list.out) {
            if (c < 0x20 && c != '\n')
                ADD_FAILURE() << "a raw control character reached the terminal: " << int(c);
        }
        EXPECT_EQ(list.out.find('\x7F'), std::string::npos);
        EXPECT_EQ(list.out.find("\xC2\x9B"), std::string::npos);

        const auto saved = SavedFiles(dir.Path() + "/out");
        for (const PatchedName& patch : kPatched) {
            if (patch.fixture != std::string(fixture))
                continue;
            EXPECT_NE(list.out.find(patch.listed), std::string::npos) << patch.listed << "\n" << list.out;
            ASSERT_TRUE(saved.count(patch.saved)) << patch.saved;
            EXPECT_EQ(saved.at(patch.saved), manifest.at(patch.path)) << patch.saved;
        }
        for (const auto& [path, hash] : saved) {
            for (unsigned char c : path)
                EXPECT_FALSE(c < 0x20 || c == 0x7F) << path;
            EXPECT_EQ(path.find("\xC2\x9B"), std::string::npos) << path;
        }
    }
}

}
}
