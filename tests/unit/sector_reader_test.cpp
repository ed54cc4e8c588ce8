// Reading sectors: 64-bit offsets, short reads that clear what did not
// arrive, device paths resolved through the catalog.

#include "devices/device_catalog.h"
#include "io/sector_reader.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace stelvoran;

namespace {

// A sparse file of `sectors` sectors whose sector n begins with n as a 64-bit value.
std::string MakeNumberedImage(const test::TempDir& dir, std::uint64_t sectors, std::initializer_list<std::uint64_t> marked)
{
    std::string path = dir.Path() + "/numbered.img";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // Extending the file with ftruncate makes every sector read as zeros without writing them.
    // That matters for the 2^24 + 16 sectors (about 8 GiB) of the first test, which take no space
    // on file systems that support holes.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(sectors * 512)), 0);
    for (std::uint64_t sector : marked) {
        std::uint8_t bytes[8];
        // Stores the sector number least significant byte first, so sector 3 begins 03 00 00 00 00
        // 00 00 00.
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(sector >> (8 * i));
        // The offset is computed in 64 bits. For sector 2^24 + 5 it is 16,777,221 * 512 =
        // 8,589,937,152 bytes, past what a 32-bit offset holds.
        EXPECT_EQ(::pwrite(fd, bytes, 8, static_cast<off_t>(sector * 512)), 8);
    }
    ::close(fd);
    return path;
}

std::uint64_t FirstWord(const std::vector<std::uint8_t>& buffer)
{
    std::uint64_t value = 0;
    // Rebuilds the value from byte 7 down to byte 0, undoing the little-endian store above. An
    // unmarked (zero) sector therefore reads as 0.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | buffer[i];
    return value;
}

}

TEST(SectorReader, ReadsAbove4GiBWith64BitOffsets)
{
    test::TempDir dir;
    // Sector 2^23 lies at byte 2^32; 2^24 + 5 well beyond.
    std::string path = MakeNumberedImage(dir, (1ull << 24) + 16, { 1ull << 23, (1ull << 24) + 5 });
    DeviceCatalog catalog;
    SectorReader reader(catalog);
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(reader.ReadSectors(path, 1ull << 23, 1, buffer.data()));
    EXPECT_EQ(FirstWord(buffer), 1ull << 23);
    DeviceHandle handle = reader.OpenDevice(path);
    ASSERT_TRUE(handle.IsValid());
    // SeekToSector answers with the byte offset it reached: 8,589,937,152 for sector 2^24 + 5,
    // which only a 64-bit result can hold.
    EXPECT_EQ(handle.SeekToSector((1ull << 24) + 5), static_cast<std::int64_t>(((1ull << 24) + 5) * 512));
    std::size_t got = 0;
    ASSERT_TRUE(handle.Read(buffer, got));
    EXPECT_EQ(got, 512u);
    EXPECT_EQ(FirstWord(buffer), (1ull << 24) + 5);
}

TEST(SectorReader, ShortReadFailsAndClearsTheRest)
{
    test::TempDir dir;
    std::string path = MakeNumberedImage(dir, 4, { 3 });
    DeviceCatalog catalog;
    SectorReader reader(catalog);
    // Two sectors asked at the last one: one arrives, the other must not keep stale bytes.
    std::vector<std::uint8_t> buffer(1024, 0xAB);
    // The image has 4 sectors, so a 2-sector read at sector 3 gets 512 of 1024 bytes. The call
    // reports failure, yet sector 3's bytes still arrive and the second half is zeroed rather than
    // left at 0xAB.
    EXPECT_FALSE(reader.ReadSectors(path, 3, 2, buffer.data()));
    EXPECT_EQ(FirstWord(buffer), 3u);
    for (std::size_t i = 512; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0) << "stale byte at " << i;

    // The streaming form reports the short count with success, like a file read.
    DeviceHandle handle = reader.OpenDevice(path);
    handle.SeekToSector(3);
    std::fill(buffer.begin(), buffer.end(), 0xAB);
    std::size_t got = 0;
    // Unlike ReadSectors, the handle's Read returns true with the short count. Byte 700 lies in
    // the part that did not arrive and is cleared as well.
    EXPECT_TRUE(handle.Read(buffer, got));
    EXPECT_EQ(got, 512u);
    EXPECT_EQ(buffer[700], 0);
}

TEST(SectorReader, UnopenableDeviceFailsQuietly)
{
    DeviceCatalog catalog;
    SectorReader reader(catalog);
    std::vector<std::uint8_t> buffer(512, 0xAB);
    // None of these names an existing file or an entry the empty catalog knows. The device-style
    // names only resolve once an image has been attached.
    for (const char* path : { "/nonexistent/image.img", "\\\\.\\PhysicalDrive7", "\\\\.\\Q:", "garbage" }) {
        EXPECT_FALSE(reader.ReadSectors(path, 0, 1, buffer.data())) << path;
        EXPECT_FALSE(reader.OpenDevice(path).IsValid()) << path;
        EXPECT_FALSE(reader.CanOpenDevice(path)) << path;
    }
}

TEST(DeviceCatalog, PartitionsOfAnImageBecomeDrivesReadRelativeToTheirStart)
{
    DeviceCatalog catalog;
    std::string image = test::FixtureImage("disk_mbr");
    ASSERT_TRUE(catalog.AttachImage(image));
    ASSERT_EQ(catalog.Disks().size(), 1u);
    // An attached image is given a device path of its own, numbered in the order of attachment,
    // starting at PhysicalDrive0.
    EXPECT_EQ(catalog.Disks()[0].devicePath, "\\\\.\\PhysicalDrive0");
    auto drives = catalog.Drives();
    ASSERT_EQ(drives.size(), 3u);
    struct Expected {
        char letter;
        std::uint64_t start;
        const char* fs;
    };
    const Expected expected[] = { { 'D', 2048, "FAT32" }, { 'E', 133120, "FAT16" }, { 'F', 198656, "NTFS" } };
    SectorReader reader(catalog);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(drives[i].letter, expected[i].letter);
        EXPECT_EQ(drives[i].startSector, expected[i].start);
        EXPECT_EQ(drives[i].fileSystem, expected[i].fs);
        EXPECT_EQ(drives[i].partitionNumber, i + 1);
        // Sector 0 of the drive path is the partition's boot sector on the disk.
        std::vector<std::uint8_t> viaDrive(512), viaDisk(512);
        // A drive path reads relative to its partition. Sector 0 through the drive equals the
        // disk's sector at startSector, e.g. 2048 for D.
        ASSERT_TRUE(reader.ReadSectors(drives[i].devicePath, 0, 1, viaDrive.data()));
        ASSERT_TRUE(reader.ReadSectors("\\\\.\\PhysicalDrive0", expected[i].start, 1, viaDisk.data()));
        EXPECT_EQ(viaDrive, viaDisk);
    }
    // A drive ends at its partition's end.
    std::vector<std::uint8_t> buffer(512);
    // endSector minus startSector is the first relative sector outside drive D, so reading it must
    // fail.
    EXPECT_FALSE(reader.ReadSectors("\\\\.\\D:", drives[0].endSector - drives[0].startSector, 1, buffer.data()));
}

TEST(DeviceCatalog, BareVolumeIsOneDriveAndGarbageIsNone)
{
    DeviceCatalog catalog;
    ASSERT_TRUE(catalog.AttachImage(test::FixtureImage("fat16")));
    test::TempDir dir;
    // A zeroed image with no file system still attaches and counts as a disk, which is why Disks()
    // has two entries, but it yields no drive. The missing path attaches as nothing.
    std::string blank = MakeNumberedImage(dir, 2048, {});
    ASSERT_TRUE(catalog.AttachImage(blank));
    EXPECT_FALSE(catalog.AttachImage(dir.Path() + "/missing.img"));
    auto drives = catalog.Drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].fileSystem, "FAT16");
    // A bare volume with no partition table gets partition number 0, unlike the 1-based numbers of
    // partitions above.
    EXPECT_EQ(drives[0].partitionNumber, 0u);
    EXPECT_EQ(drives[0].label, "FAT16FIX");
    EXPECT_EQ(catalog.Disks().size(), 2u);
    EXPECT_EQ(catalog.Disks()[1].devicePath, "\\\\.\\PhysicalDrive1");
}
