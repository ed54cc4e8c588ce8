// The Deep search's root check: a FAT volume whose sweep found no sector that
// opens a folder is kept when its root names at least two files or folders.
// fat_root_folders.img (tests/fixtures/make_fat_root_names.sh) has a root of
// one long-named file and two long-named folders whose clusters are gone.

#include "app/session.h"
#include "recovery/fat/boot_sector.h"
#include "recovery/fat/fat_deep_scan.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace stelvoran {
namespace {

using namespace test;

using Entry = std::array<std::uint8_t, 32>;

// A short-name entry: an 11-byte name, its attributes, first cluster and size.
Entry Short(const char* name, std::uint8_t attributes, std::uint16_t cluster, std::uint32_t size = 0)
{
    Entry e {};
    std::memcpy(e.data(), name, 11);
    e[11] = attributes;
    e[26] = static_cast<std::uint8_t>(cluster);
    e[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i)
        e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return e;
}

TEST(FatDeepRoot, RootOfLongNamedFoldersMakesAVolume)
{
    const std::string image = FixtureImage("fat_root_folders");
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
        + " deep --disk 0 --fs FAT16 --save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    for (const auto& entry : LoadManifest("fat_root_folders")) {
        if (entry.kind != "file")
            continue;
        EXPECT_EQ(saved[Lower(entry.path)], entry.sha256) << entry.path;
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

// What counts in the root: files and folders that are plausible entries of
// the volume; not the label, "." and "..", nor folders whose first cluster
// lies past the volume's end.
TEST(FatDeepRoot, CountsPlausibleFilesAndFolders)
{
    const Entry label = Short("ROOTDIRS   ", 0x08, 0);
    struct Case {
        const char* what;
        std::vector<Entry> root; // empty: the root as the fixture has it
        bool volume;
    };
    const Case cases[] = {
        { "a long-named file and two long-named folders", {}, true },
        { "two folders", { label, Short("PHOTOS     ", 0x10, 3), Short("TAXES      ", 0x10, 4) }, true },
        { "one file", { label, Short("NOTES   TXT", 0x20, 5, 3000) }, false },
        { "dot entries and one folder",
            { Short(".          ", 0x10, 3), Short("..         ", 0x10, 0), Short("PHOTOS     ", 0x10, 4) }, false },
        { "folders past the volume's end",
            { Short("PHOTOS     ", 0x10, 0xFFF0), Short("TAXES      ", 0x10, 0xFFE0) }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.Path() + "/root.img";
        std::filesystem::copy_file(FixtureImage("fat_root_folders"), path);
        Session session;
        session.target.devicePath = path;
        session.target.fileSystem = FsKind::Fat16;
        session.target.endSector = std::filesystem::file_size(path) / 512;
        ASSERT_TRUE(DecodeBootSector(session));
        session.scanParams = session.decodedParams;
        session.scanParams.fileSystem = FsKind::Fat16;
        if (!c.root.empty()) {
            std::vector<char> sector(512, 0);
            for (std::size_t i = 0; i < c.root.size(); ++i)
                std::memcpy(sector.data() + 32 * i, c.root[i].data(), 32);
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(session.scanParams.rootStart) * 512);
            file.write(sector.data(), 512);
        }
        EXPECT_EQ(CheckCandidateRoot(session), c.volume);
    }
}

}
}
