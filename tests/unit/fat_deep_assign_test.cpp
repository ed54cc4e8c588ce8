// Assigning directory starts to volumes: the indexed assignment must give
// exactly what the plain pairwise rule gives, on random tables shaped like
// real sweeps (several volumes, junk, shared cluster numbers) and on
// shuffled ones; and the boot-sector test of the sweep refuses fields whose
// arithmetic cannot describe a volume.

#include "recovery/assign_volumes.h"
#include "recovery/fat/fat_deep_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

using namespace stelvoran;

namespace {

// A cluster size must be a nonzero power of two no larger than 128: 64 passes, 96 fails because 96
// & 95 is 64, and the first test is needed because 0 & (0 - 1) is also 0.
bool IsClusterSize(std::uint64_t q)
{
    return q != 0 && q <= 128 && (q & (q - 1)) == 0;
}

// The rule as stated, pair by pair: quadratic, for comparison only.
VolumeAssignment PairwiseAssignment(const std::vector<DirStart>& rows, const std::vector<BootCandidate>& candidates,
    bool rootOnly)
{
    VolumeAssignment result;
    // Volume numbers are 1-based (the size of volumes right after a push), so 0 here means the row
    // was never placed; rows that arrive not pending keep 0.
    result.volumeOfRow.assign(rows.size(), 0);
    std::vector<bool> pending(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        pending[r] = rows[r].pending;
    // With rootOnly, the first candidate becomes the only volume, its cluster size unchecked, and
    // every row keeps 0.
    if (rootOnly && !candidates.empty()) {
        result.volumes.push_back({ true, 0, candidates[0].sectorsPerCluster, candidates[0].cluster0Start, false });
        return result;
    }
    // Candidates claim rows first and in table order: a row taken by an earlier candidate is no
    // longer pending, so a later one cannot take it.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const BootCandidate& b = candidates[c];
        if (!IsClusterSize(b.sectorsPerCluster))
            continue;
        std::uint64_t number = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const DirStart& row = rows[r];
            // The range is inclusive at both ends. With candidate {1000, 1050, 4}, row {1012, 3}
            // matches because 1000 + 3 * 4 = 1012, while row {1100, 25} lies past 1050 and is left
            // for inference.
            if (!pending[r] || row.sector < b.cluster0Start || row.sector > b.endSector
                || row.sector != b.cluster0Start + std::uint64_t { row.self } * b.sectorsPerCluster)
                continue;
            // A candidate adds a volume only when its first row matches, so a candidate that
            // claims nothing leaves no trace.
            if (number == 0) {
                result.volumes.push_back({ true, c, b.sectorsPerCluster, b.cluster0Start, false });
                number = result.volumes.size();
            }
            result.volumeOfRow[r] = number;
            pending[r] = false;
        }
    }
    // Every row before i has already been assigned or dropped by the time i is reached, so i can
    // only pair with, and claim, later rows.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!pending[i])
            continue;
        const std::uint64_t si = rows[i].sector, ci = rows[i].self;
        bool paired = false;
        for (std::size_t j = i + 1; j < rows.size() && !paired; ++j) {
            if (!pending[j])
                continue;
            const std::uint64_t sj = rows[j].sector, cj = rows[j].self;
            // Both clusters and both sectors must rise from i to j, and each sector must lie above
            // cj; any other pair is not considered.
            if (!(cj > ci && sj > si && sj > cj && si > cj))
                continue;
            if ((sj - si) % (cj - ci) != 0)
                continue;
            // Rows {1012, 3} and {1020, 5} give q = 8 / 2 = 4 and c0 = 1012 - 12 = 1020 - 20 =
            // 1000.
            const std::uint64_t q = (sj - si) / (cj - ci);
            if (!IsClusterSize(q) || !(ci * q < si && cj * q < sj && si - ci * q == sj - cj * q))
                continue;
            const std::uint64_t c0 = si - ci * q;
            result.volumes.push_back({ false, 0, static_cast<std::uint32_t>(q), c0, false });
            const std::uint64_t number = result.volumes.size();
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // Besides i and j, every pending row on the same line joins. With c0 1000 and q 4,
                // row {1040, 10} joins because 1000 + 40 = 1040.
                if (pending[r] && (r == i || r == j || rows[r].sector == c0 + rows[r].self * q)) {
                    result.volumeOfRow[r] = number;
                    pending[r] = false;
                    // One claimed row with a cluster number above 65536 marks the whole volume
                    // FAT32.
                    if (rows[r].self > 65536)
                        result.volumes.back().fat32 = true;
                }
            }
            paired = true;
        }
        // A row with no partner is dropped for good, so no later row can pair with it.
        if (!paired) {
            result.volumeOfRow[i] = kNoVolume;
            pending[i] = false;
        }
    }
    return result;
}

// The two ASSERTs come first so that the loop never indexes past the shorter vector; they return
// only from this helper, which is why the caller checks HasFatalFailure.
void ExpectSame(const VolumeAssignment& fast, const VolumeAssignment& slow, const std::string& where)
{
    ASSERT_EQ(fast.volumeOfRow, slow.volumeOfRow) << where;
    ASSERT_EQ(fast.volumes.size(), slow.volumes.size()) << where;
    for (std::size_t v = 0; v < fast.volumes.size(); ++v) {
        const AssignedVolume& a = fast.volumes[v];
        const AssignedVolume& b = slow.volumes[v];
        EXPECT_EQ(a.fromCandidate, b.fromCandidate) << where << " volume " << v;
        EXPECT_EQ(a.candidate, b.candidate) << where << " volume " << v;
        EXPECT_EQ(a.sectorsPerCluster, b.sectorsPerCluster) << where << " volume " << v;
        EXPECT_EQ(a.cluster0Start, b.cluster0Start) << where << " volume " << v;
        EXPECT_EQ(a.fat32, b.fat32) << where << " volume " << v;
    }
}

// A random sweep: directory starts of a few volumes (some sharing cluster
// numbers), junk rows, and boot candidates (some matching a volume, some
// junk, some with a cluster size of 0).
struct RandomSweep {
    std::vector<DirStart> rows;
    std::vector<BootCandidate> candidates;
};

// Each volume gets a c0 of 1 to 400 and a q of 1 to 128 sectors. Members are pending in about 20
// of 21 cases, and about one in ten has a cluster number of 60000 or more so that FAT32 marking is
// reached.
RandomSweep MakeSweep(std::mt19937_64& rng, bool shuffle)
{
    auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
    RandomSweep sweep;
    const std::size_t volumes = pick(0, 4);
    struct Geometry { std::uint64_t c0, q; };
    std::vector<Geometry> geometry;
    for (std::size_t v = 0; v < volumes; ++v) {
        // Small values make collisions between volumes and junk likely.
        Geometry g { pick(1, 400), std::uint64_t { 1 } << pick(0, 7) };
        geometry.push_back(g);
        const std::size_t members = pick(0, 40);
        for (std::size_t m = 0; m < members; ++m) {
            std::uint64_t self = pick(0, 9) == 0 ? pick(60000, 80000) : pick(2, 300);
            sweep.rows.push_back({ g.c0 + self * g.q, static_cast<std::uint32_t>(self), pick(0, 20) != 0 });
        }
        // Half the volumes get a boot candidate whose end lies 0 to 3000 sectors past c0, so some
        // members fall outside it and must be inferred or dropped.
        if (pick(0, 1))
            sweep.candidates.push_back({ g.c0, g.c0 + pick(0, 3000), static_cast<std::uint32_t>(g.q) });
    }
    const std::size_t junk = pick(0, 60);
    for (std::size_t k = 0; k < junk; ++k)
        sweep.rows.push_back({ pick(0, 5000), static_cast<std::uint32_t>(pick(0, 600)), true });
    const std::size_t junkCandidates = pick(0, 3);
    for (std::size_t k = 0; k < junkCandidates; ++k)
        sweep.candidates.push_back({ pick(0, 400), pick(0, 6000), static_cast<std::uint32_t>(pick(0, 3) == 0 ? 0 : std::uint64_t { 1 } << pick(0, 7)) });
    if (shuffle) {
        std::shuffle(sweep.rows.begin(), sweep.rows.end(), rng);
        std::shuffle(sweep.candidates.begin(), sweep.candidates.end(), rng);
    } else {
        // Pairing depends on table order. Stable sorting keeps rows with equal sectors in the
        // order they were generated, and the shuffled rounds check that both assignments also
        // agree when rows are out of sector order.
        std::stable_sort(sweep.rows.begin(), sweep.rows.end(), [](const DirStart& a, const DirStart& b) { return a.sector < b.sector; });
    }
    return sweep;
}

}

TEST(FatDeepAssign, IndexedAssignmentEqualsPairwiseRuleOnRandomTables)
{
    // A fixed seed makes a failing round reproducible from its number.
    std::mt19937_64 rng(20261212);
    std::size_t inferred = 0, fromBoot = 0, dropped = 0;
    for (int round = 0; round < 3000; ++round) {
        const bool shuffle = round % 3 == 2;
        RandomSweep sweep = MakeSweep(rng, shuffle);
        // Rounds 7, 57, 107 and so on take the rootOnly shortcut, 60 rounds in all.
        const bool rootOnly = round % 50 == 7;
        VolumeAssignment fast = AssignDirStarts(sweep.rows, sweep.candidates, rootOnly);
        VolumeAssignment slow = PairwiseAssignment(sweep.rows, sweep.candidates, rootOnly);
        ExpectSame(fast, slow, "round " + std::to_string(round));
        // Stops at the first round whose row vector or volume count differs, instead of repeating
        // the failure.
        if (HasFatalFailure())
            return;
        for (const auto& volume : slow.volumes)
            (volume.fromCandidate ? fromBoot : inferred)++;
        dropped += static_cast<std::size_t>(std::count(slow.volumeOfRow.begin(), slow.volumeOfRow.end(), kNoVolume));
    }
    // The tables exercised every branch.
    EXPECT_GT(inferred, 500u);
    EXPECT_GT(fromBoot, 500u);
    EXPECT_GT(dropped, 500u);
}

TEST(FatDeepAssign, RuleCases)
{
    struct Case {
        const char* name;
        std::vector<DirStart> rows;
        std::vector<BootCandidate> candidates;
        std::vector<std::uint64_t> expected;
        bool fat32;
    };
    // In "no partner", cj = 2 is not above ci = 3, so no q exists. In the FAT32 case, q = 17852 /
    // 4463 = 4 and c0 = 1000.
    const std::vector<Case> cases = {
        // Two starts of a volume with 4-sector clusters and c0 = 1000.
        { "inferred pair", { { 1012, 3 }, { 1020, 5 }, { 1040, 10 } }, {}, { 1, 1, 1 }, false },
        { "cluster above 65,536 makes FAT32", { { 1000 + 65537 * 4, 65537 }, { 1000 + 70000 * 4, 70000 } }, {}, { 1, 1 }, true },
        { "no partner: dropped", { { 1012, 3 }, { 5000, 2 } }, {}, { kNoVolume, kNoVolume }, false },
        // A candidate's range ends at its TotalSectors; the row past it is inferred with its partner.
        { "boot range", { { 1012, 3 }, { 1100, 25 }, { 1120, 30 } }, { { 1000, 1050, 4 } }, { 1, 2, 2 }, false },
        // A cluster size of 0 cannot describe a volume (it would claim every row at c0).
        { "zero cluster size", { { 1000, 7 } }, { { 1000, 5000, 0 } }, { kNoVolume }, false },
    };
    for (const Case& c : cases) {
        VolumeAssignment result = AssignDirStarts(c.rows, c.candidates, false);
        EXPECT_EQ(result.volumeOfRow, c.expected) << c.name;
        // A case whose rows are all dropped has no volume, so its fat32 flag is not checked.
        if (!result.volumes.empty()) {
            EXPECT_EQ(result.volumes.back().fat32, c.fat32) << c.name;
        }
        ExpectSame(result, PairwiseAssignment(c.rows, c.candidates, false), c.name);
    }
}

TEST(FatDeepAssign, BootCandidateDecoding)
{
    // The expected values below follow from these fields. For FAT32 at 2048, the first FAT starts
    // after 32 reserved sectors, the second 1024 sectors later, and cluster 0 starts two 8-sector
    // clusters before the end of both FATs: 2048 + 32 + 2048 - 16.
    auto sector = [](bool fat32) {
        std::array<std::uint8_t, 512> s {};
        s[510] = 0x55;
        s[511] = 0xAA;
        s[13] = 8;
        s[14] = 32; // reserved
        if (fat32) {
            std::memcpy(&s[82], "FAT32   ", 8);
            s[36] = 0x00; s[37] = 0x04; // SPF 1024
            s[44] = 2;
            s[32] = 0x00; s[33] = 0x00; s[34] = 0x04; // total 262144
        } else {
            std::memcpy(&s[54], "FAT16   ", 8);
            s[22] = 100;     // SPF
            s[17] = 0x00; s[18] = 0x02; // 512 root entries
            s[19] = 0x00; s[20] = 0xA0; // 40960 sectors in the 16-bit field
        }
        return s;
    };
    auto fat32 = sector(true);
    // Positions come back absolute, offset by the start sector, and totalSectors comes back as an
    // end sector, 2048 + 262144.
    auto row = DecodeBootCandidate(fat32, 2048);
    ASSERT_TRUE(row);
    EXPECT_EQ(FsKindText(row->partType), "FAT32");
    EXPECT_EQ(row->firstFat, 2048u + 32);
    EXPECT_EQ(row->secondFat, 2048u + 32 + 1024);
    EXPECT_EQ(row->cluster0Start, 2048u + 32 + 2048 - 16);
    EXPECT_EQ(row->rootStart, 2u);
    EXPECT_EQ(row->totalSectors, 2048u + 262144);

    auto fat16 = sector(false);
    row = DecodeBootCandidate(fat16, 63);
    ASSERT_TRUE(row);
    EXPECT_EQ(FsKindText(row->partType), "FAT16");
    // 512 root entries of 32 bytes fill 32 sectors. The root follows the two 100-sector FATs, and
    // cluster 0 starts 2 * 8 sectors before the end of the root.
    EXPECT_EQ(row->rootSectors, 32u);
    EXPECT_EQ(row->rootStart, 63u + 32 + 200);
    EXPECT_EQ(row->cluster0Start, 63u + 32 + 200 + 32 - 16);
    // A small volume keeps its size in the 16-bit field.
    EXPECT_EQ(row->totalSectors, 63u + 40960);

    // Cluster 0 would lie below sector 0: no candidate.
    auto underflow = sector(true);
    underflow[14] = 0;
    underflow[15] = 0;
    underflow[36] = 0;
    underflow[37] = 0;
    // With no reserved sectors, a FAT size of 0 and 128-sector clusters, cluster 0 would sit at 0
    // - 2 * 128.
    underflow[13] = 128;
    EXPECT_FALSE(DecodeBootCandidate(underflow, 0));
    // FAT positions beyond the 32-bit fields of the volume parameters.
    EXPECT_FALSE(DecodeBootCandidate(fat32, 0xFFFFFFF0ULL));
    // No signature, or neither type text.
    auto unsigned_ = fat32;
    // Clearing the last byte breaks the 0x55 0xAA signature.
    unsigned_[511] = 0;
    EXPECT_FALSE(DecodeBootCandidate(unsigned_, 0));
    auto untyped = fat32;
    // Offset 85 falls inside the type text written at 82, so it no longer reads FAT32.
    untyped[85] = 'X';
    EXPECT_FALSE(DecodeBootCandidate(untyped, 0));
}
