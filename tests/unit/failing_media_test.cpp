// Failing media through the Basic, Deep and save paths of real images: a
// fault-injecting reader makes chosen sectors fail, the image shrink or the
// medium vanish. Each run must keep the bytes that can be read, write zeros
// where they cannot, and say so: unread sectors in the scan's report, and
// the files that hold them in the save's.

#include "fs/basic_scan.h"
#include "fs/deep_scan.h"
#include "fs/ntfs_mft_runs.h"
#include "platform/recording_page.h"
#include "results/folder_listing.h"
#include "results/save_walk.h"
#include "results/session.h"
#include "storage/disk_partition_rows.h"
#include "storage/target_selection.h"
#include "support/faulty_medium.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

namespace stelvoran {
namespace {

using test::FaultyMedium;
using test::FileBytes;
using test::SectorHolding;

enum class Mode { Basic, Deep };

// One scan and save-all of an image, with or without faults.
struct Run {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    RecordingPage page;
    std::unique_ptr<test::TempDir> out = std::make_unique<test::TempDir>();
    SaveTotals totals;
    std::map<std::string, std::string> saved; // lower-case path below the destination -> sha256

    std::string Messages() const
    {
        std::string all;
        for (const auto& message : page.messages)
            all += message.text + "\n";
        return all;
    }
    std::set<std::string> Folders() const
    {
        std::set<std::string> folders;
        const TreeModel& tree = session->results.resultTree;
        for (const auto& [item, depth] : tree.PreOrder())
            folders.insert(FolderPath(tree, item));
        return folders;
    }
};

void Scan(Run& run, const std::string& image, Mode mode, const std::string& fileSystem,
    std::shared_ptr<FaultyMedium> faults)
{
    Session& session = *run.session;
    session.drives.listHardware = false;
    session.drives.page = mode == Mode::Deep ? PageKind::Deep : PageKind::Basic;
    ASSERT_TRUE(session.catalog.AttachImage(image));
    session.reader.SetReadFaults(faults);
    std::string error;
    if (mode == Mode::Basic) {
        ASSERT_TRUE(SelectDriveTarget(session, 'D', &error)) << error;
        PrepareScanRange(session, "Basic Search");
        RunBasicScan(session, run.page);
    } else {
        // As `deep --disk 0` does: the whole disk from sector 0.
        ASSERT_TRUE(SelectDiskTarget(session, 0, &error)) << error;
        session.target.rangeStart = 0;
        PrepareScanRange(session, "Deep Search");
        session.target.fileSystem = fileSystem;
        AppendDiskPartitionRows(session);
        RunDeepScan(session, run.page);
    }
}

void SaveAll(Run& run)
{
    SaveContext save(*run.session, run.page);
    SaveAllItems(save, run.out->Path());
    run.totals = save.totals;
    run.saved = test::SavedFiles(run.out->Path());
}

// The saved files of the clean run at least two sectors long, each with the
// image sector that holds its first 512 bytes.
struct Victim {
    std::string path;
    std::uint64_t sector { 0 };
};
std::vector<Victim> FileStarts(const Run& clean, const std::vector<char>& image)
{
    std::vector<Victim> starts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(clean.out->Path())) {
        if (!entry.is_regular_file() || entry.file_size() < 2 * kSectorSize)
            continue;
        if (auto sector = SectorHolding(image, FileBytes(entry.path().string())))
            starts.push_back(Victim { entry.path().string(), *sector });
    }
    return starts;
}

// The faulty run's save equals the clean one's, except `victim`, whose
// first sector is zeros and is named in the save's report.
void ExpectOnlyVictimHurt(const Run& clean, const Run& faulty, const Victim& victim)
{
    const std::string relative = test::Lower(std::filesystem::relative(victim.path, clean.out->Path()).string());
    ASSERT_EQ(faulty.saved.size(), clean.saved.size());
    for (const auto& [path, hash] : clean.saved) {
        if (path != relative)
            EXPECT_EQ(faulty.saved.at(path), hash) << path;
    }
    std::vector<char> expected = FileBytes(victim.path);
    std::fill(expected.begin(), expected.begin() + kSectorSize, '\0');
    const std::string hurtPath = faulty.out->Path() + "/" + std::filesystem::relative(victim.path, clean.out->Path()).string();
    EXPECT_EQ(FileBytes(hurtPath), expected) << "the bad sector is zeros, the rest of the file is kept";
    EXPECT_EQ(faulty.totals.unreadablePieces, 1u);
    ASSERT_EQ(faulty.totals.outcomes.size(), 1u);
    EXPECT_EQ(faulty.totals.outcomes[0].path, hurtPath);
    EXPECT_EQ(faulty.totals.outcomes[0].unreadablePieces, 1u);
    EXPECT_TRUE(faulty.totals.outcomes[0].error.empty());
}

// One bad sector in the sweep block of a folder: the block is read again
// sector by sector, so every folder is still found, the one bad sector is
// counted and reported, and only the file that holds it loses its bytes.
struct BadSectorCase {
    const char* fixture;
    Mode mode;
    const char* fileSystem;
    std::uint64_t blockSectors; // the sweep's block
};

class BadSectorInSweepBlock : public ::testing::TestWithParam<BadSectorCase> {};

TEST_P(BadSectorInSweepBlock, HidesNoFolderAndHurtsOnlyItsFile)
{
    const BadSectorCase& c = GetParam();
    const std::string image = test::FixtureImage(c.fixture);
    Run clean;
    Scan(clean, image, c.mode, c.fileSystem, nullptr);
    SaveAll(clean);
    ASSERT_FALSE(clean.session->readDamage.Any());
    ASSERT_GT(clean.saved.size(), 3u);

    // The sweep's blocks start at the range's first sector (FAT Basic: at
    // cluster 2). Take a block that holds what the sweep looks for (a
    // folder's first sector, an NTFS file record) and a file's first sector.
    const Session& s = *clean.session;
    const std::uint64_t origin = c.mode == Mode::Basic ? s.scanParams.ClusterSector(2) : s.target.startSector;
    const std::vector<char> bytes = FileBytes(image);
    std::set<std::uint64_t> neededBlocks;
    for (std::uint64_t at = origin; (at + 1) * kSectorSize <= bytes.size(); ++at) {
        const std::string_view sector(bytes.data() + at * kSectorSize, kSectorSize);
        const bool sought = std::string(c.fileSystem) == "NTFS"
            ? sector.starts_with("FILE")
            : sector.starts_with(". ") && sector.substr(32, 3) == ".. ";
        if (sought)
            neededBlocks.insert((at - origin) / c.blockSectors);
    }
    std::optional<Victim> victim;
    for (const Victim& start : FileStarts(clean, bytes)) {
        if (start.sector >= origin && neededBlocks.count((start.sector - origin) / c.blockSectors)) {
            victim = start;
            break;
        }
    }
    ASSERT_TRUE(victim) << "no file starts in a block the sweep needs";

    auto faults = std::make_shared<FaultyMedium>();
    faults->FailSectors(victim->sector);
    Run faulty;
    Scan(faulty, image, c.mode, c.fileSystem, faults);
    EXPECT_EQ(faulty.Folders(), clean.Folders());
    EXPECT_EQ(faulty.session->readDamage.unreadableSectors, 1u);
    EXPECT_EQ(faulty.session->readDamage.firstUnreadable, victim->sector);
    EXPECT_NE(faulty.Messages().find("1 sector could not be read (the first at sector " + std::to_string(victim->sector)),
        std::string::npos)
        << faulty.Messages();
    SaveAll(faulty);
    ExpectOnlyVictimHurt(clean, faulty, *victim);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, BadSectorInSweepBlock,
    ::testing::Values(BadSectorCase { "fat32", Mode::Basic, "FAT32", 512 },
        BadSectorCase { "fat16", Mode::Basic, "FAT16", 512 },
        BadSectorCase { "deep_fat32", Mode::Deep, "FAT32", 1024 },
        BadSectorCase { "ntfs", Mode::Deep, "NTFS", 1024 }),
    [](const auto& info) { return std::string(info.param.fixture) + (info.param.mode == Mode::Deep ? "_deep" : "_basic"); });

// An image that shrinks under the scan (truncated, or a card pulled): the
// scan says where it stopped, and what it found before is kept.
TEST(FailingMedia, ShrunkImageStopsTheScanWhereItEnded)
{
    const std::string image = test::FixtureImage("fat32");
    const std::uint64_t sectors = std::filesystem::file_size(image) / kSectorSize;
    auto faults = std::make_shared<FaultyMedium>();
    faults->ShrinkTo(sectors / 2 * kSectorSize);
    Run run;
    Scan(run, image, Mode::Basic, "FAT32", faults);
    const ReadDamage& damage = run.session->readDamage;
    ASSERT_TRUE(damage.endedAt);
    EXPECT_EQ(*damage.endedAt, sectors / 2);
    EXPECT_EQ(damage.plannedEnd, run.session->target.endSector);
    EXPECT_NE(run.Messages().find("The scan stopped at sector " + std::to_string(sectors / 2) + " of "
                  + std::to_string(run.session->target.endSector)),
        std::string::npos)
        << run.Messages();
    EXPECT_GT(run.Folders().size(), 1u);
}

// The medium vanishes after the scan: the save writes every file it can,
// each unreadable piece as zeros, and names every file it hurt; NTFS files
// whose record cannot be read are failures with their reason.
TEST(FailingMedia, MediumGoneBeforeTheSaveNamesEveryHurtFile)
{
    for (const char* fixture : { "fat32", "ntfs" }) {
        SCOPED_TRACE(fixture);
        auto faults = std::make_shared<FaultyMedium>();
        Run run;
        Scan(run, test::FixtureImage(fixture), Mode::Basic, fixture == std::string("ntfs") ? "NTFS" : "FAT32", faults);
        // The folders are listed (and their names read) before the medium goes.
        for (const auto& [item, depth] : run.session->results.resultTree.PreOrder())
            ExpandFolderItem(*run.session, item);
        faults->VanishAfter(faults->Reads());
        SaveAll(run);
        const SaveTotals& totals = run.totals;
        ASSERT_GT(totals.filesTotal, 0u);
        std::uint64_t hurt = 0;
        for (const FileOutcome& outcome : totals.outcomes) {
            EXPECT_TRUE(!outcome.error.empty() || outcome.unreadablePieces > 0) << outcome.path;
            hurt += 1;
        }
        // Every file with data is hurt; empty files need no read.
        EXPECT_GE(hurt + totals.filesRecordedEmpty, totals.filesTotal - totals.filesSkipped - 2);
        EXPECT_GT(hurt, 0u);
        if (fixture == std::string("ntfs")) {
            EXPECT_EQ(totals.filesFailed, totals.outcomes.size());
            EXPECT_NE(totals.outcomes[0].error.find("its file record cannot be read"), std::string::npos);
        } else {
            EXPECT_EQ(totals.filesFailed, 0u);
            EXPECT_GT(totals.unreadablePieces, 0u);
        }
    }
}

}
}
