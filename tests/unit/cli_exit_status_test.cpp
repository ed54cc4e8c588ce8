// The command line's exit statuses and summaries end to end, on real images
// under a failing medium (a read-fault shim loaded under the binary), an
// interrupt, and full and read-only destinations.

#include "support/faulty_medium.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The command line over `image` with the read-fault shim set by `faults`
// ("STELVORAN_FAULT_BAD=0:1 ...").
CommandResult Cli(const std::string& image, const std::string& faults, const std::string& arguments)
{
    std::string environment;
    if (!faults.empty()) {
        // The shim comes before the sanitizer runtime in a sanitized build.
        environment = "LD_PRELOAD=" + ShellQuote(STELVORAN_FAULT_SHIM)
            + " ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} STELVORAN_FAULT_FILE=" + ShellQuote(image) + " "
            + faults + " ";
    }
    return RunCommand(environment + ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " " + arguments);
}

// A tmpfs mounted for the test (root only), unmounted at the end.
class SmallMount {
public:
    SmallMount(const std::string& options)
    {
        m_ok = ::mount("tmpfs", m_dir.Path().c_str(), "tmpfs", options.find("ro") == 0 ? MS_RDONLY : 0,
                   options.c_str())
            == 0;
    }
    ~SmallMount()
    {
        if (m_ok)
            ::umount(m_dir.Path().c_str());
    }
    bool Mounted() const { return m_ok; }
    const std::string& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir;
    bool m_ok { false };
};

// The first sector of the largest file of the image's manifest, found by its
// bytes in a clean save.
struct KnownFile {
    std::string path;   // below the destination, lower case
    std::uint64_t sector { 0 };
};
KnownFile LargestFileStart(const std::string& image, const std::string& cleanDir)
{
    KnownFile best;
    std::uintmax_t size = 0;
    const std::vector<char> bytes = FileBytes(image);
    for (const auto& entry : fs::recursive_directory_iterator(cleanDir)) {
        if (!entry.is_regular_file() || entry.file_size() <= size)
            continue;
        if (auto sector = SectorHolding(bytes, FileBytes(entry.path().string()))) {
            size = entry.file_size();
            best = KnownFile { Lower(fs::relative(entry.path(), cleanDir).string()), *sector };
        }
    }
    return best;
}

// Failures of the source: each ends with status 3 and says what it could
// not read, or with 2 and says where the probe failed.
TEST(CliExitStatus, FailingSourceIsNeverReportedAsSuccess)
{
    const std::string image = FixtureImage("fat32");
    TempDir clean;
    ASSERT_EQ(Cli(image, "", "basic --drive D: --save-all " + ShellQuote(clean.Path())).exitCode, 0);
    const KnownFile file = LargestFileStart(image, clean.Path());
    ASSERT_NE(file.sector, 0u);
    const std::uint64_t sectors = fs::file_size(image) / 512;
    const std::string bad = std::to_string(file.sector);

    struct Case {
        std::string faults;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        // A bad sector in a live file: only the save reads it, and it names
        // the file and counts the piece.
        { "STELVORAN_FAULT_BAD=" + bad + ":1", 3,
            { "unreadable pieces 1", file.path + ": 1 unreadable pieces written as zeros" } },
        // The image shrinks to half under the scan.
        { "STELVORAN_FAULT_SHRINK=" + std::to_string(sectors / 2 * 512) + ":0", 3,
            { "The scan stopped at sector " + std::to_string(sectors / 2) + " of " + std::to_string(sectors) } },
        // Sector 0 cannot be read: no drive, and the reason.
        { "STELVORAN_FAULT_BAD=0:1", 2,
            { "no logical drive D: (reading " + image + " failed: sector 0 could not be read: Input/output error)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        TempDir out;
        CommandResult result = Cli(image, c.faults, "basic --drive D: --save-all " + ShellQuote(out.Path()));
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        const std::string all = Lower(result.out + result.err);
        for (const std::string& text : c.said) {
            const std::size_t at = all.find(Lower(text));
            EXPECT_NE(at, std::string::npos) << text << "\n" << result.out << result.err;
            // Said once: the scan's report is not repeated by the summary.
            if (at != std::string::npos) {
                EXPECT_EQ(all.find(Lower(text), at + 1), std::string::npos) << text << "\n" << result.err;
            }
        }
    }
}

// A bad sector in a file whose bytes the kernel copies (no content check
// needs them: a live clip whose head shows no known kind) is zeros in the
// saved file, the rest is the medium's, and the file is named with the count.
TEST(CliExitStatus, BadSectorInADirectCopyIsZerosAndCounted)
{
    const std::string image = FixtureImage("fat32");
    TempDir clean;
    ASSERT_EQ(Cli(image, "", "basic --drive D: --save-all " + ShellQuote(clean.Path())).exitCode, 0);
    const std::string clip = "Video/MVI_0001.MOV";
    const std::vector<char> original = FileBytes(clean.Path() + "/" + clip);
    const auto start = SectorHolding(FileBytes(image), original);
    ASSERT_TRUE(start);
    // The clip lies in one run: its tenth sector follows its first on the image.
    constexpr std::size_t kBadOffset = 10 * 512;
    const std::vector<char> bytes = FileBytes(image);
    ASSERT_TRUE(std::equal(original.begin() + kBadOffset, original.begin() + kBadOffset + 512,
        bytes.begin() + static_cast<std::ptrdiff_t>((*start + 10) * 512)));

    TempDir out;
    CommandResult result = Cli(image, "STELVORAN_FAULT_BAD=" + std::to_string(*start + 10) + ":1",
        "basic --drive D: --save-all " + ShellQuote(out.Path()));
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.out.find("unreadable pieces 1"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(clip + ": 1 unreadable pieces written as zeros"), std::string::npos) << result.out;
    std::vector<char> expected = original;
    std::fill(expected.begin() + kBadOffset, expected.begin() + kBadOffset + 512, '\0');
    EXPECT_EQ(FileBytes(out.Path() + "/" + clip), expected);
}

// SIGINT during the scan ends it with 130 and saves nothing; during the save
// it keeps the files written whole, names the one cut short and ends with 130.
TEST(CliExitStatus, InterruptStopsCleanlyWith130)
{
    const std::string image = FixtureImage("fat32");
    const std::string before = Sha256OfFile(image);
    TempDir clean;
    ASSERT_EQ(Cli(image, "", "basic --drive D: --save-all " + ShellQuote(clean.Path())).exitCode, 0);
    const auto cleanFiles = SavedFiles(clean.Path());
    const KnownFile file = LargestFileStart(image, clean.Path());
    ASSERT_NE(file.sector, 0u);

    // Only the scan's sweep reads the sector in the middle of the volume (free
    // space); only the save reads a live file's first sector.
    const std::uint64_t freeSector = fs::file_size(image) / 512 / 2;
    for (const bool duringSave : { false, true }) {
        SCOPED_TRACE(duringSave);
        TempDir out;
        const std::uint64_t sector = duringSave ? file.sector : freeSector;
        CommandResult result = Cli(image, "STELVORAN_FAULT_SIGNAL=" + std::to_string(sector) + ":1",
            "basic --drive D: --save-all " + ShellQuote(out.Path()));
        EXPECT_EQ(result.exitCode, 130) << result.err;
        EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
        const auto saved = SavedFiles(out.Path());
        if (!duringSave) {
            EXPECT_TRUE(saved.empty());
            continue;
        }
        EXPECT_NE(result.out.find("(stopped)"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("the save stopped before the file was complete"), std::string::npos) << result.out;
        std::size_t whole = 0;
        for (const auto& [path, hash] : saved) {
            if (path != file.path) {
                EXPECT_EQ(hash, cleanFiles.at(path)) << path;
                ++whole;
            }
        }
        EXPECT_GT(whole, 0u);
        EXPECT_LT(saved.size(), cleanFiles.size());
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

// A carve that meets a bad sector inside a picture: without a terminal to
// answer "retry", it stops there (status 2, as documented), and the picture
// carved before the bad sector is whole.
TEST(CliExitStatus, CarveStopsAtABadSectorAndKeepsWhatCameBefore)
{
    const std::string image = FixtureImage("carving");
    // The manifest's first two pictures (offset, type, size, sha256, source).
    std::ifstream manifest(image.substr(0, image.size() - 4) + ".manifest.tsv");
    std::string line;
    std::vector<std::vector<std::string>> placed;
    while (placed.size() < 2 && std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> row(5);
        for (auto& field : row)
            fields >> field;
        placed.push_back(row);
    }
    ASSERT_EQ(placed.size(), 2u);
    ASSERT_EQ(placed[0][1], "JPG");
    const std::uint64_t firstSize = std::stoull(placed[0][2]);
    // Fail a sector inside the second picture, in a later 256 KiB block
    // than the first picture's.
    const std::uint64_t secondStart = std::stoull(placed[1][0]) / 512;
    const std::uint64_t bad = (secondStart / 512 + 1) * 512 + 8;
    ASSERT_LT(bad, secondStart + std::stoull(placed[1][2]) / 512);
    ASSERT_LT(std::stoull(placed[0][0]) / 512 + firstSize / 512 + 1, bad - 8);
    TempDir out;
    CommandResult result = Cli(image, "STELVORAN_FAULT_BAD=" + std::to_string(bad) + ":1",
        "carve --disk 0 --start 0 --types JPG --no-thorough --dest " + ShellQuote(out.Path()));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("The selected storage device is no longer available."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the carve was cancelled"), std::string::npos) << result.err;
    const std::string first = out.Path() + "/Stelvoran/Signature Search/General/JPG/JPG00001.JPG";
    std::vector<char> bytes = FileBytes(first);
    ASSERT_GE(bytes.size(), firstSize);
    EXPECT_EQ(Sha256OfBytes(bytes.data(), firstSize), placed[0][3]);
}

// A full and a read-only destination: status 3, and every file that was not
// written gives the system's reason, in the summary and in --json.
TEST(CliExitStatus, UnwritableDestinationsGiveEachFileItsReason)
{
    const std::string image = FixtureImage("fat32");
    struct Case {
        const char* options;
        const char* reason;
    } cases[] = { { "size=1m", "No space left on device" }, { "ro,size=1m", "Read-only file system" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SmallMount mount(c.options);
        if (!mount.Mounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        CommandResult text = Cli(image, "", "basic --drive D: --save-all " + ShellQuote(mount.Path()));
        EXPECT_EQ(text.exitCode, 3) << text.err;
        EXPECT_NE(text.out.find(std::string("not written: ") + c.reason), std::string::npos) << text.out;
        EXPECT_NE(text.err.find("files could not be written"), std::string::npos) << text.err;

        CommandResult json = Cli(image, "", "--json basic --drive D: --on-exists overwrite --save-all " + ShellQuote(mount.Path()));
        EXPECT_EQ(json.exitCode, 3) << json.err;
        nlohmann::json document = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_TRUE(document.contains("save")) << json.out;
        const nlohmann::json& save = document["save"];
        ASSERT_FALSE(save["files"].empty());
        bool named = false;
        for (const auto& entry : save["files"])
            named = named || entry["error"].get<std::string>().find(c.reason) != std::string::npos;
        EXPECT_TRUE(named) << save.dump(1);
        EXPECT_GT(save["failed"].get<std::uint64_t>() + save["notReached"].get<std::uint64_t>(), 0u);
    }
}

}
}
