/*
 * Assigns each pending directory start of a Deep FAT sweep to a volume. AssignVolumes turns the
 * session's directory and boot-sector tables into DirStart and BootCandidate lists, calls
 * AssignDirStarts, then writes volume numbers and starts back and appends the volume rows.
 * AssignDirStarts first matches rows to boot candidates, then indexes the rows still pending by
 * (cluster size, implied data start) and uses a MinTree over that index to find each row's
 * earliest partner; retiring a row clears it from the tree so it joins only one volume.
 */
#include "recovery/assign_volumes.h"

#include "formats/fat/fat_bpb.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>

namespace stelvoran {

namespace {

constexpr std::size_t kSizeCount = std::size(kInferredClusterSizes);
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Clusters above this number exist only on FAT32.
constexpr std::uint64_t kLargestFat16Cluster = 65536;

struct BucketKey {
    std::uint64_t cluster0Start;
    std::uint32_t sizeIndex;
    bool operator==(const BucketKey&) const = default;
};

// Mixes both key fields with multiplies, shifts and XORs so that keys differing only a little in
// cluster0Start get differing hash bits.
struct BucketKeyHash {
    std::size_t operator()(const BucketKey& key) const
    {
        std::uint64_t h = key.cluster0Start * 0x9E3779B97F4A7C15ULL;
        h ^= (h >> 29) + key.sizeIndex * 0xBF58476D1CE4E5B9ULL;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// Half-open span of sorted entries for one bucket; end 0 marks a bucket not seen yet, since a
// filled span ends at 1 or more.
struct Range {
    std::size_t begin { 0 };
    std::size_t end { 0 };
};

// The data-area start that `row` implies for a cluster size, when positive:
// sector − self × q.
std::optional<std::uint64_t> ImpliedCluster0(const DirStart& row, std::uint64_t q)
{
    const std::uint64_t offset = static_cast<std::uint64_t>(row.self) * q; // at most 2^32 × 128
    // Only a strictly positive start is kept: sector 100, self 30 and q 4 give offset 120 and no
    // start, while q 2 gives 100 − 60 = 40.
    if (offset >= row.sector)
        return std::nullopt;
    return row.sector - offset;
}

// Minimum over a range, with point updates (an iterative segment tree).
class MinTree {
public:
    // Leaves sit at m_size + i and node i holds the minimum of nodes 2i and 2i + 1, so node 1 is
    // the overall minimum and node 0 is unused.
    explicit MinTree(const std::vector<std::size_t>& values)
        : m_size(values.size())
        , m_tree(2 * values.size(), kNone)
    {
        std::copy(values.begin(), values.end(), m_tree.begin() + static_cast<std::ptrdiff_t>(m_size));
        for (std::size_t i = m_size; i-- > 1;)
            m_tree[i] = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
    }
    // Sets one leaf to kNone and recomputes its ancestors up to node 1, so a cleared position is
    // never returned as a minimum again.
    void Clear(std::size_t position)
    {
        std::size_t i = position + m_size;
        m_tree[i] = kNone;
        for (i /= 2; i >= 1; i /= 2)
            m_tree[i] = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
    }
    // Minimum over [begin, end).
    std::size_t Min(std::size_t begin, std::size_t end) const
    {
        std::size_t best = kNone;
        // Both ends climb the tree, taking a node when it lies inside the span but its parent does
        // not: with m_size 4, Min(1, 3) takes leaves 5 and 6 and stops; an empty span returns
        // kNone.
        for (std::size_t lo = begin + m_size, hi = end + m_size; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1)
                best = std::min(best, m_tree[lo++]);
            if (hi & 1)
                best = std::min(best, m_tree[--hi]);
        }
        return best;
    }

private:
    std::size_t m_size;
    std::vector<std::size_t> m_tree;
};

// Step 2: the first candidate (in order) that claims each pending row.
void AssignToCandidates(const std::vector<DirStart>& rows, const std::vector<BootCandidate>& candidates,
    std::vector<std::size_t>& candidateOfRow)
{
    // Candidates by (cluster size, cluster0Start), each list in candidate
    // order with the running maximum of its end sectors, so the first one
    // whose range reaches a sector is found by a binary search. A candidate
    // whose cluster size is not a FAT one cannot describe a volume.
    struct Claimants {
        std::vector<std::size_t> index;
        std::vector<std::uint64_t> maxEnd;
    };
    std::unordered_map<BucketKey, Claimants, BucketKeyHash> byKey;
    std::vector<std::uint32_t> sizes;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const BootCandidate& candidate = candidates[c];
        if (!IsValidFatClusterSize(candidate.sectorsPerCluster))
            continue;
        // Here the key's sizeIndex holds the cluster size itself, not an index into
        // kInferredClusterSizes; this map is separate from step 3's.
        Claimants& list = byKey[{ candidate.cluster0Start, candidate.sectorsPerCluster }];
        list.index.push_back(c);
        // maxEnd never decreases, so it can be binary-searched: end sectors 500, 300, 900 give
        // 500, 500, 900, and sector 600 finds the third candidate, the first whose range reaches
        // it.
        list.maxEnd.push_back(list.maxEnd.empty() ? candidate.endSector : std::max(list.maxEnd.back(), candidate.endSector));
        if (std::find(sizes.begin(), sizes.end(), candidate.sectorsPerCluster) == sizes.end())
            sizes.push_back(candidate.sectorsPerCluster);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DirStart& row = rows[r];
        if (!row.pending)
            continue;
        std::size_t best = kNone;
        for (std::uint32_t q : sizes) {
            const std::uint64_t offset = static_cast<std::uint64_t>(row.self) * q;
            // An offset equal to the sector gives cluster0Start 0, which still matches a candidate
            // with that start.
            if (offset > row.sector)
                continue;
            auto found = byKey.find({ row.sector - offset, q });
            if (found == byKey.end())
                continue;
            const Claimants& list = found->second;
            // The first maxEnd at or above the sector marks the first candidate of this bucket
            // whose endSector reaches it; cluster0Start ≤ sector already holds because the key was
            // derived from the sector.
            auto first = std::lower_bound(list.maxEnd.begin(), list.maxEnd.end(), row.sector);
            if (first != list.maxEnd.end())
                best = std::min(best, list.index[static_cast<std::size_t>(first - list.maxEnd.begin())]);
        }
        candidateOfRow[r] = best;
    }
}

}

VolumeAssignment AssignDirStarts(const std::vector<DirStart>& rows, const std::vector<BootCandidate>& candidates,
    bool rootOnlyVolume, const std::function<void(std::size_t handled)>& onRowHandled)
{
    VolumeAssignment result;
    result.volumeOfRow.assign(rows.size(), 0);
    std::vector<bool> pending(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        pending[r] = rows[r].pending;

    // Every row keeps volume number 0 here, so AssignVolumes writes the one volume row and changes
    // no directory row.
    if (rootOnlyVolume && !candidates.empty()) {
        AssignedVolume volume;
        volume.fromCandidate = true;
        volume.candidate = 0;
        volume.sectorsPerCluster = candidates[0].sectorsPerCluster;
        volume.cluster0Start = candidates[0].cluster0Start;
        result.volumes.push_back(volume);
        return result;
    }

    // Step 2: boot candidates. Volume numbers follow candidate order.
    std::vector<std::size_t> candidateOfRow(rows.size(), kNone);
    AssignToCandidates(rows, candidates, candidateOfRow);
    std::vector<std::uint64_t> volumeOfCandidate(candidates.size(), 0);
    std::vector<bool> claimed(candidates.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (candidateOfRow[r] != kNone)
            claimed[candidateOfRow[r]] = true;
    }
    // Unclaimed candidates get no volume; claimed ones are numbered from 1 in candidate order, the
    // number being the count after push_back.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (!claimed[c])
            continue;
        AssignedVolume volume;
        volume.fromCandidate = true;
        volume.candidate = c;
        volume.sectorsPerCluster = candidates[c].sectorsPerCluster;
        volume.cluster0Start = candidates[c].cluster0Start;
        result.volumes.push_back(volume);
        volumeOfCandidate[c] = result.volumes.size();
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (candidateOfRow[r] != kNone) {
            result.volumeOfRow[r] = volumeOfCandidate[candidateOfRow[r]];
            // Rows given to a candidate are left out of step 3.
            pending[r] = false;
        }
    }

    // Step 3: inferred volumes. Every pending row gets one index entry per
    // cluster size q for which it implies a positive c0; a row's partners
    // for q are the other rows of its (q, c0) bucket.
    struct Entry {
        BucketKey key;
        std::uint32_t self;
        std::size_t row;
    };
    std::vector<Entry> entries;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!pending[r])
            continue;
        for (std::uint32_t k = 0; k < kSizeCount; ++k) {
            // A row gets at most one entry per size, and none for a size where self × q reaches
            // its sector.
            if (auto c0 = ImpliedCluster0(rows[r], kInferredClusterSizes[k]))
                entries.push_back({ { *c0, k }, rows[r].self, r });
        }
    }
    // Within a bucket, entries run by self cluster, then table order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Size index and start lead, so each bucket is one contiguous span; ordering by self
        // inside it is what the partner search's binary searches rely on.
        if (a.key.sizeIndex != b.key.sizeIndex)
            return a.key.sizeIndex < b.key.sizeIndex;
        if (a.key.cluster0Start != b.key.cluster0Start)
            return a.key.cluster0Start < b.key.cluster0Start;
        if (a.self != b.self)
            return a.self < b.self;
        return a.row < b.row;
    });
    std::unordered_map<BucketKey, Range, BucketKeyHash> buckets;
    std::vector<std::array<std::size_t, kSizeCount>> positionsOfRow(rows.size());
    for (auto& positions : positionsOfRow)
        positions.fill(kNone);
    std::vector<std::size_t> treeValues(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const Entry& entry = entries[e];
        // Because of the sort, a bucket's first entry is met first and sets begin; later ones only
        // extend end.
        Range& range = buckets[entry.key];
        if (range.end == 0)
            range.begin = e;
        range.end = e + 1;
        positionsOfRow[entry.row][entry.key.sizeIndex] = e;
        // Leaves hold row numbers, so Min over a span gives the earliest still-pending row in
        // table order.
        treeValues[e] = entry.row;
    }
    MinTree tree(treeValues);
    // Clears the row's leaf in every bucket it is in, so a row taken into one volume cannot later
    // be a partner through another size.
    auto retire = [&](std::size_t row) {
        pending[row] = false;
        for (std::size_t position : positionsOfRow[row]) {
            if (position != kNone)
                tree.Clear(position);
        }
    };

    std::size_t handled = 0;
    // Rows are taken in table order and each is retired during its own turn, so any pending row
    // the tree reports comes after i.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!pending[i])
            continue;
        const DirStart& first = rows[i];
        std::size_t partner = kNone;
        std::uint32_t partnerSize = 0;
        for (std::uint32_t k = 0; k < kSizeCount; ++k) {
            const std::size_t position = positionsOfRow[i][k];
            if (position == kNone)
                continue;
            const Range range = buckets[entries[position].key];
            // Partners have ci < cj < si.
            auto selfLess = [](const Entry& entry, std::uint64_t value) { return entry.self < value; };
            auto begin = entries.begin() + static_cast<std::ptrdiff_t>(range.begin);
            auto end = entries.begin() + static_cast<std::ptrdiff_t>(range.end);
            // lo is the first entry with self above ci and hi the first with self at or above si;
            // with ci 5 and si 1010, entries with self 6 to 1009 remain.
            auto lo = std::upper_bound(begin, end, static_cast<std::uint64_t>(first.self),
                [](std::uint64_t value, const Entry& entry) { return value < entry.self; });
            auto hi = std::lower_bound(lo, end, first.sector, selfLess);
            const std::size_t best = tree.Min(static_cast<std::size_t>(lo - entries.begin()),
                static_cast<std::size_t>(hi - entries.begin()));
            // The strict comparison keeps the smaller cluster size when two sizes find the same
            // partner.
            if (best < partner) {
                partner = best;
                partnerSize = k;
            }
        }
        if (partner == kNone) {
            result.volumeOfRow[i] = kNoVolume;
            retire(i);
        } else {
            const BucketKey key = entries[positionsOfRow[i][partnerSize]].key;
            AssignedVolume volume;
            volume.sectorsPerCluster = kInferredClusterSizes[partnerSize];
            volume.cluster0Start = key.cluster0Start;
            result.volumes.push_back(volume);
            const std::uint64_t number = result.volumes.size();
            const Range range = buckets[key];
            bool fat32 = false;
            // Every pending row of the bucket joins, row i included: with q 2 and c0 1000, rows
            // (self 5, sector 1010) and (self 9, sector 1018) both sit here and become this
            // volume.
            for (std::size_t e = range.begin; e < range.end; ++e) {
                const std::size_t row = entries[e].row;
                if (!pending[row])
                    continue;
                result.volumeOfRow[row] = number;
                fat32 = fat32 || rows[row].self > kLargestFat16Cluster;
                retire(row);
            }
            result.volumes.back().fat32 = fat32;
        }
        // Only rows that open an iteration are counted; rows taken as members or assigned in step
        // 2 are not, so the last value may stay below rows.size().
        ++handled;
        if (onRowHandled)
            onRowHandled(handled);
    }
    return result;
}

std::uint64_t AssignVolumes(ScanContext& session, Page& page, bool rootOnlyVolume)
{
    ResultStores& stores = session.results;
    ResultTable& dirs = stores.dirClusterTable;
    const ResultTable& boots = stores.bootSectorTable;
    ResultTable& volumes = stores.volumeTable;

    std::vector<DirStart> rows(dirs.RowCount());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::uint64_t self = dirs.GetNumber(r, DirCol::SelfCluster);
        rows[r].sector = dirs.GetNumber(r, DirCol::Sector);
        // "Self Cluster" is a 32-bit field; a wider cell is not one.
        rows[r].self = static_cast<std::uint32_t>(std::min<std::uint64_t>(self, UINT32_MAX));
        // Only rows whose "File System" cell is "0" and whose self cluster fits 32 bits take part;
        // the clamp above just keeps the other rows' values in range.
        rows[r].pending = dirs.GetCell(r, DirCol::FileSystem) == "0" && self <= UINT32_MAX;
    }
    std::vector<BootCandidate> candidates(boots.RowCount());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        candidates[c].cluster0Start = boots.GetNumber(c, BootCol::Cluster0Start);
        candidates[c].endSector = boots.GetNumber(c, BootCol::TotalSectors);
        const std::uint64_t spc = boots.GetNumber(c, BootCol::Spc);
        // A sectors-per-cluster value wider than 32 bits becomes 0.
        candidates[c].sectorsPerCluster = spc <= UINT32_MAX ? static_cast<std::uint32_t>(spc) : 0;
    }

    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, 0, rows.size(), 1);
    VolumeAssignment assignment = AssignDirStarts(rows, candidates, rootOnlyVolume,
        [&](std::size_t handled) { StepProgress(bar, 0, rows.size(), handled); });

    for (const AssignedVolume& volume : assignment.volumes) {
        if (volume.fromCandidate) {
            std::vector<std::string> cells = boots.Row(volume.candidate);
            // A copied row starts from the boot row's first cell and then takes the rest column by
            // column.
            std::size_t row = volumes.AppendRow(cells.empty() ? std::string() : cells[0]);
            for (std::size_t column = 1; column < cells.size(); ++column)
                volumes.SetCell(row, column, cells[column]);
        } else {
            std::size_t row = volumes.AppendRow("");
            volumes.SetCell(row, BootCol::Spc, volume.sectorsPerCluster);
            volumes.SetCell(row, BootCol::Cluster0Start, volume.cluster0Start);
            // An inferred volume is FAT32 when a member's self cluster required it, otherwise it
            // takes the scan target's file system.
            const FsKind partType = volume.fat32 ? FsKind::Fat32 : session.target.fileSystem;
            volumes.SetCell(row, BootCol::PartType, FsKindText(partType));
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::uint64_t number = assignment.volumeOfRow[r];
        // Rows that were not pending keep their cells.
        if (number == 0)
            continue;
        dirs.SetCell(r, DirCol::FileSystem, number);
        // A dropped row gets kNoVolume in "File System" but keeps its Cluster0Start; the others
        // take their volume's start, volume numbers being 1-based.
        if (number != kNoVolume)
            dirs.SetCell(r, DirCol::Cluster0Start, assignment.volumes[number - 1].cluster0Start);
    }
    return assignment.volumes.size();
}

}
