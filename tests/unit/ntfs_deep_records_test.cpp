// The NTFS Deep scan on hand-made records: the record decoder (fix-ups
// applied before the name is read, malformed records refused), the indexed
// parent look-up against a walk over the folder list, placement of folders
// whose parents come later, and the cluster size taken from the volume's
// boot sector or its backup.

#include "recovery/ntfs/ntfs_deep_scan.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "support/fixtures.h"
#include "unit/ntfs_scan_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

using namespace stelvoran;
using namespace stelvoran::test;

namespace {

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v)
{
    Put32(b, at, static_cast<std::uint32_t>(v));
    Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

struct RecordPlan {
    std::uint32_t self { 64 };
    std::uint16_t flags { 0x03 };
    std::string name { "Folder" }; // empty: no file-name attribute
    std::uint32_t parent { 5 };
    std::uint8_t nameSpace { 1 };
    // Bytes of a filler attribute before the file name, to move the name.
    std::uint32_t filler { 0 };
    std::uint32_t allocated { 1024 };
};

// A 1024-byte record as it lies on disk: the last two bytes of each sector
// hold the update sequence number, their real bytes are in the array.
std::vector<std::uint8_t> MakeRecord(const RecordPlan& plan)
{
    std::vector<std::uint8_t> r(1024, 0);
    std::copy_n("FILE", 4, r.begin());
    Put16(r, 4, 48);  // update sequence array
    Put16(r, 6, 3);   // sequence number + 2 sectors
    Put16(r, 20, 56); // first attribute
    Put16(r, 22, plan.flags);
    Put32(r, 28, plan.allocated);
    Put32(r, 44, plan.self);
    std::size_t at = 56;
    if (plan.filler) {
        Put32(r, at, 0x10);
        Put32(r, at + 4, plan.filler);
        Put32(r, at + 16, plan.filler - 24);
        Put16(r, at + 20, 24);
        at += plan.filler;
    }
    if (!plan.name.empty()) {
        const std::uint32_t value = 66 + 2 * static_cast<std::uint32_t>(plan.name.size());
        const std::uint32_t length = (24 + value + 7) / 8 * 8;
        Put32(r, at, 0x30);
        Put32(r, at + 4, length);
        Put32(r, at + 16, value);
        Put16(r, at + 20, 24);
        Put64(r, at + 24, plan.parent | (1ULL << 48));
        Put64(r, at + 32, 0x01D0000000000000ULL); // creation time
        r[at + 24 + 64] = static_cast<std::uint8_t>(plan.name.size());
        r[at + 24 + 65] = plan.nameSpace;
        for (std::size_t i = 0; i < plan.name.size(); ++i)
            Put16(r, at + 24 + 66 + 2 * i, static_cast<std::uint8_t>(plan.name[i]));
        at += length;
    }
    Put32(r, at, 0xFFFFFFFF);
    Put32(r, 24, static_cast<std::uint32_t>(at + 8));
    // Move each sector's last two bytes into the array, the sequence number in.
    const std::uint16_t sequence = 0x0007;
    Put16(r, 48, sequence);
    for (std::size_t i = 0; i < 2; ++i) {
        r[50 + 2 * i] = r[512 * i + 510];
        r[51 + 2 * i] = r[512 * i + 511];
        Put16(r, 512 * i + 510, sequence);
    }
    return r;
}

// A sparse image file with records (or any bytes) at given sectors.
std::string WriteImage(const TempDir& dir, std::uint64_t sectors,
    const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>& pieces)
{
    std::string path = dir.Path() + "/deep.img";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(sectors * 512)), 0);
    for (const auto& [sector, bytes] : pieces)
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(sector * 512)),
            static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
}

void SetRangeTarget(Session& session, const std::string& image, std::uint64_t sectors)
{
    session.target.devicePath = image;
    session.target.selectionKind = SelectionKind::Logical;
    session.target.fileSystem = FsKind::Ntfs;
    session.target.modeName = "Deep Search";
    session.target.rangeStart = session.target.startSector = 0;
    session.target.rangeEnd = session.target.endSector = sectors;
}

std::vector<std::uint8_t> NtfsBoot(std::uint8_t sectorsPerCluster, std::uint64_t totalSectors, std::uint16_t sectorBytes = 512)
{
    std::vector<std::uint8_t> b(512, 0);
    std::copy_n("\xEB\x52\x90NTFS    ", 11, b.begin());
    Put16(b, 11, sectorBytes);
    b[13] = sectorsPerCluster;
    Put64(b, 40, totalSectors);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

}

TEST(NtfsDeepRecord, AppliesFixupsBeforeReadingANameAcrossTheSectorEnd)
{
    // The filler puts the name's bytes over offsets 510-511, where the disk
    // holds the sequence number instead.
    RecordPlan plan;
    plan.name = "Straddling";
    plan.filler = 352;
    auto bytes = MakeRecord(plan);
    ASSERT_EQ(bytes[510], 0x07); // the sequence number is in the name on disk
    auto record = ReadRecordAt(bytes, false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Straddling");
    EXPECT_EQ(record->self, 64u);
    EXPECT_EQ(record->parent, 5u);
    EXPECT_TRUE(record->directory);
    EXPECT_FALSE(record->Deleted());
}

TEST(NtfsDeepRecord, DecodesOrRefusesByHeaderAndFlags)
{
    struct Case {
        const char* what;
        RecordPlan plan;
        std::size_t size;
        bool accepted;
        bool hasName;
        std::string name;
    };
    RecordPlan file;
    file.flags = 0x01;
    file.name = "a.txt";
    RecordPlan deletedDir;
    deletedDir.flags = 0x02;
    RecordPlan unnamed;
    unnamed.name = "";
    RecordPlan posix;
    posix.nameSpace = 0;
    posix.name = "po:six";
    RecordPlan bigRecord;
    bigRecord.allocated = 4096;
    RecordPlan otherFlags;
    otherFlags.flags = 0x0D; // an index view record ($Extend children use 0x0D)
    const Case cases[] = {
        { "live directory", RecordPlan {}, 1024, true, true, "Folder" },
        { "file: name left for the listing", file, 1024, true, true, "" },
        { "deleted directory", deletedDir, 1024, true, true, "Folder" },
        { "no file name", unnamed, 1024, true, false, "" },
        { "POSIX name, cleaned", posix, 1024, true, true, "posix" },
        { "4096-byte record", bigRecord, 1024, false, false, "" },
        { "flags beyond file and directory", otherFlags, 1024, false, false, "" },
        { "buffer shorter than a record", RecordPlan {}, 600, false, false, "" },
    };
    for (const Case& c : cases) {
        auto bytes = MakeRecord(c.plan);
        bytes.resize(c.size);
        auto record = ReadRecordAt(bytes, false);
        ASSERT_EQ(record.has_value(), c.accepted) << c.what;
        if (!record)
            continue;
        EXPECT_EQ(record->hasName, c.hasName) << c.what;
        EXPECT_EQ(record->name, c.name) << c.what;
        EXPECT_EQ(record->parent, c.hasName ? c.plan.parent : 0u) << c.what;
    }
    RecordPlan named = file;
    EXPECT_EQ(ReadRecordAt(MakeRecord(named), true)->name, "a.txt") << "decodeAllNames names files";
}

TEST(NtfsDeepFolderIndex, AnswersAsTheWalkFromTheListStart)
{
    // Random folder lists with repeated self numbers, names and parents; the
    // index must give the parent item and the placed-already answer of a walk
    // up to the first folder whose self is the parent.
    std::mt19937 random(20261212);
    for (int round = 0; round < 50; ++round) {
        FolderNodeList nodes;
        DeepFolderIndex index;
        const char* names[] = { "a", "b", "c" };
        for (int step = 0; step < 200; ++step) {
            std::uint32_t self = random() % 12;
            std::uint32_t parent = random() % 12;
            std::string name = names[random() % 3];
            if (random() % 2) {
                FolderNode node;
                node.self = self;
                node.parent = parent;
                node.name = name;
                node.item = static_cast<TreeHandle>(1000 + step);
                nodes.Append(node);
                continue;
            }
            DeepFolderIndex::Lookup expected;
            for (const FolderNode& node : nodes) {
                if (node.self == parent) {
                    expected.parentItem = node.item;
                    break;
                }
                if (node.self == self && node.name == name && node.parent == parent) {
                    expected.placedAlready = true;
                    break;
                }
            }
            DeepFolderIndex::Lookup got = index.Find(nodes, parent, self, name);
            ASSERT_EQ(got.placedAlready, expected.placedAlready) << round << "/" << step;
            if (!expected.placedAlready) {
                ASSERT_EQ(got.parentItem, expected.parentItem) << round << "/" << step;
            }
        }
        nodes.Clear();
        EXPECT_EQ(index.Find(nodes, 1, 2, "a").parentItem, kNoItem) << "a cleared list is indexed afresh";
    }
}

TEST(NtfsDeepScan, PlacesFoldersWhoseParentsComeLaterAndKeepsTheDeletedFlag)
{
    // Sector order: a deleted folder whose parent comes later, an orphan whose
    // parent never comes, a file in the deleted folder, the parent itself, the
    // same parent again (an old copy), and the root's own record.
    RecordPlan lost;
    lost.self = 100;
    lost.parent = 101;
    lost.flags = 0x02;
    lost.name = "Lost";
    RecordPlan orphan;
    orphan.self = 102;
    orphan.parent = 999;
    orphan.name = "Orphan";
    RecordPlan file;
    file.self = 103;
    file.parent = 100;
    file.flags = 0x00;
    file.name = "gone.txt";
    RecordPlan stray = file;
    stray.self = 104;
    stray.parent = 777; // its folder's record is gone
    RecordPlan parent;
    parent.self = 101;
    parent.name = "Parent";
    RecordPlan root;
    root.self = 5;
    root.name = ".";
    TempDir dir;
    // Records at odd sectors too, and one across the first block's end.
    std::string image = WriteImage(dir, 3000,
        { { 7, MakeRecord(lost) }, { 100, MakeRecord(orphan) }, { 333, MakeRecord(file) }, { 400, MakeRecord(stray) },
            { 1023, MakeRecord(parent) }, { 2000, MakeRecord(parent) }, { 2100, MakeRecord(root) } });
    const std::string before = Sha256OfFile(image);
    Session session;
    RecordingPage page;
    SetRangeTarget(session, image, 3000);
    RunNtfsDeepScan(session, page);

    auto folders = TreeFolders(session);
    ASSERT_TRUE(folders.count("Parent"));
    ASSERT_TRUE(folders.count("Parent/Lost"));
    EXPECT_TRUE(folders["Parent/Lost"].deleted);
    EXPECT_FALSE(folders["Parent"].deleted);
    EXPECT_TRUE(folders.count("QZR_Miscellaneous/Orphan"));
    EXPECT_FALSE(folders.count("."));
    int parents = 0;
    for (const FolderNode& node : session.results.folderNodes)
        parents += node.name == "Parent";
    EXPECT_EQ(parents, 1) << "the old copy joins the first";

    ASSERT_EQ(session.results.mftRecordTable.RowCount(), 2u);
    EXPECT_EQ(session.results.mftRecordTable.GetCell(0, MftCol::Sector), "100|333|");
    // A file whose folder record is lost is still reachable: its parent
    // number becomes an unnamed folder under "QZR_Miscellaneous".
    auto files = ListEverything(session);
    bool strayListed = false;
    for (const auto& [path, listed] : files)
        strayListed |= path.starts_with("QZR_Miscellaneous/DIR_") && listed.recordSector == 400;
    EXPECT_TRUE(strayListed);
    EXPECT_EQ(files.at("Parent/Lost/gone.txt").recordSector, 333u);
    EXPECT_EQ(session.scanParams.cluster0Start, 0u);
    EXPECT_EQ(session.scanParams.sectorsPerCluster, kDeepDefaultSectorsPerCluster);
    EXPECT_EQ(FsKindText(session.scanParams.fileSystem), "NTFS");
    EXPECT_EQ(page.Text(TextRole::TotalSectors), "sectors scanned of total 3000");
    EXPECT_EQ(Sha256OfFile(image), before);
}

TEST(NtfsDeepScan, TakesTheClusterSizeFromTheBootSectorOrItsBackup)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pieces;
        std::uint32_t expected;
    };
    // The volume spans sectors 100 to 199; its backup lies at 199.
    const Case cases[] = {
        { "boot sector at the start", { { 100, NtfsBoot(4, 99) } }, 4 },
        { "only the backup", { { 199, NtfsBoot(2, 99) } }, 2 },
        { "backup of another size", { { 199, NtfsBoot(2, 150) } }, kDeepDefaultSectorsPerCluster },
        { "cluster size 3 is no NTFS", { { 100, NtfsBoot(3, 99) } }, kDeepDefaultSectorsPerCluster },
        { "nothing", {}, kDeepDefaultSectorsPerCluster },
        // Clusters of larger sectors come in 512-byte units; the backup lies
        // in the volume's last sector, which begins 2, 4 or 8 units before
        // the end (99 / 4 sectors of 2,048 bytes: the last is 24, at 196).
        { "4,096-byte sectors", { { 100, NtfsBoot(2, 11, 4096) } }, 16 },
        { "1,024-byte sectors", { { 100, NtfsBoot(1, 49, 1024) } }, 2 },
        { "backup of 2,048-byte sectors", { { 196, NtfsBoot(1, 24, 2048) } }, 4 },
        { "backup of 1,024-byte sectors", { { 198, NtfsBoot(8, 49, 1024) } }, 16 },
        { "backup naming another sector size", { { 196, NtfsBoot(1, 24, 4096) } }, kDeepDefaultSectorsPerCluster },
        { "sector size 3,000 is no NTFS", { { 100, NtfsBoot(1, 99, 3000) } }, kDeepDefaultSectorsPerCluster },
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string image = WriteImage(dir, 300, c.pieces);
        Session session;
        session.target.devicePath = image;
        EXPECT_EQ(DeepNtfsClusterSize(session, 100, { 199, 200 }), c.expected) << c.what;
    }
}
