#include "formats/exfat/exfat_deep_sweep.h"

#include "formats/exfat/exfat_entry_set.h"
#include "formats/exfat/exfat_volume.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace stelvoran {

namespace {

// In-use entry types that open a root directory: the volume label (or its
// empty form) and the volume GUID may come before the allocation bitmap,
// which the up-case table follows.
constexpr std::uint8_t kLabelType = 0x83;
constexpr std::uint8_t kEmptyLabelType = 0x03;
constexpr std::uint8_t kGuidType = 0xA0;
constexpr std::uint8_t kBitmapType = 0x81;
constexpr std::uint8_t kUpcaseType = 0x82;
// How many entries before the bitmap a root may hold (label and GUID).
constexpr std::size_t kRootLeadEntries = 2;

// Named clusters tried as anchors of a geometry, spread over the list; and how
// many of the geometries that two anchors agree on are counted out in full.
constexpr std::size_t kAnchors = 16;
constexpr std::size_t kScoredGeometries = 64;
// Volumes inferred from one range at most.
constexpr std::size_t kMaxInferredVolumes = 16;
// An inferred heap is taken to reach this far (1 MiB) past the last named
// folder's first cluster, so that the later clusters of that folder and of
// folders whose sets are gone still belong to it.
constexpr std::uint64_t kInferredHeapMargin = 2048;

bool OpensRoot(Bytes sector)
{
    for (std::size_t k = 0; k <= kRootLeadEntries; ++k) {
        const std::size_t at = k * kExfatEntrySize;
        const std::uint8_t type = sector[at];
        if (type == kBitmapType)
            return sector[at + kExfatEntrySize] == kUpcaseType;
        if (type != kLabelType && type != kEmptyLabelType && type != kGuidType)
            return false;
    }
    return false;
}

struct GeometryKeyHash {
    std::size_t operator()(std::uint64_t value) const
    {
        value ^= value >> 33;
        value *= 0xFF51AFD7ED558CCDULL;
        return static_cast<std::size_t>(value ^ (value >> 33));
    }
};

}

void ExamineExfatBlock(Bytes block, std::uint64_t first, std::size_t count, ExfatSweepFindings& findings)
{
    const std::size_t sectors = std::min(count, block.size() / kSectorSize);
    for (std::size_t s = 0; s < sectors; ++s) {
        const std::size_t base = s * kSectorSize;
        const std::uint64_t number = first + s;
        bool opens = OpensRoot(block.subspan(base, kSectorSize));
        if (opens)
            findings.rootSectors.push_back(number);
        for (std::size_t slot = 0; slot < kSectorSize; slot += kExfatEntrySize) {
            // File entries, in use (0x85) or deleted (0x05).
            if ((block[base + slot] & 0x7F) != (kExfatFileType & 0x7F))
                continue;
            auto set = DecodeExfatEntrySet(block, base + slot);
            if (!set || !set->checksumOk)
                continue;
            opens = opens || slot == 0;
            if (set->IsDirectory() && set->firstCluster >= 2)
                findings.named.push_back({ number, set->firstCluster });
            slot += (set->entryCount - 1) * kExfatEntrySize;
        }
        if (opens)
            findings.dirSectors.push_back(number);
    }
}

std::optional<ExfatGeometry> InferExfatGeometry(const std::vector<std::uint64_t>& dirSectors,
    const std::vector<std::uint32_t>& namedClusters)
{
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t cluster : namedClusters) {
        if (cluster >= 2)
            clusters.push_back(cluster);
    }
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    if (clusters.size() < 2 || dirSectors.size() < 2)
        return std::nullopt;
    const std::unordered_set<std::uint64_t, GeometryKeyHash> sectors(dirSectors.begin(), dirSectors.end());

    std::vector<std::uint32_t> anchors;
    const std::size_t step = std::max<std::size_t>(1, clusters.size() / kAnchors);
    for (std::size_t i = 0; i < clusters.size() && anchors.size() < kAnchors; i += step)
        anchors.push_back(clusters[i]);

    ExfatGeometry best;
    std::unordered_map<std::uint64_t, std::uint32_t, GeometryKeyHash> votes;
    for (std::uint64_t q = 1; q <= kExfatMaxInferredUnits; q *= 2) {
        // Each anchor a and directory sector s propose c0 = s − a × q; a c0
        // that two anchors propose is counted out over every named cluster.
        votes.clear();
        for (std::uint32_t anchor : anchors) {
            const std::uint64_t offset = anchor * q; // below 2^48
            for (auto it = std::lower_bound(dirSectors.begin(), dirSectors.end(), offset); it != dirSectors.end(); ++it)
                ++votes[*it - offset];
        }
        std::vector<std::pair<std::uint32_t, std::uint64_t>> proposed;
        for (const auto& [cluster0, count] : votes) {
            if (count >= 2)
                proposed.emplace_back(count, cluster0);
        }
        const std::size_t keep = std::min(proposed.size(), kScoredGeometries);
        std::partial_sort(proposed.begin(), proposed.begin() + static_cast<std::ptrdiff_t>(keep), proposed.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
        for (std::size_t i = 0; i < keep; ++i) {
            const std::uint64_t cluster0 = proposed[i].second;
            std::size_t agreeing = 0;
            for (std::uint32_t cluster : clusters)
                agreeing += sectors.count(cluster0 + cluster * q);
            if (agreeing > best.agreeing)
                best = { static_cast<std::uint32_t>(q), cluster0, agreeing };
        }
    }
    if (best.agreeing < 2)
        return std::nullopt;
    return best;
}

std::vector<ExfatDeepVolume> AssignExfatVolumes(const ExfatSweepFindings& findings, std::uint64_t rangeEnd)
{
    std::vector<ExfatDeepVolume> volumes;
    const std::vector<std::uint64_t>& dirs = findings.dirSectors;
    std::vector<bool> claimed(dirs.size(), false);
    std::vector<bool> explained(findings.named.size(), false);
    const std::unordered_set<std::uint64_t, GeometryKeyHash> roots(findings.rootSectors.begin(), findings.rootSectors.end());

    // Claims the unclaimed directory sectors in [from, to) that start a
    // cluster of the volume; returns how many.
    auto claim = [&](ExfatDeepVolume& volume, std::uint64_t from, std::uint64_t to) {
        const std::uint64_t q = volume.params.sectorsPerCluster;
        const std::uint64_t cluster0 = volume.params.cluster0Start;
        std::size_t count = 0;
        for (auto it = std::lower_bound(dirs.begin(), dirs.end(), from); it != dirs.end() && *it < to; ++it) {
            const auto index = static_cast<std::size_t>(it - dirs.begin());
            if (claimed[index] || *it < cluster0 || (*it - cluster0) % q != 0)
                continue;
            const std::uint64_t cluster = (*it - cluster0) / q;
            if (cluster < 2 || cluster > kExfatMaxClusterCount + 1)
                continue;
            claimed[index] = true;
            volume.dirClusters.push_back(static_cast<std::uint32_t>(cluster));
            ++count;
        }
        for (std::size_t n = 0; n < findings.named.size(); ++n) {
            if (findings.named[n].sector >= from && findings.named[n].sector < to)
                explained[n] = true;
        }
        return count;
    };
    auto rootOpensAt = [&](const VolumeParams& params) {
        return params.rootStart >= 2 && roots.count(params.ClusterSector(params.rootStart)) != 0;
    };

    for (const ExfatBootHit& boot : findings.boots) {
        // A region may be the backup of a volume that starts 12 of its
        // sectors before it: the start whose root cluster opens a root wins.
        std::uint64_t start = boot.sector;
        VolumeParams params = ExfatParams(boot.fields, start);
        const std::uint64_t backupDistance = kExfatBootRegionSectors * boot.fields.UnitsPerSector();
        if (!rootOpensAt(params) && boot.sector >= backupDistance) {
            VolumeParams asBackup = ExfatParams(boot.fields, boot.sector - backupDistance);
            if (rootOpensAt(asBackup)) {
                start -= backupDistance;
                params = asBackup;
            }
        }
        const bool seen = std::any_of(volumes.begin(), volumes.end(), [&](const ExfatDeepVolume& v) {
            return v.params.cluster0Start == params.cluster0Start && v.params.sectorsPerCluster == params.sectorsPerCluster;
        });
        if (seen || params.sectorsPerCluster == 0)
            continue;
        ExfatDeepVolume volume;
        volume.params = params;
        volume.fromBoot = true;
        volume.bootSector = start;
        // In 64 bits: at most 2^32 clusters of 2^16 sectors, and a volume
        // length of 2^64 sectors is cut at the range's end.
        volume.heapStart = params.ClusterSector(2);
        const std::uint64_t heapSectors = static_cast<std::uint64_t>(boot.fields.clusterCount) * params.sectorsPerCluster;
        volume.heapEnd = std::min(volume.heapStart + heapSectors, rangeEnd);
        if (boot.fields.volumeLength < (UINT64_MAX - start) / boot.fields.UnitsPerSector())
            volume.heapEnd = std::min(volume.heapEnd, start + boot.fields.volumeLength * boot.fields.UnitsPerSector());
        if (claim(volume, volume.heapStart, volume.heapEnd) > 0)
            volumes.push_back(std::move(volume));
    }

    for (std::size_t round = 0; round < kMaxInferredVolumes; ++round) {
        std::vector<std::uint64_t> pendingDirs;
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            if (!claimed[i])
                pendingDirs.push_back(dirs[i]);
        }
        std::vector<std::uint32_t> pendingNamed;
        for (std::size_t n = 0; n < findings.named.size(); ++n) {
            if (!explained[n])
                pendingNamed.push_back(findings.named[n].cluster);
        }
        auto geometry = InferExfatGeometry(pendingDirs, pendingNamed);
        if (!geometry)
            break;
        ExfatDeepVolume volume;
        VolumeParams& params = volume.params;
        params.fileSystem = FsKind::ExFat;
        params.sectorsPerCluster = geometry->sectorsPerCluster;
        params.cluster0Start = geometry->cluster0Start;
        // The heap runs from cluster 2 to a margin past the last named
        // folder that opens a directory.
        std::uint64_t last = 0;
        for (std::uint32_t cluster : pendingNamed) {
            const std::uint64_t sector = params.ClusterSector(cluster);
            if (sector > last && std::binary_search(pendingDirs.begin(), pendingDirs.end(), sector))
                last = sector;
        }
        volume.heapStart = params.ClusterSector(2);
        volume.heapEnd = std::min(rangeEnd, last + std::max<std::uint64_t>(kInferredHeapMargin, params.sectorsPerCluster));
        if (claim(volume, volume.heapStart, volume.heapEnd) == 0)
            break;
        // The root: the lowest claimed cluster that opens like one.
        for (std::uint32_t cluster : volume.dirClusters) {
            if (roots.count(params.ClusterSector(cluster))) {
                params.rootStart = cluster;
                break;
            }
        }
        volumes.push_back(std::move(volume));
    }
    for (ExfatDeepVolume& volume : volumes)
        std::sort(volume.dirClusters.begin(), volume.dirClusters.end());
    return volumes;
}

}
