// The found-so-far counts of the sweeps: the NTFS Basic sweep and the FAT,
// exFAT and NTFS Deep sweeps report what they have found through the page's
// Counter text, which starts at nothing found, never goes down, and ends at
// the rows the sweep left.

#include "app/session.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "platform/found_counter.h"
#include "platform/recording_page.h"
#include "recovery/exfat/exfat_deep_scan.h"
#include "recovery/fat/boot_sector.h"
#include "recovery/fat/fat_deep_scan.h"
#include "recovery/folder_placement.h"
#include "recovery/ntfs/ntfs_basic_scan.h"
#include "recovery/ntfs/ntfs_deep_scan.h"
#include "support/fixtures.h"
#include "unit/ntfs_scan_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

using namespace stelvoran;
using namespace stelvoran::test;

namespace {

// The numbers of a Counter text ("2 Boot Sectors, 35 Folders" -> 2, 35).
std::vector<std::uint64_t> Numbers(const std::string& text)
{
    std::vector<std::uint64_t> numbers;
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, ',');)
        numbers.push_back(std::stoull(part));
    return numbers;
}

// Every count of the history starts at 0, never goes down and ends at
// `last`, which `expected` names.
void ExpectRisingTo(const std::vector<std::string>& history, const std::string& expected)
{
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(), expected);
    std::vector<std::uint64_t> before = Numbers(history.front());
    for (std::uint64_t count : before)
        EXPECT_EQ(count, 0u) << history.front();
    for (const std::string& text : history) {
        std::vector<std::uint64_t> now = Numbers(text);
        ASSERT_EQ(now.size(), before.size()) << text;
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_GE(now[i], before[i]) << text;
        before = now;
    }
    // Something was found, so the count rose.
    EXPECT_NE(history.front(), history.back());
}

void SetDeepTarget(Session& session, const std::string& image, FsKind fileSystem)
{
    ScanTarget& target = session.target;
    target.devicePath = image;
    target.selectionKind = SelectionKind::Logical;
    target.fileSystem = fileSystem;
    target.modeName = "Deep Search";
    target.startSector = 0;
    target.endSector = std::filesystem::file_size(image) / 512;
    target.rangeEnd = target.endSector;
}

std::string NtfsFoundText(const ResultStores& stores)
{
    const std::uint64_t placed = stores.folderNodes.Empty() ? 0 : stores.folderNodes.Size() - 1;
    return FoundText({ { placed + stores.folderTable.RowCount(), "Folders" },
        { stores.mftRecordTable.RowCount(), "Files" } });
}

}

TEST(FoundCounts, TextNamesEachCount)
{
    EXPECT_EQ(FoundText({ { 2, "Boot Sectors" }, { 35, "Folders" } }), "2 Boot Sectors, 35 Folders");
    RecordingPage page;
    FoundCounter counter(page);
    counter.Show({ { 0, "Folders" } });
    counter.Show({ { 0, "Folders" } });
    counter.Show({ { 3, "Folders" } });
    // Only changes are shown, the first count always.
    EXPECT_EQ(page.TextHistory(TextRole::Counter), (std::vector<std::string> { "0 Folders", "3 Folders" }));
}

TEST(FoundCounts, NtfsBasicSweepCountsFoldersAndFiles)
{
    Session session;
    RecordingPage page;
    SetNtfsTarget(session, FixtureImage("ntfs"));
    DecodeBootSector(session);
    session.scanParams = session.decodedParams;
    session.scanParams.fileSystem = FsKind::Ntfs;
    MftLayout layout = LoadMftRuns(session.reader, session.target.devicePath, session.scanParams);
    ResetResultTree(session.results);
    SweepMftRecords(session, page, layout.runs, layout.recordSectors);
    ASSERT_GT(session.results.mftRecordTable.RowCount(), 0u);
    ExpectRisingTo(page.TextHistory(TextRole::Counter), NtfsFoundText(session.results));
}

TEST(FoundCounts, NtfsDeepSweepCountsFoldersAndFiles)
{
    Session session;
    RecordingPage page;
    SetDeepTarget(session, FixtureImage("state_ntfs"), FsKind::Ntfs);
    ResetResultTree(session.results);
    SweepForRecords(session, page);
    ASSERT_GT(session.results.mftRecordTable.RowCount(), 0u);
    ExpectRisingTo(page.TextHistory(TextRole::Counter), NtfsFoundText(session.results));
}

TEST(FoundCounts, FatDeepSweepCountsBootSectorsAndFolders)
{
    Session session;
    RecordingPage page;
    SetDeepTarget(session, FixtureImage("deep_fat32"), FsKind::Fat32);
    ResultStores& stores = session.results;
    stores.bootSectorTable.Clear();
    stores.dirClusterTable.Clear();
    SweepRange(session, page);
    ASSERT_GT(stores.dirClusterTable.RowCount(), 0u);
    ExpectRisingTo(page.TextHistory(TextRole::Counter),
        FoundText({ { stores.bootSectorTable.RowCount(), "Boot Sectors" },
            { stores.dirClusterTable.RowCount(), "Folders" } }));
}

// The exFAT sweep keeps its findings to itself: its count ends at the
// volume's two boot regions (main and backup) and some folders.
TEST(FoundCounts, ExfatDeepSweepCountsBootRegionsAndFolders)
{
    Session session;
    RecordingPage page;
    SetDeepTarget(session, FixtureImage("exfat"), FsKind::ExFat);
    RunExfatDeepScan(session, page);
    const std::vector<std::string>& history = page.TextHistory(TextRole::Counter);
    ASSERT_FALSE(history.empty());
    const std::vector<std::uint64_t> last = Numbers(history.back());
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0], 2u);
    EXPECT_GT(last[1], 0u);
    ExpectRisingTo(history, history.back());
}
