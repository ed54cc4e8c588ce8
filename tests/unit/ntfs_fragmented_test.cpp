// A volume whose MFT lies in many runs, made by filling the MFT's reserved
// zone before the MFT grew: the run table matches The Sleuth Kit's, every
// record is read in MFT order, and a folder that reused a record below its
// parent's is still placed under its parent.

#include "recovery/ntfs/ntfs_basic_scan.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "support/fixtures.h"
#include "unit/ntfs_scan_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace stelvoran;
using namespace stelvoran::test;

namespace {

// The clusters of $MFT's data as istat lists them, up to its data size
// (istat shows allocated clusters past it as zeros).
std::vector<std::uint64_t> IstatMftClusters(const std::string& image, std::uint64_t clusterBytes)
{
    CommandResult istat = RunCommand("istat " + ShellQuote(image) + " 0");
    std::size_t data = istat.out.find("Type: $DATA");
    std::vector<std::uint64_t> clusters;
    if (data == std::string::npos)
        return clusters;
    std::size_t sizeAt = istat.out.find("size: ", data);
    const std::uint64_t dataClusters = (std::stoull(istat.out.substr(sizeAt + 6)) + clusterBytes - 1) / clusterBytes;
    std::size_t bodyStart = istat.out.find('\n', data);
    std::size_t next = istat.out.find("Type:", bodyStart);
    std::istringstream body(istat.out.substr(bodyStart, next - bodyStart));
    std::uint64_t cluster = 0;
    while (body >> cluster)
        clusters.push_back(cluster);
    if (clusters.size() > dataClusters)
        clusters.resize(dataClusters);
    return clusters;
}

// The MFT position (in sectors) of a device sector, or -1.
std::int64_t MftPosition(const MftRunTable& runs, std::uint64_t sector)
{
    std::uint64_t base = 0;
    for (const MftRun& run : runs) {
        if (!run.sparse && sector >= run.startSector && sector < run.startSector + run.lengthSectors)
            return static_cast<std::int64_t>(base + sector - run.startSector);
        base += run.lengthSectors;
    }
    return -1;
}

}

TEST(NtfsFragmentedMft, RunTableMatchesTheSleuthKitNegativeOffsetsIncluded)
{
    const std::string image = FixtureImage("ntfs_fragmented");
    Session session;
    SetNtfsTarget(session, image);
    RecordingPage page;
    RunNtfsBasicScan(session, page);
    MftLayout layout = LoadMftRuns(session.reader, image, session.scanParams);
    ASSERT_GE(layout.runs.size(), 10u) << layout.error;
    // The fixture's last run lies before the one ahead of it.
    bool backwards = false;
    for (std::size_t i = 1; i < layout.runs.size(); ++i)
        backwards = backwards || layout.runs[i].startSector < layout.runs[i - 1].startSector;
    EXPECT_TRUE(backwards);
    std::vector<std::uint64_t> ours;
    const std::uint32_t spc = session.scanParams.sectorsPerCluster;
    for (const MftRun& run : layout.runs) {
        for (std::uint64_t s = 0; s < run.lengthSectors; s += spc)
            ours.push_back((run.startSector - session.scanParams.cluster0Start + s) / spc);
    }
    auto theirs = IstatMftClusters(image, session.scanParams.ClusterBytes());
    ASSERT_LE(theirs.size(), ours.size());
    ours.resize(theirs.size());
    EXPECT_EQ(ours, theirs);
}

TEST(NtfsFragmentedMft, ListsEveryRecordInMftOrderAndPlacesAReusedFolderUnderItsParent)
{
    const std::string image = FixtureImage("ntfs_fragmented");
    const std::string before = Sha256OfFile(image);
    Session session;
    SetNtfsTarget(session, image);
    RecordingPage page;
    RunNtfsBasicScan(session, page);
    MftLayout layout = LoadMftRuns(session.reader, image, session.scanParams);

    // The file rows follow the MFT's order across its runs.
    const ResultTable& table = session.results.mftRecordTable;
    std::int64_t last = -1;
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
        std::string cell = table.GetCell(row, MftCol::Sector);
        std::uint64_t sector = ParseUnsigned(cell.substr(cell.find('|') + 1));
        std::int64_t position = MftPosition(layout.runs, sector);
        ASSERT_GT(position, last) << "row " << row;
        last = position;
    }

    // Every folder and file of the manifest, records in later runs included.
    auto folders = TreeFolders(session);
    auto files = ListEverything(session);
    int checked = 0;
    for (const ManifestEntry& entry : LoadManifest("ntfs_fragmented")) {
        if (entry.kind == "dir") {
            EXPECT_TRUE(folders.count(entry.path)) << entry.path;
        } else {
            auto found = files.find(entry.path);
            ASSERT_NE(found, files.end()) << entry.path;
            EXPECT_EQ(found->second.size, entry.size) << entry.path;
        }
        ++checked;
    }
    EXPECT_GT(checked, 600);

    // "Child" took a record below its parent's and is still under it.
    ASSERT_TRUE(folders.count("Holder/Child"));
    EXPECT_LT(folders["Holder/Child"].self, folders["Holder"].self);
    EXPECT_EQ(Sha256OfFile(image), before);
}
