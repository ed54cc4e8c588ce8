#include "recovery/fat/fat_basic_scan.h"

#include "formats/fat/fat_dir_start.h"
#include "recovery/fat/fat_entries.h"
#include "recovery/fat/fat_live_clusters.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"
#include "io/byte_reader.h"
#include "io/sector_reader.h"
#include "io/sweep_read.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace stelvoran {

namespace {

// The sweep reads this many sectors (256 KiB) per read.
constexpr std::uint64_t kSweepBlockSectors = 512;

// The data area is handed out to the sweep's two threads in segments of about
// this many sectors (4 MiB). Neighbouring segments go to different threads, so
// the medium still sees one nearly sequential stream.
constexpr std::uint64_t kSegmentSectors = 8192;

// Below this many segments a second thread costs more than it saves.
constexpr std::uint64_t kMinSegmentsForTwoThreads = 4;

// The helper thread runs at most this many segments ahead of the thread that
// shows the progress and answers Stop, so the bar tells the truth and a Stop
// ends the reading within a few segments.
constexpr std::uint64_t kMaxHelperLead = 1;

// A sector that opened a folder: where, and its "." and ".." entries.
struct FolderStart {
    std::uint64_t cluster { 0 };
    std::uint64_t sector { 0 };
    std::array<std::uint8_t, 2 * kDirEntrySize> entries {};
};

void AppendSweepRow(ResultTable& table, const FolderStart& start, bool fat32)
{
    Bytes entries(start.entries.data(), start.entries.size());
    ByteReader reader(entries);
    std::size_t row = table.RowCount();
    table.AppendRow("DIR" + std::to_string(row));
    table.SetCell(row, FolderCol::Sector, start.sector);
    table.SetCell(row, FolderCol::Self, start.cluster);
    table.SetCell(row, FolderCol::Parent, EntryFirstCluster(entries.subspan(kDirEntrySize, kDirEntrySize), fat32));
    table.SetCell(row, FolderCol::Date, reader.U16(24));
    table.SetCell(row, FolderCol::Time, reader.U16(22));
    table.SetCell(row, FolderCol::Size, reader.U32(28));
    table.SetCell(row, FolderCol::Attr, reader.U8(11));
    if (!fat32)
        table.SetCell(row, FolderCol::SysId, "0");
    table.SetCell(row, FolderCol::Type, "FOLDER");
}

// What both threads share: the next segment to take, and whether to stop.
struct SweepPlan {
    const VolumeParams& params;
    const std::vector<ClusterRun>& liveFiles;
    std::uint64_t endSector { 0 };
    std::uint64_t clusterEnd { 0 };       // the first cluster that starts at or past endSector
    std::uint64_t segmentClusters { 1 };
    bool fat32 { false };

    std::atomic<std::uint64_t> nextSegment { 0 };
    std::atomic<bool> stop { false };      // the page asked to stop
    // The earliest sector a read found missing (the source ended there).
    // Segments before it are still swept to the end, whichever thread found it.
    std::atomic<std::uint64_t> endedAt { std::numeric_limits<std::uint64_t>::max() };
    std::atomic<std::uint64_t> foundCount { 0 };
    // The segment the page's thread is sweeping; kNotStarted until it has
    // first asked the page whether to stop, kNoLimit once it is done.
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::uint64_t kNotStarted = kNoLimit - 1;
    std::atomic<std::uint64_t> leadSegment { kNotStarted };

    // The first cluster of segment `segment`, or clusterEnd past the last.
    std::uint64_t SegmentStart(std::uint64_t segment) const
    {
        const std::uint64_t segments = (clusterEnd - 2 + segmentClusters - 1) / segmentClusters;
        return segment >= segments ? clusterEnd : 2 + segment * segmentClusters;
    }
    bool Stopped() const { return stop.load(std::memory_order_relaxed); }
    // The page's thread took `segment` (kNoLimit: it has stopped taking any).
    void Lead(std::uint64_t segment)
    {
        leadSegment.store(segment);
        leadSegment.notify_all();
    }
    // Holds the helper until `segment` is within its lead of the page's thread.
    void WaitForLead(std::uint64_t segment)
    {
        std::uint64_t lead = leadSegment.load();
        while (lead != kNoLimit && (lead == kNotStarted || segment > lead + kMaxHelperLead) && !Stopped()) {
            leadSegment.wait(lead);
            lead = leadSegment.load();
        }
    }
    bool PastEnd(std::uint64_t sector) const { return sector >= endedAt.load(std::memory_order_relaxed); }
    void NoteEnded(std::uint64_t sector)
    {
        std::uint64_t known = endedAt.load(std::memory_order_relaxed);
        while (sector < known && !endedAt.compare_exchange_weak(known, sector, std::memory_order_relaxed)) { }
    }
};

// One thread's share of the sweep: its own handle, buffer, finds and damage.
// The thread that owns the page (`page` set) also answers Stop and shows the
// progress; the other only reads.
class SweepWorker {
public:
    SweepWorker(SweepPlan& plan, DeviceHandle handle, Page* page)
        : m_plan(plan)
        , m_handle(std::move(handle))
        , m_page(page)
        , m_block(kSweepBlockSectors * kSectorSize)
    {
    }

    void Run()
    {
        while (m_handle.IsValid() && !Interrupted()) {
            const std::uint64_t segment = m_plan.nextSegment.fetch_add(1, std::memory_order_relaxed);
            if (m_page)
                m_plan.Lead(segment);
            else
                m_plan.WaitForLead(segment);
            const std::uint64_t first = m_plan.SegmentStart(segment);
            if (m_plan.Stopped() || first >= m_plan.clusterEnd || m_plan.PastEnd(m_plan.params.ClusterSector(first)))
                break;
            SweepClusters(first, std::min(first + m_plan.segmentClusters, m_plan.clusterEnd));
        }
        if (m_page)
            m_plan.Lead(SweepPlan::kNoLimit);
    }

    std::vector<FolderStart>& Found() { return m_found; }
    const ReadDamage& Damage() const { return m_damage; }

private:
    // Examines the first sector of every cluster in [cluster, last) that no
    // live file holds, up to where the source ended.
    void SweepClusters(std::uint64_t cluster, std::uint64_t last)
    {
        const VolumeParams& params = m_plan.params;
        const std::uint64_t spc = params.sectorsPerCluster;
        const std::uint64_t clustersPerBlock = std::max<std::uint64_t>(1, kSweepBlockSectors / spc);
        const std::vector<ClusterRun>& live = m_plan.liveFiles;
        auto run = std::partition_point(live.begin(), live.end(), [&](const ClusterRun& r) { return r.End() <= cluster; });
        while (cluster < last) {
            if (Interrupted())
                return;
            if (run != live.end() && run->first <= cluster) {
                cluster = run->End();
                ++run;
                continue;
            }
            // A block ends where the next live file's clusters begin.
            const std::uint64_t limit = run != live.end() ? std::min(last, run->first) : last;
            const std::uint64_t clusters = std::min(clustersPerBlock, limit - cluster);
            const std::uint64_t blockStart = params.ClusterSector(cluster);
            if (m_plan.PastEnd(blockStart))
                return;
            const std::uint64_t blockSectors = std::min(clusters * spc, kSweepBlockSectors);
            ShowProgress(blockStart);

            const std::size_t arrived = ReadSweepBlock(m_handle, blockStart,
                std::span(m_block).first(static_cast<std::size_t>(blockSectors * kSectorSize)), m_damage);
            const std::uint64_t readEnd = blockStart + arrived;
            if (arrived < blockSectors) {
                m_damage.NoteEnded(readEnd, m_plan.endSector);
                m_plan.NoteEnded(readEnd);
            }
            // Only the sectors that arrived are examined: a bad sector reads
            // as zeros and shows no folder.
            for (std::uint64_t k = 0; k < clusters; ++k) {
                const std::uint64_t sector = blockStart + k * spc;
                if (sector >= m_plan.endSector || sector >= readEnd)
                    break;
                Bytes first(m_block.data() + static_cast<std::size_t>(k * spc) * kSectorSize, kSectorSize);
                if (IsDirectoryStart(first, DotClusterCheck { cluster + k, m_plan.fat32 })) {
                    FolderStart& start = m_found.emplace_back();
                    start.cluster = cluster + k;
                    start.sector = sector;
                    std::copy_n(first.begin(), start.entries.size(), start.entries.begin());
                    m_plan.foundCount.fetch_add(1, std::memory_order_relaxed);
                }
            }
            cluster += clusters;
        }
    }

    bool Interrupted()
    {
        if (m_page && m_page->StopRequested())
            m_plan.stop.store(true, std::memory_order_relaxed);
        return m_plan.Stopped();
    }

    void ShowProgress(std::uint64_t blockStart)
    {
        if (!m_page)
            return;
        const VolumeParams& params = m_plan.params;
        m_page->SetText(TextRole::CurrentSector, std::to_string(blockStart));
        // The bar shows how far the segments handed out so far reach.
        const std::uint64_t reached = m_plan.SegmentStart(m_plan.nextSegment.load(std::memory_order_relaxed));
        ShowProgressAt(m_page->Bar(BarRole::Main), params.ClusterSector(2), m_plan.endSector,
            std::min(params.ClusterSector(reached), m_plan.endSector));
        const std::uint64_t found = m_plan.foundCount.load(std::memory_order_relaxed);
        if (found != m_shownFound) {
            m_shownFound = found;
            m_page->SetText(TextRole::Counter, std::to_string(found) + " Folders");
        }
    }

    SweepPlan& m_plan;
    DeviceHandle m_handle;
    Page* m_page;
    std::vector<std::uint8_t> m_block;
    std::vector<FolderStart> m_found;
    ReadDamage m_damage;
    std::uint64_t m_shownFound { 0 };
};

}

void SweepDirectoryClusters(ScanContext& session, Page& page)
{
    ResultTable& table = session.results.folderTable;
    const VolumeParams& params = session.scanParams;
    const ScanTarget& target = session.target;

    AppendMiscellaneousRow(table, CurrentFatTime(), false);
    page.SetText(TextRole::TotalSectors, "sectors scanned of total " + std::to_string(target.endSector));

    const std::uint64_t spc = params.sectorsPerCluster;
    if (spc == 0 || spc > kMaxFatSectorsPerCluster)
        return; // no usable cluster size: nothing to examine

    const std::uint64_t dataStart = params.ClusterSector(2);
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, dataStart, target.endSector, static_cast<std::int32_t>(kSweepBlockSectors), kSectorSize);

    // Clusters of live files hold their bytes, not folders: the sweep passes
    // over them and reads only what could begin one.
    const std::vector<ClusterRun> liveFiles = LiveFileClusters(session, page);

    SweepPlan plan { params, liveFiles };
    plan.endSector = target.endSector;
    plan.fat32 = session.scanParams.fileSystem == FsKind::Fat32;
    plan.clusterEnd = dataStart < plan.endSector ? 2 + (plan.endSector - dataStart + spc - 1) / spc : 2;
    plan.segmentClusters = std::max<std::uint64_t>(1, kSegmentSectors / spc);

    // Two threads read in turn: copying a cached image into memory, the
    // sweep's main cost, then runs on both cores. Each thread keeps its own
    // finds and damage, merged in cluster order below.
    SweepWorker main(plan, session.reader.OpenDevice(target.devicePath), &page);
    std::optional<SweepWorker> helper;
    std::thread thread;
    std::exception_ptr helperFailure;
    const std::uint64_t segments = (plan.clusterEnd - 2 + plan.segmentClusters - 1) / plan.segmentClusters;
    if (segments >= kMinSegmentsForTwoThreads) {
        helper.emplace(plan, session.reader.OpenDevice(target.devicePath), nullptr);
        try {
            thread = std::thread([&] {
                try {
                    helper->Run();
                } catch (...) {
                    helperFailure = std::current_exception();
                    plan.stop.store(true);
                }
            });
        } catch (const std::system_error&) {
            helper.reset(); // no thread to be had: the page's thread sweeps alone
        }
    }
    try {
        main.Run();
    } catch (...) {
        plan.stop.store(true);
        plan.Lead(SweepPlan::kNoLimit);
        if (thread.joinable())
            thread.join();
        throw;
    }
    if (thread.joinable())
        thread.join();
    if (helperFailure)
        std::rethrow_exception(helperFailure);
    std::vector<FolderStart> found = std::move(main.Found());
    session.readDamage.Merge(main.Damage());
    if (helper) {
        found.insert(found.end(), helper->Found().begin(), helper->Found().end());
        session.readDamage.Merge(helper->Damage());
    }
    std::sort(found.begin(), found.end(), [](const FolderStart& a, const FolderStart& b) { return a.cluster < b.cluster; });
    for (const FolderStart& start : found)
        AppendSweepRow(table, start, plan.fat32);
    if (!found.empty())
        page.SetText(TextRole::Counter, std::to_string(found.size()) + " Folders");
}

}
