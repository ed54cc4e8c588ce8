#include "recovery/fat/fat_live_clusters.h"

#include "formats/fat/fat_table.h"
#include "recovery/fat/fat_chain.h"
#include "recovery/fat/fat_entries.h"
#include "platform/page.h"
#include "results/scan_context.h"
#include "io/byte_reader.h"
#include "io/sector_reader.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace stelvoran {

namespace {

// A folder holds at most 65,536 entries of 32 bytes (2 MiB); a chain that
// runs on past that is not a sound folder and is read no further.
constexpr std::uint64_t kMaxDirectoryBytes = 65536ULL * kDirEntrySize;

// Bounds on what the walk keeps, so a hostile tree cannot make it grow
// without limit: folders visited and runs recorded. Past either bound the
// walk ends with what it has; passing over fewer clusters is always safe.
constexpr std::size_t kMaxFolders = 1U << 20;
constexpr std::size_t kMaxRuns = 1U << 20;

class LiveClusterWalk {
public:
    LiveClusterWalk(ScanContext& session, Page& page, DeviceHandle& device)
        : m_params(session.scanParams)
        , m_fat32(session.scanParams.fileSystem == FsKind::Fat32)
        , m_page(page)
        , m_device(device)
        , m_table(session.scanParams, device, session.scanParams.firstFat)
    {
        // The clusters that exist: as many as the FAT has entries for, as
        // many as fit between cluster 2 and the target's end, and no number
        // a chain entry could not name.
        const std::uint64_t entries = static_cast<std::uint64_t>(m_params.sectorsPerFat) * kSectorSize / (m_fat32 ? 4 : 2);
        const std::uint64_t endSector = session.target.endSector;
        const std::uint64_t spc = m_params.sectorsPerCluster;
        const std::uint64_t fitting = endSector > m_params.cluster0Start ? (endSector - m_params.cluster0Start) / spc : 0;
        m_clusterEnd = std::min({ entries, fitting, std::uint64_t { m_fat32 ? kLastFat32Cluster : kLastFat16Cluster } + 1 });
        // Every step of the walk (a chain link or a directory cluster read)
        // is paid from this budget. A sound volume needs at most one step
        // per cluster; twice that leaves room for cross-links.
        m_budget = 2 * m_clusterEnd + 1024;
        m_clusterBuffer.resize(static_cast<std::size_t>(m_params.ClusterBytes()));
    }

    void Run()
    {
        std::deque<std::uint64_t> queue;
        if (m_fat32) {
            queue.push_back(m_params.rootStart);
            m_visited.insert(m_params.rootStart);
            m_folderStarts.push_back(m_params.rootStart);
        } else {
            ReadFixedRoot(queue);
        }
        while (!queue.empty() && !m_exhausted) {
            if (m_page.StopRequested())
                return;
            const std::uint64_t folder = queue.front();
            queue.pop_front();
            ReadFolder(folder, queue);
        }
    }

    std::vector<ClusterRun> TakeRuns()
    {
        std::sort(m_runs.begin(), m_runs.end(), [](const ClusterRun& a, const ClusterRun& b) { return a.first < b.first; });
        std::vector<ClusterRun> merged;
        for (const ClusterRun& run : m_runs) {
            if (!merged.empty() && run.first <= merged.back().End())
                merged.back().count = std::max(merged.back().End(), run.End()) - merged.back().first;
            else
                merged.push_back(run);
        }
        return WithoutFolderStarts(merged);
    }

private:
    bool IsCluster(std::uint64_t cluster) const { return cluster >= 2 && cluster < m_clusterEnd; }

    bool Spend()
    {
        if (m_budget == 0) {
            m_exhausted = true;
            return false;
        }
        --m_budget;
        return true;
    }

    void ReadFixedRoot(std::deque<std::uint64_t>& queue)
    {
        std::vector<std::uint8_t> root(static_cast<std::size_t>(m_params.rootSectors) * kSectorSize);
        // The fixed root lies before the data area and holds at most 65,536
        // entries; a larger count is not a sound root.
        if (root.empty() || root.size() > kMaxDirectoryBytes || !m_device.ReadAt(m_params.rootStart, root))
            return;
        ReadEntries(root, queue);
    }

    void ReadFolder(std::uint64_t first, std::deque<std::uint64_t>& queue)
    {
        const std::uint64_t clusterBytes = m_params.ClusterBytes();
        std::uint64_t cluster = first;
        for (std::uint64_t read = 0; read < kMaxDirectoryBytes && IsCluster(cluster); read += clusterBytes) {
            if (!Spend())
                return;
            // An unreadable cluster hides its entries; the sweep still reads
            // everything this walk does not vouch for.
            if (m_device.ReadAt(m_params.ClusterSector(cluster), m_clusterBuffer)
                && !ReadEntries(m_clusterBuffer, queue))
                return; // the end-of-directory mark
            const std::optional<std::uint32_t> next = m_table.Entry(static_cast<std::uint32_t>(cluster));
            if (!next)
                return;
            cluster = *next;
        }
    }

    // Handles the entries of one directory block; false at the end mark.
    bool ReadEntries(Bytes block, std::deque<std::uint64_t>& queue)
    {
        for (std::size_t offset = 0; offset + kDirEntrySize <= block.size(); offset += kDirEntrySize) {
            Bytes entry = block.subspan(offset, kDirEntrySize);
            const std::uint8_t first = entry[0];
            if (first == 0x00)
                return false;
            const std::uint8_t attributes = entry[11];
            // Deleted entries, long-name slots, volume labels and the "."
            // and ".." entries name no live file of their own.
            if (first == kDeletedMarker || attributes == kLongNameAttribute || (attributes & 0x08) != 0 || first == '.')
                continue;
            const std::uint64_t start = EntryFirstCluster(entry, m_fat32);
            if (!IsCluster(start))
                continue;
            if ((attributes & kDirectoryAttribute) != 0) {
                if (m_visited.size() < kMaxFolders && m_visited.insert(start).second) {
                    queue.push_back(start);
                    m_folderStarts.push_back(start);
                }
                continue;
            }
            AddFileChain(start, ReadU32(entry, 28).value_or(0));
            if (m_exhausted)
                return false;
        }
        return true;
    }

    // Records the clusters of a live file when its chain is exactly as long
    // as its size asks and then ends.
    void AddFileChain(std::uint64_t start, std::uint64_t size)
    {
        const std::uint64_t clusterBytes = m_params.ClusterBytes();
        const std::uint64_t needed = (size + clusterBytes - 1) / clusterBytes;
        if (needed == 0 || needed > m_clusterEnd || m_runs.size() >= kMaxRuns)
            return;
        m_fileRuns.clear();
        std::uint64_t cluster = start;
        for (std::uint64_t taken = 0;; ) {
            if (!Spend())
                return;
            if (m_fileRuns.empty() || m_fileRuns.back().End() != cluster)
                m_fileRuns.push_back({ cluster, 1 });
            else
                ++m_fileRuns.back().count;
            ++taken;
            const std::optional<std::uint32_t> next = m_table.Entry(static_cast<std::uint32_t>(cluster));
            if (!next)
                return;
            if (taken == needed) {
                if (!m_table.IsEndOfChain(*next))
                    return;
                break;
            }
            if (!IsCluster(*next))
                return;
            cluster = *next;
        }
        if (m_runs.size() + m_fileRuns.size() > kMaxRuns)
            return;
        m_runs.insert(m_runs.end(), m_fileRuns.begin(), m_fileRuns.end());
    }

    // Cuts every live folder's first cluster out of the runs: a cluster two
    // chains claim may still begin the folder, and the sweep must see it.
    std::vector<ClusterRun> WithoutFolderStarts(const std::vector<ClusterRun>& runs)
    {
        std::sort(m_folderStarts.begin(), m_folderStarts.end());
        std::vector<ClusterRun> result;
        result.reserve(runs.size());
        auto folder = m_folderStarts.begin();
        for (ClusterRun run : runs) {
            folder = std::lower_bound(folder, m_folderStarts.end(), run.first);
            while (folder != m_folderStarts.end() && *folder < run.End()) {
                if (*folder > run.first)
                    result.push_back({ run.first, *folder - run.first });
                const std::uint64_t end = run.End();
                run.first = *folder + 1;
                run.count = end > run.first ? end - run.first : 0;
                ++folder;
            }
            if (run.count > 0)
                result.push_back(run);
        }
        return result;
    }

    const VolumeParams& m_params;
    const bool m_fat32;
    Page& m_page;
    DeviceHandle& m_device;
    FatTable m_table;
    std::uint64_t m_clusterEnd { 0 };
    std::uint64_t m_budget { 0 };
    bool m_exhausted { false };
    std::vector<std::uint8_t> m_clusterBuffer;
    std::unordered_set<std::uint64_t> m_visited;
    std::vector<std::uint64_t> m_folderStarts;
    std::vector<ClusterRun> m_runs;
    std::vector<ClusterRun> m_fileRuns;
};

}

std::vector<ClusterRun> LiveFileClusters(ScanContext& session, Page& page)
{
    const VolumeParams& params = session.scanParams;
    if (params.fileSystem != FsKind::Fat16 && params.fileSystem != FsKind::Fat32)
        return {};
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxFatSectorsPerCluster || params.firstFat == 0
        || params.sectorsPerFat == 0)
        return {};
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (!device.IsValid())
        return {};
    LiveClusterWalk walk(session, page, device);
    walk.Run();
    return walk.TakeRuns();
}

}
