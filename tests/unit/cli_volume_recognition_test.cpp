// A volume's file system as the disk walk and the drive list name it, and
// what the command line says about volumes a search does not read.
//
// The two-signature case is a real mkntfs volume in an MBR partition whose
// boot sector was patched with a few bytes: "FAT32   " at 82 and a FAT-like
// reserved-sector count and FAT count. Windows-era tools leave such bytes;
// The Sleuth Kit still reads the volume as NTFS.

#include "formats/fs_recognition.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace stelvoran {
namespace {

using namespace test;

constexpr const char* kTools = "PATH=$PATH:/sbin:/usr/sbin ";

CommandResult Cli(const std::string& image, const std::string& arguments)
{
    return RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " " + arguments);
}

// An MBR disk with one partition at sector 2048 made by `make` (a command
// that formats the file $V), then `patch` (a command run on $V) applied.
std::string MakeDisk(const TempDir& dir, const std::string& make, const std::string& patch = "")
{
    const std::string volume = dir.Path() + "/volume.img";
    const std::string disk = dir.Path() + "/disk.img";
    std::string script = std::string(kTools) + "V=" + ShellQuote(volume) + "; truncate -s 4M \"$V\" && " + make
        + " >/dev/null 2>&1 && " + (patch.empty() ? "true" : patch) + " && truncate -s 5M " + ShellQuote(disk)
        + " && printf 'label: dos\\nlabel-id: 0x18181818\\nunit: sectors\\n\\nstart=2048, size=8192, type=7\\n' | "
          "sfdisk --quiet --no-reread --no-tell-kernel "
        + ShellQuote(disk) + " && dd if=\"$V\" of=" + ShellQuote(disk)
        + " bs=512 seek=2048 conv=notrunc status=none";
    CommandResult made = RunCommand(script);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return disk;
}

const std::string kTwoSignatures = "printf 'FAT32   ' | dd of=\"$V\" bs=1 seek=82 conv=notrunc status=none && "
                                   "printf '\\040\\000\\002' | dd of=\"$V\" bs=1 seek=14 conv=notrunc status=none";

TEST(VolumeRecognition, DiskWalkAndDriveListAgreeOnAnNtfsBootSectorWithAFatSignature)
{
    TempDir dir;
    const std::string disk = MakeDisk(dir, "mkntfs -F -f -q -s 512 -c 4096 -L TWOSIG \"$V\"", kTwoSignatures);
    // The Sleuth Kit reads the partition as NTFS.
    ASSERT_EQ(RunCommand("fls -o 2048 " + ShellQuote(disk) + " | grep -q '\\$MFT$'").exitCode, 0);

    CommandResult disks = Cli(disk, "--json disks");
    ASSERT_EQ(disks.exitCode, 0) << disks.err;
    auto document = nlohmann::json::parse(disks.out);
    EXPECT_EQ(document.at("physical").at(0).at("partitions").at(0).at("fileSystem"), "NTFS");
    EXPECT_EQ(document.at("logical").at(0).at("fileSystem"), "NTFS");

    // Both ways to the volume find its files.
    for (const std::string target : { "--drive D:", "--disk 0 --partition 1" }) {
        CommandResult basic = Cli(disk, "basic " + target + " --list");
        EXPECT_EQ(basic.exitCode, 0) << target << ": " << basic.err;
        EXPECT_NE(basic.out.find("$MFT"), std::string::npos) << target;
    }
}

// First sectors of real volumes, as the tools write them, and with bytes of
// another file system's boot sector patched in.
TEST(VolumeRecognition, TheBootSectorThatFullyDecodesWins)
{
    struct Case {
        const char* make;
        const char* patch;
        const char* expected;
    };
    const Case cases[] = {
        { "mkntfs -F -f -q -s 512 -c 4096 \"$V\"", "", "NTFS" },
        { "mkntfs -F -f -q -s 512 -c 4096 \"$V\"", "printf 'FAT32   ' | dd of=\"$V\" bs=1 seek=82 conv=notrunc status=none",
            "NTFS" },
        { "mkfs.fat -F 32 -s 1 \"$V\"", "", "FAT32" },
        { "mkfs.fat -F 16 -s 1 \"$V\"", "", "FAT16" },
        { "mkfs.fat -F 12 \"$V\"", "", "FAT12" },
        { "mkfs.exfat \"$V\"", "", "exFAT" },
        // A FAT boot sector whose OEM name says NTFS still decodes as FAT.
        { "mkfs.fat -F 16 -s 1 \"$V\"", "printf 'NTFS    ' | dd of=\"$V\" bs=1 seek=3 conv=notrunc status=none", "FAT16" },
        // Only a signature, no fields that decode: the signature still names it.
        { "true", "printf 'FAT32   ' | dd of=\"$V\" bs=1 seek=82 conv=notrunc status=none", "FAT32" },
        { "true", "", "" },
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string volume = dir.Path() + "/v.img";
        CommandResult made = RunCommand(std::string(kTools) + "V=" + ShellQuote(volume) + "; truncate -s 4M \"$V\" && "
            + c.make + " >/dev/null 2>&1 && " + (std::string(c.patch).empty() ? "true" : c.patch));
        ASSERT_EQ(made.exitCode, 0) << c.make << made.err;
        std::ifstream in(volume, std::ios::binary);
        std::vector<std::uint8_t> sector(512);
        in.read(reinterpret_cast<char*>(sector.data()), 512);
        EXPECT_EQ(FsKindText(RecogniseFileSystem(sector)), c.expected) << c.make << " / " << c.patch;
    }
}

TEST(VolumeMessages, TheCommandLineNamesTheVolumeAndNeverAButton)
{
    TempDir dir;
    // A volume of a file system no search reads.
    const std::string ext = MakeDisk(dir, "mke2fs -q -F \"$V\"");
    CommandResult refused = Cli(ext, "basic --drive D: --list");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("ext2 volume"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("which Basic Search does not read"), std::string::npos) << refused.err;

    // A partition of zeros: no parameters, nothing found, in the command
    // line's words.
    TempDir blank;
    const std::string zeros = MakeDisk(blank, "true");
    for (const std::string search : { "basic --disk 0 --partition 1", "deep --disk 0 --partition 1 --fs NTFS" }) {
        CommandResult result = Cli(zeros, search + " --list");
        EXPECT_EQ(result.exitCode, 1) << search << ": " << result.err;
        EXPECT_NE(result.err.find("found nothing"), std::string::npos) << search << ": " << result.err;
        for (const CommandResult* r : { &refused, &result }) {
            EXPECT_EQ(r->err.find("click"), std::string::npos) << search << ": " << r->err;
            EXPECT_EQ(r->err.find("Recovery is not possible"), std::string::npos) << search << ": " << r->err;
            EXPECT_EQ(r->err.find("other search mode"), std::string::npos) << search << ": " << r->err;
        }
    }
}

}
}
