// Failing media through the Basic, Deep and save paths of real images: a
// fault-injecting reader makes chosen sectors fail, the image shrink or the
// medium vanish. Each run must keep the bytes that can be read, write zeros
// where they cannot, and say so: unread sectors in the scan's report, and
// the files that hold them in the save's.

#include "recovery/basic_scan.h"
#include "recovery/deep_scan.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "formats/ntfs/ntfs_record.h"
#include "platform/recording_page.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/saving/save_walk.h"
#include "app/session.h"
#include "drives/disk_partition_rows.h"
#include "app/target_selection.h"
#include "support/faulty_medium.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
struct ScanRun {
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

void Scan(ScanRun& run, const std::string& image, Mode mode, const std::string& fileSystem,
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
        session.target.fileSystem = FsKindOrUnknown(fileSystem);
        AppendDiskPartitionRows(session);
        RunDeepScan(session, run.page);
    }
}

void SaveAll(ScanRun& run)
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
std::vector<Victim> FileStarts(const ScanRun& clean, const std::vector<char>& image)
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
void ExpectOnlyVictimHurt(const ScanRun& clean, const ScanRun& faulty, const Victim& victim)
{
    const std::string relative = test::Lower(std::filesystem::relative(victim.path, clean.out->Path()).string());
    ASSERT_EQ(faulty.saved.size(), clean.saved.size());
    for (const auto& [path, hash] : clean.saved) {
        if (path != relative) {
            EXPECT_EQ(faulty.saved.at(path), hash) << path;
        }
    }
    std::vector<char> expected = FileBytes(victim.path);
    std::fill(expected.begin(), expected.begin() + kSectorSize, '\0');
    const std::string hurtPath = faulty.out->Path() + "/" + std::filesystem::relative(victim.path, clean.out->Path()).string();
    EXPECT_EQ(FileBytes(hurtPath), expected) << "the bad sector is zeros, the rest of the file is kept";
    EXPECT_EQ(faulty.totals.unreadablePieces, 1u);
    // Files listed only because their content fails its format's check
    // (the fixtures' made-up pictures) are not the bad sector's doing.
    std::vector<FileOutcome> hurt;
    for (const FileOutcome& outcome : faulty.totals.outcomes) {
        if (outcome.unreadablePieces > 0 || !outcome.error.empty())
            hurt.push_back(outcome);
    }
    ASSERT_EQ(hurt.size(), 1u);
    EXPECT_EQ(hurt[0].path, hurtPath);
    EXPECT_EQ(hurt[0].unreadablePieces, 1u);
    EXPECT_TRUE(hurt[0].error.empty());
}

// One bad sector in the sweep block of a folder: the block is read again
// sector by sector, so every folder is still found, the one bad sector is
// counted and reported, and only the file that holds it loses its bytes.
struct BadSectorCase {
    const char* fixture;
    Mode mode;
    const char* fileSystem;
};

class BadSectorInSweepBlock : public ::testing::TestWithParam<BadSectorCase> {};

TEST_P(BadSectorInSweepBlock, HidesNoFolderAndHurtsOnlyItsFile)
{
    const BadSectorCase& c = GetParam();
    const std::string image = test::FixtureImage(c.fixture);
    // The clean scan keeps a record of its reads, so the victim can be put
    // in a block the sweep really read.
    auto recorder = std::make_shared<FaultyMedium>();
    ScanRun clean;
    Scan(clean, image, c.mode, c.fileSystem, recorder);
    const auto scanReads = recorder->ReadRanges();
    SaveAll(clean);
    ASSERT_FALSE(clean.session->readDamage.Any());
    ASSERT_GT(clean.saved.size(), 3u);

    // A read of the scan that holds what the sweep looks for (a folder's
    // first sector) and a file's first sector: only a sweep block holds both.
    const std::vector<char> bytes = FileBytes(image);
    auto isFolderStart = [&](std::uint64_t at) {
        if ((at + 1) * kSectorSize > bytes.size())
            return false;
        const std::string_view sector(bytes.data() + at * kSectorSize, kSectorSize);
        return sector.starts_with(". ") && sector.substr(32, 3) == ".. ";
    };
    auto holdsFolderStart = [&](const std::pair<std::uint64_t, std::uint64_t>& read) {
        for (std::uint64_t at = read.first / kSectorSize; at < read.second / kSectorSize; ++at) {
            if (isFolderStart(at))
                return true;
        }
        return false;
    };
    std::optional<Victim> victim;
    const std::vector<Victim> starts = FileStarts(clean, bytes);
    for (const auto& read : scanReads) {
        for (const Victim& start : starts) {
            const std::uint64_t at = start.sector * kSectorSize;
            if (!victim && at >= read.first && at < read.second && holdsFolderStart(read))
                victim = start;
        }
    }
    ASSERT_TRUE(victim) << "no file starts in a block the sweep needs";

    auto faults = std::make_shared<FaultyMedium>();
    faults->FailSectors(victim->sector);
    ScanRun faulty;
    Scan(faulty, image, c.mode, c.fileSystem, faults);
    EXPECT_EQ(faulty.session->readDamage.unreadableSectors, 1u);
    EXPECT_EQ(faulty.session->readDamage.firstUnreadable, victim->sector);
    EXPECT_NE(faulty.Messages().find("1 sector could not be read (the first at sector " + std::to_string(victim->sector)),
        std::string::npos)
        << faulty.Messages();
    SaveAll(faulty);
    // Saving names the folders from their parents, as it did in the clean run.
    EXPECT_EQ(faulty.Folders(), clean.Folders());
    ExpectOnlyVictimHurt(clean, faulty, *victim);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, BadSectorInSweepBlock,
    ::testing::Values(BadSectorCase { "fat32", Mode::Basic, "FAT32" }, BadSectorCase { "fat16", Mode::Basic, "FAT16" },
        BadSectorCase { "deep_fat16", Mode::Deep, "FAT16" }),
    [](const auto& info) { return std::string(info.param.fixture) + (info.param.mode == Mode::Deep ? "_deep" : "_basic"); });

// Bad sectors all over the data area: the sweep reads it on two threads,
// and every bad sector is counted once, whichever thread met it, and hides
// no folder.
TEST(FailingMedia, BadSectorsAcrossTheSweepAreEachCountedOnce)
{
    const std::string image = test::FixtureImage("fat32");
    auto recorder = std::make_shared<FaultyMedium>();
    ScanRun clean;
    Scan(clean, image, Mode::Basic, "FAT32", recorder);
    ASSERT_FALSE(clean.session->readDamage.Any());

    // One victim in each 4 MiB of the image: the middle of the first sweep
    // block read there (the sweep's reads are the long ones: FAT and folder
    // reads take at most 128 sectors), never a folder's first sector.
    const std::vector<char> bytes = FileBytes(image);
    constexpr std::uint64_t kRegion = 4 << 20;
    std::map<std::uint64_t, std::uint64_t> victims; // region -> sector
    for (const auto& [from, to] : recorder->ReadRanges()) {
        if (to - from <= 128 * kSectorSize || victims.count(from / kRegion))
            continue;
        const std::uint64_t sector = (from + to) / 2 / kSectorSize;
        const std::string_view text(bytes.data() + sector * kSectorSize, kSectorSize);
        if (!text.starts_with(". "))
            victims[from / kRegion] = sector;
    }
    ASSERT_GE(victims.size(), 8u);

    auto faults = std::make_shared<FaultyMedium>();
    for (const auto& [region, sector] : victims)
        faults->FailSectors(sector);
    ScanRun faulty;
    Scan(faulty, image, Mode::Basic, "FAT32", faults);
    EXPECT_EQ(faulty.session->readDamage.unreadableSectors, victims.size());
    EXPECT_EQ(faulty.session->readDamage.firstUnreadable, victims.begin()->second);
    EXPECT_EQ(faulty.Folders(), clean.Folders());
}

// A bad sector in one file record of the NTFS Deep sweep: only that file
// is lost, not the other records of its 512 KiB block.
TEST(FailingMedia, NtfsDeepSweepLosesOnlyTheBadRecord)
{
    const std::string image = test::FixtureImage("ntfs");
    ScanRun clean;
    Scan(clean, image, Mode::Deep, "NTFS", nullptr);
    SaveAll(clean);
    // The record of blob.bin: the sector that starts with "FILE" at or
    // just before a copy of its name.
    const std::vector<char> bytes = FileBytes(image);
    const std::string name("b\0l\0o\0b\0.\0b\0i\0n\0", 16);
    std::uint64_t record = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()); at != bytes.end() && record == 0;
         at = std::search(at + 1, bytes.end(), name.begin(), name.end())) {
        const std::uint64_t sector = static_cast<std::uint64_t>(at - bytes.begin()) / kSectorSize;
        for (std::uint64_t s : { sector, sector - 1 }) {
            if (s > 0 && s < sector + 1 && std::string_view(bytes.data() + s * kSectorSize, 4) == "FILE") {
                record = s;
                break;
            }
        }
    }
    ASSERT_GT(record, 0u);

    auto faults = std::make_shared<FaultyMedium>();
    faults->FailSectors(record);
    ScanRun faulty;
    Scan(faulty, image, Mode::Deep, "NTFS", faults);
    EXPECT_EQ(faulty.session->readDamage.unreadableSectors, 1u);
    SaveAll(faulty);
    // A file whose data holds the bad sector (the $MFT itself) is named.
    std::set<std::string> hurt;
    for (const FileOutcome& outcome : faulty.totals.outcomes) {
        if (outcome.unreadablePieces > 0)
            hurt.insert(test::Lower(std::filesystem::relative(outcome.path, faulty.out->Path()).string()));
    }
    for (const auto& [path, hash] : clean.saved) {
        if (path.ends_with("/blob.bin")) {
            EXPECT_FALSE(faulty.saved.count(path)) << path;
        } else if (!faulty.saved.count(path)) {
            ADD_FAILURE() << path << " was lost with the bad record's block";
        } else if (!hurt.count(path)) {
            EXPECT_EQ(faulty.saved.at(path), hash) << path;
        }
    }
}

// A folder's own record cannot be read: the NTFS Basic search still lists
// its files (their records name it as parent), under "QZR_Miscellaneous",
// with their bytes.
TEST(FailingMedia, NtfsFolderRecordUnreadableKeepsItsFiles)
{
    const std::string image = test::FixtureImage("ntfs");
    ScanRun clean;
    Scan(clean, image, Mode::Basic, "NTFS", nullptr);
    std::optional<std::uint64_t> record;
    const TreeModel& tree = clean.session->results.resultTree;
    for (const FolderNode& node : clean.session->results.folderNodes) {
        if (tree.Text(node.item) == "Deep Level 4")
            record = node.self;
    }
    ASSERT_TRUE(record);
    const MftLayout layout = LoadMftRuns(clean.session->reader, clean.session->target.devicePath, clean.session->scanParams);
    auto sector = MftSectorToDevice(layout.runs, *record * layout.recordSectors);
    ASSERT_TRUE(sector);

    auto faults = std::make_shared<FaultyMedium>();
    faults->FailSectors(*sector, layout.recordSectors);
    ScanRun faulty;
    Scan(faulty, image, Mode::Basic, "NTFS", faults);
    EXPECT_EQ(faulty.session->readDamage.unreadableSectors, layout.recordSectors);
    SaveAll(faulty);
    std::map<std::string, std::string> byName;
    for (const auto& [path, hash] : faulty.saved) {
        if (path.starts_with("qzr_miscellaneous/"))
            byName[path.substr(path.rfind('/') + 1)] = hash;
    }
    for (const test::ManifestEntry& entry : test::LoadManifest("ntfs")) {
        if (entry.kind != "file" || !entry.path.starts_with("Documents/Projects/Alpha \u03A9mega/Deep Level 4/"))
            continue;
        const std::string name = test::Lower(entry.path.substr(entry.path.rfind('/') + 1));
        ASSERT_TRUE(byName.count(name)) << name << " is not under QZR_Miscellaneous";
        EXPECT_EQ(byName.at(name), entry.sha256) << name;
    }
    EXPECT_GE(byName.size(), 2u);
}

// An image that shrinks under the scan (truncated, or a card pulled): the
// scan says where it stopped, and what it found before is kept.
TEST(FailingMedia, ShrunkImageStopsTheScanWhereItEnded)
{
    const std::string image = test::FixtureImage("fat32");
    const std::uint64_t sectors = std::filesystem::file_size(image) / kSectorSize;
    auto faults = std::make_shared<FaultyMedium>();
    faults->ShrinkTo(sectors / 2 * kSectorSize);
    ScanRun run;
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

// The medium vanishes after the folders were listed: nothing is reported
// as saved in silence. FAT re-reads each folder to save it, and counts the
// sectors it could not read; NTFS files (listed from the scan's records)
// fail each with its reason.
TEST(FailingMedia, MediumGoneBeforeTheSaveIsNeverSilent)
{
    for (const char* fixture : { "fat32", "ntfs" }) {
        SCOPED_TRACE(fixture);
        const bool ntfs = fixture == std::string("ntfs");
        auto faults = std::make_shared<FaultyMedium>();
        ScanRun run;
        Scan(run, test::FixtureImage(fixture), Mode::Basic, ntfs ? "NTFS" : "FAT32", faults);
        for (const auto& [item, depth] : run.session->results.resultTree.PreOrder()) {
            FileList list;
            ListingContext listing { *run.session, list };
            ListFolderContents(listing, item);
        }
        ASSERT_FALSE(run.session->readDamage.Any());
        faults->VanishAfter(faults->Reads());
        SaveAll(run);
        const SaveTotals& totals = run.totals;
        if (ntfs) {
            ASSERT_GT(totals.filesTotal, 0u);
            // Files kept in their record (resident data) need no further read.
            EXPECT_GT(totals.filesFailed, 0u);
            EXPECT_EQ(totals.outcomes.size(), totals.filesFailed);
            for (const FileOutcome& outcome : totals.outcomes)
                EXPECT_NE(outcome.error.find("its file record cannot be read"), std::string::npos) << outcome.path;
        } else {
            EXPECT_EQ(totals.filesSaved, 0u);
            EXPECT_GT(run.session->readDamage.unreadableSectors, 0u);
        }
    }
}

}
}
