// The lost-partition search: the disk probe on a disk whose table was zeroed,
// its stop, its geometry and the validation mode; the range scan of a drive;
// and Basic scans started from found partitions, drives and whole disks.

#include "drive_support.h"
#include "recovery/basic_scan.h"
#include "formats/fat/fat_bpb.h"
#include "platform/format_size.h"
#include "drives/drive_selection.h"
#include "recovery/partitions/partition_search.h"
#include "drives/partition_table.h"
#include "recovery/partitions/range_scan.h"
#include "app/target_selection.h"

#include <cstring>
#include <functional>
#include <set>

using namespace stelvoran;

namespace {

// A copy of a fixture disk with its sector 0 (the partition table) zeroed.
std::string ZeroedTableCopy(const test::TempDir& dir, const std::string& fixture)
{
    std::string copy = dir.Path() + "/" + fixture + "_lost.img";
    auto cp = test::RunCommand("cp --sparse=always " + test::ShellQuote(test::FixtureImage(fixture)) + " "
        + test::ShellQuote(copy) + " && dd if=/dev/zero of=" + test::ShellQuote(copy)
        + " bs=512 count=1 conv=notrunc status=none");
    EXPECT_EQ(cp.exitCode, 0) << cp.err;
    return copy;
}

// Lists a session over `image` on the Deep page (no automatic search) and
// selects disk 0.
void ListAndSelectDisk(Session& session, const std::string& image)
{
    test::AttachOnly(session, { image }, PageKind::Deep);
    RecordingPage page;
    RefreshDriveTree(session, page);
    SelectDriveItem(session, DiskItem(session, 0));
    ASSERT_EQ(SelectionKindText(session.target.selectionKind), "Hard Disk");
}

// Stops the search as soon as it has found `after` partitions.
class StoppingPage : public RecordingPage {
public:
    StoppingPage(const Session& session, std::uint32_t after)
        : m_session(session)
        , m_after(after)
    {
    }
    bool StopRequested() const override { return m_session.drives.foundCount >= m_after; }

private:
    const Session& m_session;
    std::uint32_t m_after;
};

std::set<std::string> FolderNames(const Session& session)
{
    std::set<std::string> names;
    for (const auto& [item, depth] : session.results.resultTree.PreOrder())
        names.insert(std::to_string(depth) + ":" + session.results.resultTree.Text(item));
    return names;
}

}

TEST(PartitionSearch, FindsEveryVolumeOfAZeroedTableOnceAndMarksThem)
{
    Session session;
    ListAndSelectDisk(session, test::FixtureImage("part_mbr4_lost"));
    ASSERT_TRUE(test::ListedPartitions(session, 0).empty());

    RecordingPage page;
    ASSERT_TRUE(SearchMorePartitions(session, page));
    auto found = test::ListedPartitions(session, 0);
    // FAT16 at 63 (head 1 of cylinder 0), FAT32 at 48195 (head 0 of
    // cylinder 3), NTFS and FAT32 on 1 MiB boundaries that no cylinder
    // probe reads. Ends: start + the boot sector's count.
    const test::Listed expected[] = {
        { "Partition - 1 ( FAT16 )", 63, 63 + 40960, true },
        { "Partition - 2 ( FAT32 )", 48195, 48195 + 81920, true },
        { "Partition - 3 ( NTFS )", 131072, 131072 + 32767, true },
        { "Partition - 4 ( FAT32 )", 165888, 165888 + 81920, true },
    };
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].label, expected[i].label);
        EXPECT_EQ(found[i].start, expected[i].start);
        EXPECT_EQ(found[i].end, expected[i].end);
        EXPECT_TRUE(found[i].found);
        TreeHandle item = session.drives.partitions[0].records[i].item;
        EXPECT_EQ(session.drives.tree.Info(item)->colour, kFoundColour);
    }
    // The found volumes match the ones mmls reads from the intact disk.
    auto peer = test::MmlsPartitions(test::FixtureImage("part_mbr4"));
    for (const auto& f : found) {
        EXPECT_TRUE(std::any_of(peer.begin(), peer.end(), [&](const auto& p) { return p.start == f.start; }))
            << f.start;
    }
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].text, "Found 4 more partitions in selected Disk ( Disk - 0 )");
    // The end selects the first partition.
    EXPECT_EQ(SelectionKindText(session.target.selectionKind), "part");
    EXPECT_EQ(session.drives.properties[4].value, "63");

    // A second search adds nothing.
    SelectDriveItem(session, DiskItem(session, 0));
    RecordingPage again;
    ASSERT_TRUE(SearchMorePartitions(session, again));
    EXPECT_EQ(test::ListedPartitions(session, 0).size(), 4u);
    ASSERT_EQ(again.messages.size(), 1u);
    EXPECT_EQ(again.messages[0].text, "No more partitions found in selected Disk ( Disk - 0 )");
}

TEST(PartitionSearch, AddsNothingToAnIntactTableAndRunsOnlyFromTheButtonOrAutomatically)
{
    Session session;
    ListAndSelectDisk(session, test::FixtureImage("disk_mbr"));
    // Without the button's search kind a probe reads nothing.
    RecordingPage idle;
    ProbeDisk(session, idle, CurrentDiskRequest(session, DiskItem(session, 0)));
    EXPECT_EQ(idle.Text(TextRole::EndSector), "");
    SelectDriveItem(session, DiskItem(session, 0));
    RecordingPage page;
    ASSERT_TRUE(SearchMorePartitions(session, page));
    // The NTFS volume's boot count is one short of the table's size: still the same volume.
    EXPECT_EQ(test::ListedPartitions(session, 0).size(), 3u);
    EXPECT_EQ(page.messages.at(0).text, "No more partitions found in selected Disk ( Disk - 0 )");
}

TEST(PartitionSearch, StopKeepsWhatWasFound)
{
    Session session;
    ListAndSelectDisk(session, test::FixtureImage("part_mbr4_lost"));
    StoppingPage page(session, 2);
    ASSERT_TRUE(SearchMorePartitions(session, page));
    auto found = test::ListedPartitions(session, 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].start, 48195u);
    EXPECT_TRUE(page.messages.empty()); // a stopped search shows no result
    EXPECT_FALSE(session.drives.searchRunning);
}

TEST(PartitionSearch, GeometryIsNormalisedUnlessItHas63SectorsATrack)
{
    test::TempDir dir;
    std::string image = test::MakeDisk(dir, "blank.img", 100000, {});
    Session session;
    ListAndSelectDisk(session, image);
    session.drives.searchKind = kSearchKindButton;
    ProbeRequest request = CurrentDiskRequest(session, DiskItem(session, 0));
    request.cylinders = 1000;
    request.heads = 64;
    request.sectorsPerTrack = 32;
    RecordingPage page;
    ProbeDisk(session, page, request);
    EXPECT_EQ(page.TextHistory(TextRole::EndSector).front(), " / 127 reading");
    request.heads = 16;
    request.sectorsPerTrack = 63;
    RecordingPage kept;
    ProbeDisk(session, kept, request);
    EXPECT_EQ(kept.TextHistory(TextRole::EndSector).front(), " / 1000 reading");
    // Nothing found: the whole disk shows as partition 1.
    EXPECT_EQ(session.drives.selectionName, "Partition - 1 ( FAT32 )");
    EXPECT_EQ(kept.messages.at(0).text, "No more partitions found in selected Disk ( Disk - 0 )");
}

TEST(PartitionSearch, BootSectorTests)
{
    std::array<std::uint8_t, 512> sector {};
    EXPECT_FALSE(ProbeBootSector(sector));
    sector[510] = 0x55;
    sector[511] = 0xAA;
    EXPECT_FALSE(ProbeBootSector(sector));
    sector[85] = '3';
    sector[86] = '2';
    WriteU32(sector, 32, 0x90000000); // above 2^31: not sign-extended
    ASSERT_TRUE(ProbeBootSector(sector));
    EXPECT_EQ(FsKindText(ProbeBootSector(sector)->fileSystem), "FAT32");
    EXPECT_EQ(ProbeBootSector(sector)->sectors, 0x90000000u);
    sector = {};
    sector[510] = 0x55;
    sector[511] = 0xAA;
    sector[57] = '1';
    sector[58] = '6';
    WriteU16(sector, 19, 20000); // a small FAT16 volume counts in 16 bits
    EXPECT_EQ(ProbeBootSector(sector)->sectors, 20000u);
    sector = {};
    sector[510] = 0x55;
    sector[511] = 0xAA;
    std::memcpy(&sector[3], "NTFS", 4);
    WriteU64(sector, 40, 0x123456789ull);
    EXPECT_EQ(FsKindText(ProbeBootSector(sector)->fileSystem), "NTFS");
    EXPECT_EQ(ProbeBootSector(sector)->sectors, 0x123456789ull);
    WriteU16(sector, 11, 4096); // 4,096-byte sectors are counted in 512-byte units
    EXPECT_EQ(ProbeBootSector(sector)->sectors, 0x123456789ull * 8);

    EXPECT_EQ(SearchResultText(true, 2, "Disk", 1, {}), "Found 2 more partitions in selected Disk ( Disk - 1 )");
    EXPECT_EQ(SearchResultText(false, 0, "Drive", 0, "E:"), "No more partitions found in selected Drive ( Drive - E: )");
}

TEST(PartitionSearch, ValidationModeHandsTheFirstVolumeToTheScan)
{
    Session session;
    ListAndSelectDisk(session, test::FixtureImage("part_mbr4_lost"));
    RecordingPage page;
    ASSERT_TRUE(ValidateWholeDisk(session, page, DiskItem(session, 0)));
    EXPECT_EQ(session.target.startSector, 63u);
    EXPECT_EQ(FsKindText(session.target.fileSystem), "FAT16");
    SectorBuffer boot {};
    ASSERT_TRUE(session.reader.ReadSectors(test::FixtureImage("part_mbr4_lost"), 63, boot));
    EXPECT_EQ(session.decodedParams.firstFat, 63u + ReadFat16BootFields(boot).reservedSectors);
    EXPECT_TRUE(test::ListedPartitions(session, 0).empty()); // nothing recorded
    EXPECT_FALSE(session.drives.validationMode);
}

TEST(PartitionSearch, AutomaticSearchOfDisksListedWithoutPartitions)
{
    Session session;
    test::AttachOnly(session, { test::FixtureImage("fat16"), test::FixtureImage("disk_mbr") });
    RecordingPage page;
    RefreshDriveTree(session, page);
    ASSERT_EQ(session.drives.searchQueue.size(), 1u); // the bare volume
    RunAutomaticSearch(session, page);
    auto found = test::ListedPartitions(session, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "Partition - 1 ( FAT16 )");
    EXPECT_EQ(found[0].start, 0u);
    EXPECT_TRUE(found[0].found);
    EXPECT_EQ(page.messages.at(0).text, "Found 1 more partitions in selected Disk ( Disk - 0 )");
    // Started with a recovery log, the automatic search says nothing.
    Session quiet;
    test::AttachOnly(quiet, { test::FixtureImage("fat16") });
    quiet.drives.startedWithLog = true;
    RecordingPage quietPage;
    RefreshDriveTree(quiet, quietPage);
    RunAutomaticSearch(quiet, quietPage);
    EXPECT_EQ(test::ListedPartitions(quiet, 0).size(), 1u);
    EXPECT_TRUE(quietPage.messages.empty());
}

TEST(RangeScan, RecognisesVolumesInADriveOnce)
{
    test::TempDir dir;
    // A copy of the bare FAT16 volume with more boot sectors in its data
    // area: NTFS claiming more than the drive, NTFS claiming nothing, FAT16
    // whose two counts are 0.
    std::string image = dir.Path() + "/drive.img";
    ASSERT_EQ(test::RunCommand("cp --sparse=always " + test::ShellQuote(test::FixtureImage("fat16")) + " "
                  + test::ShellQuote(image)).exitCode, 0);
    std::vector<std::uint8_t> ntfs(512, 0), ntfsEmpty, fatEmpty(512, 0);
    std::memcpy(&ntfs[3], "NTFS", 4);
    ntfs[13] = 8;
    ntfs[510] = 0x55;
    ntfs[511] = 0xAA;
    WriteU64(ntfs, 40, 1000000000);
    ntfsEmpty = ntfs;
    WriteU64(ntfsEmpty, 40, 0);
    fatEmpty[57] = '1';
    fatEmpty[58] = '6';
    fatEmpty[510] = 0x55;
    fatEmpty[511] = 0xAA;
    int fd = ::open(image.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, ntfs.data(), 512, 40000 * 512), 512);
    ASSERT_EQ(::pwrite(fd, ntfsEmpty.data(), 512, 41000 * 512), 512);
    ASSERT_EQ(::pwrite(fd, fatEmpty.data(), 512, 42000 * 512), 512);
    ::close(fd);

    Session session;
    test::AttachOnly(session, { image }, PageKind::Deep);
    RecordingPage page;
    RefreshDriveTree(session, page);
    TreeHandle drive = DriveItem(session, 'D');
    ASSERT_NE(drive, kNoItem);
    SelectDriveItem(session, drive);
    ASSERT_TRUE(SearchMorePartitions(session, page));

    const ResultTable& table = session.results.recognisedPartitionTable;
    ASSERT_EQ(table.RowCount(), 3u);
    struct Row {
        const char* name;
        const char* fs;
        std::uint64_t start, end;
    };
    const Row rows[] = { { "Recognised1", "FAT16", 0, 65536 }, { "Recognised2", "NTFS", 40000, 65536 },
        { "Recognised3", "FAT16", 42000, 42000 } };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.GetCell(i, RecognisedCol::SerialNo), "Log|\\\\.\\D:|");
        EXPECT_EQ(table.GetCell(i, RecognisedCol::FoundFileSystem), rows[i].name);
        EXPECT_EQ(table.GetCell(i, RecognisedCol::FileSystemName), rows[i].fs);
        EXPECT_EQ(table.GetNumber(i, RecognisedCol::StartSector), rows[i].start);
        EXPECT_EQ(table.GetNumber(i, RecognisedCol::EndSector), rows[i].end);
    }
    // The FAT16 figures agree with the boot-sector decoder.
    SectorBuffer boot {};
    ASSERT_TRUE(session.reader.ReadSectors(image, 0, boot));
    FatBootFields fields = ReadFat16BootFields(boot);
    EXPECT_EQ(table.GetNumber(0, RecognisedCol::Spf), fields.sectorsPerFat);
    EXPECT_EQ(table.GetNumber(0, RecognisedCol::FirstFat), fields.reservedSectors);
    EXPECT_EQ(table.GetNumber(0, RecognisedCol::RootStartSec), fields.reservedSectors + 2u * fields.sectorsPerFat);
    auto items = session.drives.tree.Children(drive);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(session.drives.tree.Text(items[0]), "Recognised1 - " + FormatSize(65536ull * 512) + " - FAT16");
    EXPECT_EQ(page.messages.at(0).text, "Found 3 more partitions in selected Drive ( Drive - D: )");
    // The last find is selected; Next fills the target from its row.
    EXPECT_EQ(SelectionKindText(session.target.selectionKind), "Recognised");
    EXPECT_EQ(session.drives.range.start, "42000");
    EXPECT_EQ(FsKindText(session.drives.fsChoice.load()), "FAT16");
    // Its range is empty: Next refuses it. The NTFS entry starts a scan.
    EXPECT_FALSE(FillScanTarget(session, page));
    SelectDriveItem(session, items[1]);
    ASSERT_TRUE(FillScanTarget(session, page));
    EXPECT_EQ(session.target.devicePath, "\\\\.\\D:");
    EXPECT_EQ(FsKindText(session.target.fileSystem), "NTFS");
    EXPECT_EQ(session.target.rangeStart, 40000u);
    EXPECT_EQ(session.target.rangeEnd, 65536u);
    EXPECT_EQ(session.target.startSector, 40000u);

    // A second scan adds nothing.
    SelectDriveItem(session, drive);
    RecordingPage again;
    ASSERT_TRUE(SearchMorePartitions(session, again));
    EXPECT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(again.messages.at(0).text, "No more partitions found in selected Drive ( Drive - D: )");
}

TEST(PartitionSearch, BasicScansFromFoundPartitionsDrivesAndWholeDisksReadTheirVolume)
{
    // The reference: the bare FAT16 volume scanned as drive D:.
    Session reference;
    test::AttachOnly(reference, { test::FixtureImage("fat16") });
    std::string error;
    ASSERT_TRUE(SelectDriveTarget(reference, 'D', &error)) << error;
    PrepareScanRange(reference, "Basic Search");
    RecordingPage referencePage;
    RunBasicScan(reference, referencePage);
    auto expected = FolderNames(reference);
    ASSERT_GT(expected.size(), 3u);

    test::TempDir dir;
    std::string lost = ZeroedTableCopy(dir, "disk_mbr");
    std::string before = test::Sha256OfFile(lost);
    struct Start {
        const char* what;
        std::string image;
        std::function<bool(Session&, std::string*)> select;
        std::uint64_t start, end;
    };
    const Start starts[] = {
        // The FAT16 volume that the automatic search found again as partition 2.
        { "found partition", lost, [](Session& s, std::string* e) { return SelectPartitionTarget(s, 0, 2, e); }, 133120,
            133120 + 65536 },
        // Drive E: of the intact disk, scanned through disk 0.
        { "logical drive", test::FixtureImage("disk_mbr"),
            [](Session& s, std::string* e) { return SelectDriveTarget(s, 'E', e); }, 133120, 133120 + 65536 },
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        Session session;
        test::AttachOnly(session, { s.image });
        ASSERT_TRUE(s.select(session, &error)) << error;
        PrepareScanRange(session, "Basic Search");
        EXPECT_EQ(session.target.devicePath, "\\\\.\\PhysicalDrive0");
        EXPECT_EQ(FsKindText(session.target.fileSystem), "FAT16");
        EXPECT_EQ(session.target.startSector, s.start);
        EXPECT_EQ(session.target.endSector, s.end);
        RecordingPage page;
        RunBasicScan(session, page);
        EXPECT_EQ(FolderNames(session), expected);
    }
    EXPECT_EQ(test::Sha256OfFile(lost), before);

    // A whole disk: from sector 63 to its end, with the file system of its
    // single partition.
    Session whole;
    test::AttachOnly(whole, { test::FixtureImage("fat16") });
    ASSERT_TRUE(SelectDiskTarget(whole, 0, &error)) << error;
    PrepareScanRange(whole, "Basic Search");
    EXPECT_EQ(SelectionKindText(whole.target.selectionKind), "Hard Disk");
    EXPECT_EQ(FsKindText(whole.target.fileSystem), "FAT16");
    EXPECT_EQ(whole.target.startSector, 63u);
    EXPECT_EQ(whole.target.endSector, 65536u);
}

TEST(RangeScan, BootSectorCopiesAreNotVolumes)
{
    // FAT32 keeps a copy at sector 6, NTFS one at its end: one entry each.
    for (const char* fixture : { "fat32", "ntfs" }) {
        SCOPED_TRACE(fixture);
        Session session;
        test::AttachOnly(session, { test::FixtureImage(fixture) }, PageKind::Deep);
        RecordingPage page;
        RefreshDriveTree(session, page);
        SelectDriveItem(session, DriveItem(session, 'D'));
        ASSERT_TRUE(SearchMorePartitions(session, page));
        ASSERT_EQ(session.results.recognisedPartitionTable.RowCount(), 1u);
        EXPECT_EQ(session.results.recognisedPartitionTable.GetNumber(0, RecognisedCol::StartSector), 0u);
    }
}
