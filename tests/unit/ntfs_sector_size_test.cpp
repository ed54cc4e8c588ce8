// NTFS volumes of 1,024-, 2,048- and 4,096-byte sectors, made by mkntfs and
// filled through ntfs-3g (tests/fixtures/make_ntfs_sectors.sh). Their
// clusters and file records are counted in those sectors, the records of the
// two larger ones are a sector long, and the update sequence still guards
// every 512 bytes. Both searches restore every live and deleted file of the
// manifest with the original's bytes and leave the image untouched.

#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace stelvoran {
namespace {

using namespace test;

class NtfsSectorSize : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsSectorSize, BasicSearchSavesEveryFileAtItsPath)
{
    const std::string name = GetParam();
    const std::string image = FixtureImage(name);
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = Basic(image, "--save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    for (const auto& entry : LoadManifest(name)) {
        if (entry.kind != "file")
            continue;
        EXPECT_EQ(saved[Lower(entry.path)], entry.sha256) << entry.path;
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST_P(NtfsSectorSize, DeepSearchSavesEveryFile)
{
    const std::string name = GetParam();
    const std::string image = FixtureImage(name);
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
        + " deep --disk 0 --fs NTFS --save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto saved = SavedFiles(dir.Path());
    for (const auto& entry : LoadManifest(name)) {
        if (entry.kind != "file")
            continue;
        EXPECT_EQ(saved[Lower(entry.path)], entry.sha256) << entry.path;
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsSectorSize, ::testing::Values("ntfs_sector1k", "ntfs_sector2k", "ntfs_sector4k"));

// One disk, two NTFS volumes: p1 of 512-byte sectors and 1,024-byte records,
// p2 of 4,096-byte sectors and 4,096-byte records (make_disk_4kn.sh). A Deep
// search of the whole disk reads each volume's records in its own size and
// its clusters from its own start, so every file of both comes back whole.
// Both volumes hold the same paths, so the second copies are renamed.
TEST(NtfsMixedRecordSizes, DeepSearchSavesBothVolumes)
{
    const std::string image = FixtureImage("ntfs_mixed");
    const std::string before = Sha256OfFile(image);
    TempDir dir;
    CommandResult result = RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
        + " deep --disk 0 --fs NTFS --on-exists rename --save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> hashes;
    for (const auto& [path, hash] : SavedFiles(dir.Path()))
        hashes.insert(hash);
    for (const char* volume : { "ntfs_mixed.p1", "ntfs_mixed.p2" }) {
        const auto manifest = LoadManifest(volume);
        ASSERT_FALSE(manifest.empty()) << volume;
        for (const auto& entry : manifest) {
            if (entry.kind == "file" && entry.size != 0) {
                EXPECT_TRUE(hashes.count(entry.sha256)) << volume << ": " << entry.path;
            }
        }
    }
    EXPECT_EQ(Sha256OfFile(image), before);
}

}
}
