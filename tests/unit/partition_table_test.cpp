// Partition tables: the MBR, EBR-chain and GPT walks on disks made by sfdisk,
// checked against mmls; and the table's own edge cases on hand-made sectors.

#include "drive_support.h"
#include "results/fs_names.h"
#include "drives/partition_table.h"

using namespace stelvoran;
using test::Entry;
using test::Listed;
using test::Signature;

namespace {

struct Expected {
    std::string fs;
    std::uint64_t start;
};

struct TableCase {
    const char* image;
    bool gpt;
    std::vector<Expected> partitions; // in the walk's numbering
};

}

TEST(PartitionTable, WalksMatchMmlsOnSfdiskDisks)
{
    const TableCase cases[] = {
        // Four primaries; the fourth is typed 0x07 but holds FAT32: the signature wins.
        { "part_mbr4", false, { { "FAT16", 63 }, { "FAT32", 48195 }, { "NTFS", 131072 }, { "FAT32", 165888 } } },
        // Primaries first, then the logical partitions of the 0x05 chain; the
        // unformatted logical of type 0x01 is FAT16 by its type.
        { "part_ext", false,
            { { "FAT32", 2048 }, { "NTFS", 184320 }, { "FAT16", 86016 }, { "NTFS", 129024 }, { "FAT16", 163840 } } },
        // The same chain linked on through the third and fourth slots of its EBRs.
        { "part_ext_link", false,
            { { "FAT32", 2048 }, { "NTFS", 184320 }, { "FAT16", 86016 }, { "NTFS", 129024 }, { "FAT16", 163840 } } },
        // Protective MBR, then GPT: no MSR, no unformatted entry, and the
        // entry after the unused sixth is still listed.
        { "part_gpt", true, { { "FAT32", 34816 }, { "NTFS", 116736 }, { "FAT16", 149504 }, { "FAT16", 198656 } } },
        { "disk_mbr", false, { { "FAT32", 2048 }, { "FAT16", 133120 }, { "NTFS", 198656 } } },
        // A partition in the disk's last 12 MiB is listed, and so is the entry after it.
        { "part_tail", false, { { "FAT16", 49152 }, { "FAT16", 2048 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::string image = test::FixtureImage(c.image);
        Session session;
        test::AttachOnly(session, { image });
        RecordingPage page;
        RefreshDriveTree(session, page);

        auto listed = test::ListedPartitions(session, 0);
        auto peer = test::MmlsPartitions(image);
        const std::vector<Expected>& expected = c.partitions;
        ASSERT_EQ(listed.size(), expected.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].label, PartitionLabel(static_cast<int>(i + 1), expected[i].fs));
            EXPECT_EQ(listed[i].start, expected[i].start);
            EXPECT_FALSE(listed[i].found);
            auto row = std::find_if(peer.begin(), peer.end(), [&](const auto& p) { return p.start == listed[i].start; });
            ASSERT_NE(row, peer.end()) << "mmls has no partition at " << listed[i].start;
            // MBR and EBR: the first sector after; GPT: the last sector.
            EXPECT_EQ(listed[i].end, c.gpt ? row->end : row->start + row->length);
        }
        // The partition items sit under the disk item in the same order.
        TreeHandle disk = DiskItem(session, 0);
        ASSERT_NE(disk, kNoItem);
        auto children = session.drives.tree.Children(disk);
        ASSERT_EQ(children.size(), listed.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(session.drives.tree.Text(children[i]), listed[i].label);
            EXPECT_EQ(session.drives.tree.Info(children[i])->image, kImageVolume);
        }
        EXPECT_TRUE(session.drives.searchQueue.empty());
    }
}

TEST(PartitionTable, TableEdgeCases)
{
    test::TempDir dir;
    const std::uint64_t disk = 100000;
    struct Case {
        const char* name;
        std::vector<test::SectorPatch> patches;
        std::vector<Listed> expected;
    };
    const Case cases[] = {
        // Only 0x55 at byte 510 (byte 511 damaged) still counts as a table.
        { "half_signature", { Entry(0, 0, 0x06, 2048, 30000), { 0, 510, { 0x55 } } },
            { { "Partition - 1 ( FAT16 )", 2048, 32048, false } } },
        // No 0x55 0xAA: nothing.
        { "no_signature", { Entry(0, 0, 0x06, 2048, 30000) }, {} },
        // Partitions near the disk's end are listed like any other, up to
        // one in its last sector; an entry past the end is skipped and the
        // walk goes on.
        { "near_end", { Entry(0, 0, 0x0C, disk - 24576, 24576), Signature(0) },
            { { "Partition - 1 ( FAT32 )", disk - 24576, disk, false } } },
        { "last_12_mib",
            { Entry(0, 0, 0x0C, disk - 24575, 24575), Entry(0, 1, 0x06, 2048, 1000), Entry(0, 2, 0x07, disk - 1, 1),
                Signature(0) },
            { { "Partition - 1 ( FAT32 )", disk - 24575, disk, false }, { "Partition - 2 ( FAT16 )", 2048, 3048, false },
                { "Partition - 3 ( NTFS )", disk - 1, disk, false } } },
        { "past_end", { Entry(0, 0, 0x06, disk, 1000), Entry(0, 1, 0x06, 2048, 1000), Signature(0) },
            { { "Partition - 1 ( FAT16 )", 2048, 3048, false } } },
        // Type 0x01 is not listed as a primary; unknown types neither.
        { "primary_fat12", { Entry(0, 0, 0x01, 2048, 1000), Entry(0, 1, 0x83, 4096, 1000), Signature(0) }, {} },
        // An EBR chain that links back to itself ends after its one logical.
        { "ebr_loop",
            { Entry(0, 0, 0x0F, 10000, 50000), Signature(0), Entry(10000, 0, 0x06, 2048, 1000),
                Entry(10000, 1, 0x05, 0, 50000) },
            { { "Partition - 1 ( FAT16 )", 12048, 13048, false } } },
        // A chain of two EBRs that point at each other: two logicals, then the end.
        { "ebr_cycle",
            { Entry(0, 0, 0x05, 10000, 50000), Signature(0), Entry(10000, 0, 0x0B, 100, 500),
                Entry(10000, 1, 0x0F, 20000, 1000), Entry(30000, 0, 0x07, 100, 500), Entry(30000, 1, 0x05, 0, 1000) },
            { { "Partition - 1 ( FAT32 )", 10100, 10600, false }, { "Partition - 2 ( NTFS )", 30100, 30600, false } } },
        // A logical entry pointing past the disk is not a partition.
        { "ebr_past_disk",
            { Entry(0, 0, 0x0F, 10000, 50000), Signature(0), Entry(10000, 0, 0x06, 0xFFFFFF00, 1000) }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = test::MakeDisk(dir, std::string(c.name) + ".img", disk, c.patches);
        Session session;
        test::AttachOnly(session, { image });
        RecordingPage page;
        RefreshDriveTree(session, page);
        auto listed = test::ListedPartitions(session, 0);
        ASSERT_EQ(listed.size(), c.expected.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].label, c.expected[i].label);
            EXPECT_EQ(listed[i].start, c.expected[i].start);
            EXPECT_EQ(listed[i].end, c.expected[i].end);
        }
        // A disk listed without partitions waits for the automatic search.
        EXPECT_EQ(session.drives.searchQueue.size(), listed.empty() ? 1u : 0u);
    }
}

TEST(PartitionTable, StopsRecordingAtTwentySixPartitions)
{
    test::TempDir dir;
    // A chain of 30 EBRs, each with one FAT16 logical.
    std::vector<test::SectorPatch> patches = { Entry(0, 0, 0x0F, 1000, 90000), Signature(0) };
    for (std::uint32_t i = 0; i < 30; ++i) {
        patches.push_back(Entry(1000 + i * 100, 0, 0x06, 10, 50));
        patches.push_back(Entry(1000 + i * 100, 1, 0x05, (i + 1) * 100, 100));
    }
    std::string image = test::MakeDisk(dir, "many.img", 100000, patches);
    Session session;
    test::AttachOnly(session, { image });
    RecordingPage page;
    RefreshDriveTree(session, page);
    auto listed = test::ListedPartitions(session, 0);
    ASSERT_EQ(listed.size(), 26u);
    EXPECT_EQ(listed.back().label, "Partition - 26 ( FAT16 )");
    EXPECT_EQ(listed.back().start, 1000u + 25 * 100 + 10);
}

TEST(PartitionTable, NameHelpers)
{
    EXPECT_EQ(FsKindText(NormaliseFsName(" FAT ")), "FAT16");
    EXPECT_EQ(FsKindText(NormaliseFsName("FAT16")), "FAT16");
    EXPECT_EQ(FsKindText(NormaliseFsName("FAT32")), "FAT32");
    EXPECT_EQ(FsKindText(NormaliseFsName("NTFS")), "NTFS");
    EXPECT_EQ(FsKindText(NormaliseFsName("exfat")), "exFAT");
    EXPECT_EQ(FsKindText(NormaliseFsName("FAT12")), "FAT12");
    EXPECT_EQ(FsKindText(NormaliseFsName("ext4")), "Unknown");
    EXPECT_EQ(FsKindText(NormaliseFsName("")), "Unknown");
    const std::uint64_t gib = 2097152;
    EXPECT_EQ(FsKindText(GuessFsBySize(0, 35 * gib)), "NTFS");
    EXPECT_EQ(FsKindText(GuessFsBySize(0, 35 * gib - 1)), "FAT32");
    EXPECT_EQ(FsKindText(GuessFsBySize(63, 63 + 2048)), "FAT32");
    EXPECT_EQ(FsKindText(GuessFsBySize(0, 1000)), "Unknown");
    EXPECT_EQ(FsKindText(GuessFsBySize(500, 100)), "Unknown");
    EXPECT_EQ(FsNameFromLabel("Partition - 1 ( NTFS )"), "NTFS");
    EXPECT_EQ(FsNameFromLabel("no brackets"), "");
    EXPECT_EQ(DiskNumberFromLabel("Removable Media (Disk1 - 7.45 GB)"), 1);
    EXPECT_EQ(DiskNumberFromLabel("External hard disk media (Disk12 - 1.00 TB)"), 12);
    EXPECT_EQ(DiskNumberFromLabel("E:\\ (7.45 GB - CARD - FAT32)"), -1);
    EXPECT_EQ(DiskNumberFromLabel("(Disk)"), -1);
}
