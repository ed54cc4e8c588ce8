// Device discovery and the selection rules: block devices from a fake sysfs,
// the drive tree with its labels, images and properties, the no-device
// dialog, the scan target filled by each page's rules, and the command line's
// `disks` and `partitions`.

#include "drive_support.h"
#include "platform/block_devices.h"
#include "platform/format_size.h"
#include "drives/drive_selection.h"
#include "drives/partition_table.h"
#include "app/target_selection.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

using namespace stelvoran;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so one call can write a file deep inside a fake device tree;
// each value gets a trailing newline.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before any later
    // read of the file.
    std::ofstream(path) << text << "\n";
}

// A disk in a fake sysfs: /block/NAME links to its device folder.
void FakeDisk(const fs::path& root, const std::string& devicePath, const std::string& name, std::uint64_t sectors,
    bool removable, const std::string& vendor, const std::string& model)
{
    // Size and vendor/model differ between disks, but the device path is the only other input that
    // differs, so the bus each disk is expected to show (USB, SATA, Reserved) depends on this
    // path.
    fs::path dir = root / devicePath / "block" / name;
    WriteFile(dir / "size", std::to_string(sectors));
    WriteFile(dir / "removable", removable ? "1" : "0");
    WriteFile(dir / "device" / "vendor", vendor);
    WriteFile(dir / "device" / "model", model);
    WriteFile(dir / "device" / "rev", "1.00");
    // The shared block folder may already exist from an earlier disk, so create_directories is
    // used; the symlink, by contrast, fails if the name is reused under the same root.
    fs::create_directories(root / "block");
    fs::create_directory_symlink(dir, root / "block" / name);
}

// Arguments are appended unquoted, so callers quote image paths with ShellQuote themselves.
test::CommandResult Cli(const std::string& arguments)
{
    return test::RunCommand(test::ShellQuote(test::CliPath()) + " -q " + arguments);
}

}

TEST(BlockDevices, ListsRemovableAndUsbDisksButNeverInternalOnes)
{
    test::TempDir dir;
    fs::path sys = dir.Path() + "/sys";
    fs::path dev = dir.Path() + "/dev";
    // The dev folder must exist before the disk node symlink is made inside it.
    fs::create_directories(dev);
    // A USB hard disk (fixed media) with a serial on its USB device, an SD
    // card in a built-in reader, an internal SATA disk, a loop device.
    std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1";
    // 296960 sectors of 512 bytes is 152043520 bytes, shown as 145.00 MB in the tree label below.
    FakeDisk(sys, usb + "/2-1:1.0/host6/target6:0:0/6:0:0:0", "sdb", 296960, false, "ACME", "Pocket Disk");
    // The serial sits on the USB device folder above the disk, not in the disk's own device
    // folder, and is still expected as the disk's serial.
    WriteFile(sys / usb / "serial", "SN12345");
    // sdb2 starts at sector 133120 and is 65536 sectors long, which is 32.00 MB and ends at sector
    // 198656.
    fs::path part = sys / usb / "2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb2";
    WriteFile(part / "partition", "2");
    WriteFile(part / "start", "133120");
    WriteFile(part / "size", "65536");
    // Its 8:18 and the name /dev/sdb2 both appear in the mountinfo line below; the expected mount
    // point depends on them matching.
    WriteFile(part / "dev", "8:18");
    // 100000 sectors is 51200000 bytes, which shows as 48.83 MB.
    FakeDisk(sys, "devices/platform/mmc_host/mmc0/mmc0:0001", "mmcblk0", 100000, false, "", "SD64G");
    // sda is returned by ListDisks but fails IsListed, so it never reaches the drive tree.
    FakeDisk(sys, "devices/pci0000:00/ata1/host0/target0:0:0/0:0:0:0", "sda", 500000000, false, "ATA", "Internal");
    FakeDisk(sys, "devices/virtual", "loop0", 1000, false, "", "");
    // The USB disk's node is an image; its second partition is mounted.
    fs::create_symlink(test::FixtureImage("disk_mbr"), dev / "sdb");
    // Fields in mountinfo order: mount ID, parent ID, major:minor, root, mount point (the temp
    // folder), options, separator, file system type, source, super options.
    WriteFile(dir.Path() + "/mountinfo", "36 25 8:18 / " + dir.Path() + " rw,relatime - vfat /dev/sdb2 rw");

    BlockDeviceSource source(sys.string(), dev.string(), dir.Path() + "/mountinfo");
    auto disks = source.ListDisks();
    ASSERT_EQ(disks.size(), 3u); // mmcblk0, sda, sdb; no loop device
    EXPECT_EQ(disks[0].name, "mmcblk0");
    EXPECT_EQ(disks[0].bus, "Reserved"); // the SD bus has no name of its own
    EXPECT_TRUE(disks[0].removable);
    EXPECT_EQ(disks[1].bus, "SATA");
    EXPECT_FALSE(BlockDeviceSource::IsListed(disks[1]));
    EXPECT_EQ(disks[2].bus, "USB");
    EXPECT_EQ(disks[2].serial, "SN12345");
    EXPECT_EQ(disks[2].heads, 255u); // a file answers no geometry query
    ASSERT_EQ(disks[2].partitions.size(), 1u);
    EXPECT_EQ(disks[2].partitions[0].mountPoint, dir.Path());

    Session session;
    session.drives.hardware = source;
    RecordingPage page;
    // The tree is built from the hardware source just assigned; no images are attached.
    RefreshDriveTree(session, page);
    const TreeModel& tree = session.drives.tree;
    auto diskItems = tree.Children(session.drives.physicalDrives);
    ASSERT_EQ(diskItems.size(), 2u);
    // Sorted by label: "External hard disk media (Disk1 ..." before "Removable Media (Disk0 ...".
    EXPECT_EQ(tree.Text(diskItems[0]), "External hard disk media (Disk1 - 145.00 MB)");
    EXPECT_EQ(tree.Text(diskItems[1]), "Removable Media (Disk0 - 48.83 MB)");
    SelectDriveItem(session, diskItems[0]);
    const auto& rows = session.drives.properties;
    // Index 0 is the model, 1 the media type, 2 the bus, 6 the sector count, 9 the revision, 10
    // the serial and 12 the device path.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].label, "1. Model :");
    EXPECT_EQ(rows[0].value, "ACME Pocket Disk USB Device");
    EXPECT_EQ(rows[1].value, "External hard disk media");
    EXPECT_EQ(rows[2].value, "USB");
    EXPECT_EQ(rows[6].value, "296960");
    EXPECT_EQ(rows[9].value, "1.00");
    EXPECT_EQ(rows[10].value, "SN12345");
    EXPECT_EQ(rows[12].value, "\\\\.\\PHYSICALDRIVE1");
    // The identity joins model, size text, sector count and disk number with "||".
    EXPECT_EQ(session.drives.currentIdentity, "ACME Pocket Disk USB Device||145.00 MB||296960||1");
    // Its partitions from its table, its volumes as logical drives.
    EXPECT_EQ(tree.Children(diskItems[0]).size(), 3u);
    auto driveItems = tree.Children(session.drives.logicalDrives);
    ASSERT_EQ(driveItems.size(), 3u);
    // E: is the mounted sdb2: 65536 sectors times 512 is 32.00 MB.
    EXPECT_EQ(tree.Text(driveItems[1]), "E:\\ (32.00 MB - FAT16FIX - FAT16)");
    SelectDriveItem(session, driveItems[1]);
    EXPECT_EQ(session.drives.properties[1].value, "65536");
    EXPECT_EQ(session.drives.properties[3].value, "E:");
    EXPECT_EQ(session.drives.properties[8].value, "12345678");
    // Only the mounted drive has a known free space; D: below is not mounted and shows the text
    // with its trailing space.
    EXPECT_NE(session.drives.properties[6].value, "Unknown Size "); // mounted: free space known
    SelectDriveItem(session, driveItems[0]);
    EXPECT_EQ(session.drives.properties[6].value, "Unknown Size ");
    // Nothing was written through the node.
    EXPECT_EQ(session.drives.logicalDriveList.front(), "\\\\.\\D:|131072");
}

TEST(DriveTree, GroupsImagesLabelsAndDiskRows)
{
    test::TempDir dir;
    Session session;
    std::vector<std::string> images;
    for (int i = 0; i < 11; ++i)
        images.push_back(test::MakeDisk(dir, "blank" + std::to_string(i) + ".img", 2048 * (i + 1), {}));
    test::AttachOnly(session, images);
    RecordingPage page;
    RefreshDriveTree(session, page);
    const TreeModel& tree = session.drives.tree;
    // Children of kNoItem are the top-level items.
    auto top = tree.Children(kNoItem);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(tree.Text(top[0]), "My Computer");
    EXPECT_EQ(tree.Info(top[0])->image, kImageComputer);
    EXPECT_EQ(tree.Info(session.drives.physicalDrives)->image, kImageDisk);
    EXPECT_EQ(tree.Info(session.drives.logicalDrives)->image, kImageLogicalGroup);
    EXPECT_EQ(SelectionKindText(session.target.selectionKind), "Logical");
    EXPECT_EQ(session.drives.identityList.size(), 11u);
    // Every blank disk waits for the automatic search.
    EXPECT_EQ(session.drives.searchQueue.size(), 11u);
    // The "Physical Drives" rows sort "Disk10" before "Disk2".
    SelectDriveItem(session, session.drives.physicalDrives);
    ASSERT_EQ(session.drives.diskRows.size(), 11u);
    EXPECT_EQ(session.drives.diskRows[0][1], "Disk0");
    EXPECT_EQ(session.drives.diskRows[1][1], "Disk1");
    EXPECT_EQ(session.drives.diskRows[2][1], "Disk10");
    EXPECT_EQ(session.drives.diskRows[3][1], "Disk2");
    EXPECT_EQ(session.drives.diskRows[0][3], "1.00 MB - Removable Media");

    // No device at all: the no-device dialog, and the tree stays empty.
    Session empty;
    // No images and no hardware listing leave nothing to list.
    test::AttachOnly(empty, {});
    RecordingPage emptyPage;
    EXPECT_FALSE(ListDevicesOrAsk(empty, emptyPage));
    EXPECT_EQ(emptyPage.noDeviceCount, 1);
    EXPECT_FALSE(HasDevices(empty));
}

TEST(DriveTree, NextFillsTheTargetByEachPagesRules)
{
    std::string image = test::FixtureImage("disk_mbr");
    struct Case {
        const char* what;
        PageKind page;
        std::function<TreeHandle(const Session&)> item;
        std::function<void(Session&)> adjust;
        bool starts;
        std::string message;
        std::string path;
        std::string fileSystem;
        std::uint64_t start, end;
    };
    // The items are looked up through lambdas because each case builds a new session and tree, so
    // handles cannot be shared.
    auto disk = [](const Session& s) { return DiskItem(s, 0); };
    auto driveE = [](const Session& s) { return DriveItem(s, 'E'); };
    // The third record of disk 0's partition list, sectors 198656 to 296960.
    auto part3 = [](const Session& s) { return s.drives.partitions[0].records[2].item; };
    auto none = [](Session&) {};
    // The quotes around the field names are typographic quote characters written as UTF-8 escapes.
    const std::string endMessage
        = "The value of \xE2\x80\x98" "End Sector\xE2\x80\x99 cannot be less than or equal to the \xE2\x80\x98"
          "Start Sector\xE2\x80\x99 of the Drive.";
    const Case cases[] = {
        { "group item", PageKind::Basic, [](const Session& s) { return s.drives.logicalDrives; }, none, false,
            "First you need to select Physical or Logical Drive from the Tree, which you want to recover.", "", "", 0, 0 },
        { "basic partition", PageKind::Basic, part3, none, true, "", "\\\\.\\PhysicalDrive0", "NTFS", 198656, 296960 },
        { "basic whole disk, dialog says go back", PageKind::Basic, disk,
            [](Session&) {}, false, "", "", "", 0, 0 },
        { "basic logical drive remapped", PageKind::Basic, driveE, none, true, "", "\\\\.\\PhysicalDrive0", "FAT16",
            133120, 198656 },
        { "deep logical drive, range carried to the disk", PageKind::Deep, driveE,
            [](Session& s) { s.drives.range.start = "100"; s.drives.range.end = "65000"; }, true, "",
            "\\\\.\\PhysicalDrive0", "FAT16", 133220, 198120 },
        { "deep without a file system", PageKind::Deep, disk, none, false,
            "Select file system type for recovery of selected drive.", "", "", 0, 0 },
        { "deep empty range", PageKind::Deep, part3, [](Session& s) { s.drives.range.end = "198656"; }, false,
            endMessage, "", "", 0, 0 },
        { "carving without a start", PageKind::Signature, disk, [](Session& s) { s.drives.range.start.clear(); },
            false, "Please enter the \xE2\x80\x98" "Start Sector\xE2\x80\x99 of the Drive.", "", "", 0, 0 },
        { "carving partition", PageKind::Photo, part3, none, true, "", "\\\\.\\PhysicalDrive0", "", 198656, 296960 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        test::AttachOnly(session, { image }, c.page);
        RecordingPage page;
        // Makes the whole-disk dialog answer go back, for the whole-disk case.
        page.wholeDiskAnswer = false;
        RefreshDriveTree(session, page);
        SelectDriveItem(session, c.item(session));
        // Runs after the selection so that its range edits are what FillScanTarget sees.
        c.adjust(session);
        // Every case starts with no file system, so any file system in the target comes from the
        // selected item; a whole disk has none, giving the Deep message.
        session.target.fileSystem = FsKind::None;
        EXPECT_EQ(FillScanTarget(session, page), c.starts);
        if (!c.message.empty()) {
            ASSERT_EQ(page.messages.size(), 1u);
            EXPECT_EQ(page.messages[0].text, c.message);
        }
        // A refused case leaves the target unchecked.
        if (!c.starts)
            continue;
        EXPECT_TRUE(page.messages.empty());
        EXPECT_EQ(session.target.devicePath, c.path);
        EXPECT_EQ(FsKindText(session.target.fileSystem), c.fileSystem);
        EXPECT_EQ(session.target.startSector, c.start);
        EXPECT_EQ(session.target.endSector, c.end);
    }
}

TEST(CliDrives, DisksPartitionsAndNoDevice)
{
    // No device: the no-device message on stderr, exit 2.
    auto none = Cli("disks");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("Could not find any USB Removable Media connected to your Computer."), std::string::npos);

    // A bare volume's disk shows the partition the automatic search found.
    auto bare = Cli("--image " + test::ShellQuote(test::FixtureImage("fat16")) + " --json disks");
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    auto partitions = nlohmann::json::parse(bare.out)["physical"][0]["partitions"];
    ASSERT_EQ(partitions.size(), 1u);
    EXPECT_EQ(partitions[0]["label"], "Partition - 1 ( FAT16 )");
    EXPECT_EQ(partitions[0]["found"], true);

    std::string lost = test::FixtureImage("part_mbr4_lost");
    // The hash taken before and after shows the partition search left the image unchanged.
    std::string before = test::Sha256OfFile(lost);
    auto search = Cli("--image " + test::ShellQuote(lost) + " --json partitions --disk 0");
    ASSERT_EQ(search.exitCode, 0) << search.err;
    auto added = nlohmann::json::parse(search.out)["added"];
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[2]["label"], "Partition - 3 ( NTFS )");
    EXPECT_EQ(added[2]["start"], 131072);
    EXPECT_EQ(test::Sha256OfFile(lost), before);

    // The drive's range is given relative to the volume: sectors 0 to 65536.
    auto drive = Cli("--image " + test::ShellQuote(test::FixtureImage("disk_mbr")) + " partitions --drive E:");
    ASSERT_EQ(drive.exitCode, 0) << drive.err;
    EXPECT_EQ(drive.out, "Recognised1  FAT16  sectors 0-65536\n");
    // Every partition of disk_mbr is already in its table, so the search adds none and exits 1.
    auto nothing = Cli("--image " + test::ShellQuote(test::FixtureImage("disk_mbr")) + " partitions --disk 0");
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_NE(nothing.err.find("No more partitions found in selected Disk ( Disk - 0 )"), std::string::npos);
    // Each of these argument sets is a usage error and exits 2, as the no-device case does.
    for (const char* bad : { "partitions", "partitions --disk 0 --partition 1", "partitions --disk 3" })
        EXPECT_EQ(Cli("--image " + test::ShellQuote(lost) + " " + bad).exitCode, 2) << bad;
}
