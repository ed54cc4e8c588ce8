// Volume parameters decoded from real images, checked against what The Sleuth
// Kit's fsstat reports for the same images, also when the primary boot
// sector is gone.

#include "formats/ntfs/ntfs_boot.h"
#include "recovery/fat/boot_sector.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "app/target_selection.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <cstring>
#include <optional>

using namespace stelvoran;

namespace {

// The figures fsstat prints that the decoder must agree with.
struct PeerFigures {
    // Every figure stays 0 when fsstat prints no matching line. For example, the FAT fields stay 0
    // for an NTFS image.
    std::uint64_t firstFat { 0 };
    std::uint64_t secondFat { 0 };
    std::uint64_t dataStart { 0 };
    std::uint64_t rootStart { 0 };  // FAT16: first root sector; FAT32: root cluster's sector
    std::uint64_t clusterBytes { 0 };
    // Counted in clusters. The checks multiply it by `sectorsPerCluster` before comparing with
    // sector positions.
    std::uint64_t mftCluster { 0 };
    std::uint64_t mirrorCluster { 0 };
    std::uint64_t recordBytes { 0 };
    std::uint64_t indexBytes { 0 };
};

// Returns the first capture group of the first match as a number, or 0 when the pattern does not
// occur.
std::uint64_t Capture(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern)))
        return 0;
    return std::stoull(match[1].str());
}

// `offset` is passed to fsstat's `-o`, the volume's first sector in the image. The figures fsstat
// prints are relative to the volume, so the checks add the volume start.
PeerFigures FsstatFigures(const std::string& image, std::uint64_t offset = 0)
{
    auto result = test::RunCommand("fsstat -o " + std::to_string(offset) + " " + test::ShellQuote(image));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    PeerFigures figures;
    figures.firstFat = Capture(out, R"(\* FAT 0: (\d+))");
    figures.secondFat = Capture(out, R"(\* FAT 1: (\d+))");
    figures.dataStart = Capture(out, R"(\* Cluster Area: (\d+))");
    figures.rootStart = Capture(out, R"(Root Directory: (\d+))");
    figures.clusterBytes = Capture(out, R"(Cluster Size: (\d+))");
    figures.mftCluster = Capture(out, R"(First Cluster of MFT: (\d+))");
    figures.mirrorCluster = Capture(out, R"(First Cluster of MFT Mirror: (\d+))");
    figures.recordBytes = Capture(out, R"(Size of MFT Entries: (\d+))");
    figures.indexBytes = Capture(out, R"(Size of Index Records: (\d+))");
    return figures;
}

// A session with one image attached and drive `letter` selected for a Basic scan.
void SelectDrive(Session& session, const std::string& image, char letter)
{
    // The order matters: attach the image, then select the drive, then prepare the Basic Search
    // range that `DecodeBootSector` reads.
    ASSERT_TRUE(session.catalog.AttachImage(image));
    std::string error;
    ASSERT_TRUE(SelectDriveTarget(session, letter, &error)) << error;
    PrepareScanRange(session, "Basic Search");
}

void ExpectFatMatchesPeer(const VolumeParams& p, const PeerFigures& peer, std::uint64_t start, bool fat32)
{
    EXPECT_EQ(p.firstFat, start + peer.firstFat);
    EXPECT_EQ(p.secondFat, start + peer.secondFat);
    EXPECT_EQ(p.ClusterBytes(), peer.clusterBytes);
    // Data clusters are numbered from 2, so the data area begins two clusters past
    // `cluster0Start`. In the inferred example below, 9,200 + 2 × 8 = 9,216.
    EXPECT_EQ(p.cluster0Start + 2 * p.sectorsPerCluster, start + peer.dataStart);
    // FAT32 keeps its root as a cluster number, which `ClusterSector` turns into a sector. FAT16's
    // `rootStart` is already a sector.
    if (fat32)
        EXPECT_EQ(p.ClusterSector(p.rootStart), start + peer.rootStart);
    else
        EXPECT_EQ(p.rootStart, start + peer.rootStart);
}

void ExpectNtfsMatchesPeer(const VolumeParams& p, const PeerFigures& peer, std::uint64_t start)
{
    // NTFS cluster numbers count from the volume's first sector, so cluster 0 is the volume start.
    EXPECT_EQ(p.cluster0Start, start);
    EXPECT_EQ(p.ClusterBytes(), peer.clusterBytes);
    EXPECT_EQ(p.mftSector, start + peer.mftCluster * p.sectorsPerCluster);
    EXPECT_EQ(p.mftMirrorSector, start + peer.mirrorCluster * p.sectorsPerCluster);
    // Record sizes are stored in 512-byte units even on images with larger sectors.
    EXPECT_EQ(p.sectorsPerRecord * 512ull, peer.recordBytes);
    EXPECT_EQ(p.sectorsPerIndexRecord * 512ull, peer.indexBytes);
}

// A target reading a whole image file as one volume, as a user names a damaged
// volume whose file system the probe no longer recognises.
void TargetWholeFile(Session& session, const std::string& path, const std::string& fileSystem)
{
    session.target.devicePath = path;
    session.target.fileSystem = FsKindOrUnknown(fileSystem);
    session.target.startSector = 0;
    // Any partial sector at the end of the file is dropped by the division.
    session.target.endSector = std::filesystem::file_size(path) / 512;
}

// A copy of a fixture with some sectors zeroed.
std::string DamagedCopy(const test::TempDir& dir, const std::string& name, std::initializer_list<std::int64_t> sectors)
{
    std::string path = dir.Path() + "/" + name + "-damaged.img";
    std::filesystem::copy_file(test::FixtureImage(name), path);
    auto size = std::filesystem::file_size(path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(512, '\0');
    for (std::int64_t sector : sectors) {
        // Negative numbers count from the end of the image.
        std::uint64_t at = sector >= 0 ? sector * 512 : size + sector * 512;
        file.seekp(static_cast<std::streamoff>(at));
        file.write(zeros.data(), 512);
    }
    return path;
}

}

TEST(BootSector, FatAndNtfsFiguresMatchFsstat)
{
    // The ntfs_sector images have sectors of 1,024 to 4,096 bytes; positions
    // stay in 512-byte units.
    for (const char* name : { "fat16", "fat32", "ntfs", "ntfs_sector1k", "ntfs_sector2k", "ntfs_sector4k" }) {
        SCOPED_TRACE(name);
        Session session;
        SelectDrive(session, test::FixtureImage(name), 'D');
        // A stale row proves that decoding clears the folder table rather than appending to it.
        session.results.folderTable.AppendRow("stale");
        ASSERT_TRUE(DecodeBootSector(session));
        EXPECT_EQ(session.results.folderTable.RowCount(), 0u) << "a decode starts the folder table afresh";
        PeerFigures peer = FsstatFigures(test::FixtureImage(name));
        // The file system is chosen from the fixture name's prefix.
        if (std::string(name).starts_with("ntfs"))
            ExpectNtfsMatchesPeer(session.decodedParams, peer, 0);
        else
            ExpectFatMatchesPeer(session.decodedParams, peer, 0, std::string(name) == "fat32");
    }
}

TEST(BootSector, PartitionsOfADiskDecodeAtTheirAbsoluteSectors)
{
    Session session;
    std::string image = test::FixtureImage("disk_mbr");
    ASSERT_TRUE(session.catalog.AttachImage(image));
    for (char letter : { 'D', 'E', 'F' }) {
        SCOPED_TRACE(letter);
        std::string error;
        ASSERT_TRUE(SelectDriveTarget(session, letter, &error)) << error;
        PrepareScanRange(session, "Basic Search");
        // The target reads the whole disk, so decoded positions are absolute and the partition's
        // `startSector` must be added to the fsstat figures.
        EXPECT_EQ(session.target.devicePath, "\\\\.\\PhysicalDrive0");
        // Clearing the parameters keeps the previous letter's values from passing this letter's
        // checks.
        session.decodedParams = {};
        ASSERT_TRUE(DecodeBootSector(session));
        std::uint64_t start = session.target.startSector;
        PeerFigures peer = FsstatFigures(image, start);
        if (session.target.fileSystem == FsKind::Ntfs)
            ExpectNtfsMatchesPeer(session.decodedParams, peer, start);
        else
            ExpectFatMatchesPeer(session.decodedParams, peer, start, session.target.fileSystem == FsKind::Fat32);
    }
}

TEST(BootSector, BackupCopiesStandInForAZeroedPrimary)
{
    test::TempDir dir;
    // The backup of a volume of 4,096-byte sectors begins 8 units before the end.
    for (const char* name : { "fat32", "ntfs", "ntfs_sector4k" }) {
        SCOPED_TRACE(name);
        Session reference;
        SelectDrive(reference, test::FixtureImage(name), 'D');
        ASSERT_TRUE(DecodeBootSector(reference));

        Session session;
        // The damaged copy is targeted directly as a whole file with a named file system. The
        // decode then has to find the backup copy and match the intact reference field for field.
        TargetWholeFile(session, DamagedCopy(dir, name, { 0 }), std::string(name).starts_with("ntfs") ? "NTFS" : "FAT32");
        ASSERT_TRUE(DecodeBootSector(session));
        EXPECT_EQ(session.decodedParams, reference.decodedParams);
    }
}

TEST(BootSector, NtfsWithUnreadableMftStillDecodesFromTheMirror)
{
    test::TempDir dir;
    Session reference;
    SelectDrive(reference, test::FixtureImage("ntfs"), 'D');
    ASSERT_TRUE(DecodeBootSector(reference));
    // The MFT sector decoded from the intact image is the one zeroed in the copy.
    auto mft = static_cast<std::int64_t>(reference.decodedParams.mftSector);

    Session session;
    TargetWholeFile(session, DamagedCopy(dir, "ntfs", { mft }), "NTFS");
    ASSERT_TRUE(DecodeBootSector(session));
    // With the MFT's first sector unreadable, `mftSector` is expected to be 0 while the mirror
    // position still decodes.
    EXPECT_EQ(session.decodedParams.mftSector, 0u);
    EXPECT_EQ(session.decodedParams.mftMirrorSector, reference.decodedParams.mftMirrorSector);
}

TEST(BootSector, Fat16WithoutBootSectorFails)
{
    test::TempDir dir;
    Session session;
    TargetWholeFile(session, DamagedCopy(dir, "fat16", { 0 }), "FAT16");
    // FAT16 keeps no backup boot sector, so zeroing sector 0 leaves nothing to decode.
    EXPECT_FALSE(DecodeBootSector(session));
}

TEST(BootSector, RecordSizeRules)
{
    struct Case {
        std::uint32_t clustersPerRecord, sectorsPerCluster;
        std::optional<std::uint32_t> expected;
    };
    // A positive value counts clusters, for example 1 × 8 sectors = 8. Values of 0x80 and above
    // act as a negative power of two. `std::nullopt` marks a size the rule rejects.
    const Case cases[] = {
        { 0xF6, 8, 2 },            // 1024-byte records whatever the cluster size
        { 0xF6, 1, 2 },
        { 1, 8, 8 },               // one 4 KiB cluster
        { 2, 8, std::nullopt },    // 16 sectors is not a record size
        { 0, 8, std::nullopt },
        { 0xF5, 8, 4 },            // 2048-byte records
        { 0x80, 8, std::nullopt }, // 2^128 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(NtfsSectorsPerRecord(c.clustersPerRecord, c.sectorsPerCluster), c.expected)
            << c.clustersPerRecord << " x " << c.sectorsPerCluster;
}

TEST(InferFatParams, RecoversClusterSizeAndDataStartWithoutBootSectors)
{
    test::TempDir dir;
    Session reference;
    SelectDrive(reference, test::FixtureImage("fat32"), 'D');
    ASSERT_TRUE(DecodeBootSector(reference));

    Session session;
    // Sector 6 is FAT32's customary backup boot sector. With both it and sector 0 zeroed,
    // `DecodeBootSector` fails, and `InferFatParams` must work from the volume's contents.
    TargetWholeFile(session, DamagedCopy(dir, "fat32", { 0, 6 }), "FAT32");
    ASSERT_FALSE(DecodeBootSector(session));
    RecordingPage page;
    ASSERT_TRUE(InferFatParams(session, page));
    const VolumeParams& want = reference.decodedParams;
    const VolumeParams& got = session.decodedParams;
    EXPECT_EQ(got.sectorsPerCluster, want.sectorsPerCluster);
    EXPECT_EQ(got.cluster0Start, want.cluster0Start);
    EXPECT_EQ(got.reserveSectors, want.reserveSectors);
    EXPECT_EQ(got.firstFat, want.firstFat);
    // The root is expected at cluster 2 after inference.
    EXPECT_EQ(got.rootStart, 2u);
    // The page shows the inference's status text and the end sector it scans to.
    EXPECT_EQ(page.Text(TextRole::Status), "Calculating Partition Params: ");
    EXPECT_EQ(page.Text(TextRole::EndSector), "/ " + std::to_string(session.target.endSector));
}

TEST(InferFatParams, FindsClusterSizeFromTwoDirectoryClusters)
{
    // Directory starts at sectors 10,000 and 10,064 naming clusters 100 and
    // 108: 8 sectors per cluster, cluster 0 at sector 9,200.
    test::TempDir dir;
    std::string path = dir.Path() + "/dirs.img";
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> bytes(12000 * 512, 0);
        // Writes a "." entry at offset 0 and a ".." entry at offset 32 of a sector. The
        // first-cluster low word goes into bytes 26-27 of the "." entry, low byte first.
        auto putDirectory = [&](std::size_t sector, std::uint16_t cluster) {
            char* at = bytes.data() + sector * 512;
            std::memcpy(at, ".          ", 11);
            std::memcpy(at + 32, "..         ", 11);
            at[26] = static_cast<char>(cluster & 0xFF);
            at[27] = static_cast<char>(cluster >> 8);
        };
        putDirectory(9000, 0);   // a first candidate naming cluster 0 is not a reference
        putDirectory(10000, 100);
        putDirectory(10064, 108);
        // F8 FF at sector 36 looks like the start of a FAT, which is where `reserveSectors` 36 is
        // expected to come from.
        bytes[36 * 512] = static_cast<char>(0xF8);
        bytes[36 * 512 + 1] = static_cast<char>(0xFF);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Session session;
    session.target.devicePath = path;
    session.target.fileSystem = FsKind::Fat32;
    session.target.startSector = 0;
    session.target.endSector = 12000;
    RecordingPage page;
    ASSERT_TRUE(InferFatParams(session, page));
    EXPECT_EQ(session.decodedParams.sectorsPerCluster, 8u);
    // The worked figures are (10,064 − 10,000) / (108 − 100) = 8 sectors per cluster, and 10,000 −
    // 100 × 8 = 9,200 for cluster 0.
    EXPECT_EQ(session.decodedParams.cluster0Start, 9200u);
    EXPECT_EQ(session.decodedParams.reserveSectors, 36u);
}
