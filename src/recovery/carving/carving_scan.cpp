#include "recovery/carving/carving_scan.h"

#include "recovery/carving/carve_output.h"
#include "recovery/saving/content_check_save.h"
#include "formats/file_ends/format_end.h"
#include "platform/page.h"
#include "platform/progress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

namespace stelvoran {

namespace {

constexpr std::uint64_t kSectorsPerBlock = kCarveBlockBytes / kSectorSize;

// A carved file whose end is not decided yet.
struct PendingCarve {
    std::string extension; // with its dot
    std::string typeText;  // extension without dot
    std::uint64_t maxSize { 0 };
    std::uint64_t stepIndex { 0 };
    std::string name;
    std::string path;
    std::uint32_t startOffset { 0 }; // in the current block; 0 after the first block
    std::uint64_t firstSector { 0 };
    bool inFirstBlock { true };
    // Set once a block end gave the carve less than the rest of its block:
    // its bytes are complete, and nothing after the gap may be added.
    bool closed { false };
    std::uint64_t size { 0 };
    CarveFile file;
    bool writeFailed { false };
    // Photo page: the bytes kept for the hand-over.
    std::vector<std::uint8_t> buffer;
    bool bufferDropped { false };
    std::size_t photoRow { static_cast<std::size_t>(-1) };
    // Cutting at format ends: the walker of the type's structure, until it
    // settles (then `ended`) or cannot tell (then it is dropped and the
    // carve keeps its usual extent).
    std::unique_ptr<FormatEndWalker> walker;
    bool ended { false };
    bool incomplete { false };
    // A carve whose format goes on past a header runs on by itself; this is
    // its size at that header, where its usual extent ended.
    std::uint64_t runFrom { 0 };
    // Why its written bytes fail their format's content check.
    std::string damage;
};

// The records of a pass arranged for the scan: for each distinct header
// offset, the records with each first byte, in list order.
class RecordDispatch {
public:
    explicit RecordDispatch(const SignatureSet& set)
    {
        for (std::int32_t offset : set.offsets) {
            OffsetTable table;
            table.probe = static_cast<std::uint32_t>(offset - 1);
            for (int byte = 0; byte < 256; ++byte) {
                auto first = static_cast<std::uint32_t>(m_indices.size());
                for (std::size_t i = 0; i < set.records.size(); ++i) {
                    const FileType1& record = set.records[i];
                    if (record.headerOffset == offset && record.firstByte == byte && record.headerLength > 0)
                        m_indices.push_back(static_cast<std::uint32_t>(i));
                }
                table.ranges[static_cast<std::size_t>(byte)] = { first, static_cast<std::uint32_t>(m_indices.size()) };
                table.present[static_cast<std::size_t>(byte)] = m_indices.size() > first ? 1 : 0;
            }
            m_tables.push_back(table);
        }
        m_headers.resize(set.records.size());
        for (std::size_t i = 0; i < set.records.size(); ++i) {
            const FileType1& record = set.records[i];
            auto length = static_cast<std::size_t>(std::clamp(record.headerLength, 0, static_cast<int>(kMaxHeaderBytes)));
            for (std::size_t b = 0; b < length; ++b)
                m_headers[i].bytes[b] = static_cast<std::uint8_t>(record.header[b]);
            m_headers[i].length = static_cast<std::uint32_t>(length);
        }
    }

    struct Range {
        std::uint32_t first { 0 };
        std::uint32_t last { 0 };
    };
    struct OffsetTable {
        std::uint32_t probe { 0 }; // headerOffset - 1
        std::array<Range, 256> ranges {};
        std::array<std::uint8_t, 256> present {}; // 1 when ranges[byte] is not empty
    };

    const std::vector<OffsetTable>& Tables() const { return m_tables; }
    std::uint32_t RecordAt(std::uint32_t index) const { return m_indices[index]; }

    // The whole header of record `index` equals the block's bytes at q.
    bool Matches(std::uint32_t index, const std::uint8_t* block, std::size_t q) const
    {
        const Header& header = m_headers[index];
        if (header.length == 0 || q + header.length > kCarveBlockBytes)
            return false;
        return std::memcmp(block + q, header.bytes.data(), header.length) == 0;
    }

private:
    struct Header {
        std::array<std::uint8_t, kMaxHeaderBytes> bytes {};
        std::uint32_t length { 0 };
    };
    std::vector<OffsetTable> m_tables;
    std::vector<std::uint32_t> m_indices;
    std::vector<Header> m_headers;
};

class CarvingEngine {
public:
    CarvingEngine(CarvingState& state, Page& page, CarveBlockSource& source, const CarveScanParams& params,
        CarvePass pass, const SignatureSet& set, const PhotoHandler* photo)
        : m_state(state)
        , m_page(page)
        , m_source(source)
        , m_params(params)
        , m_pass(pass)
        , m_set(set)
        , m_dispatch(set)
        , m_photo(photo)
    {
    }

    bool Run();

private:
    enum class Flow { Continue, End };

    Flow ScanBlock(std::size_t inRange);
    void StartCarve(const FileType1& record, std::uint32_t position, std::uint64_t stepIndex);
    void FinishAtHeader(std::uint32_t position);
    void BlockEnd();
    void Append(PendingCarve& carve, std::span<const std::uint8_t> bytes);
    void Write(PendingCarve& carve, std::span<const std::uint8_t> bytes);
    void CutBack(PendingCarve& carve, std::uint64_t length);
    bool RunsOn(const PendingCarve& carve) const;
    void RunnersBlockEnd();
    void Finish(PendingCarve& carve);
    void CheckContent(PendingCarve& carve);
    CarvedFileReport MakeReport(const PendingCarve& carve, bool written) const;
    void FlushPendingCarves();
    bool ReadFailed(std::uint64_t blockSector);
    bool CarvesOpen() const;
    std::size_t BytesOnDevice(std::uint64_t blockSector) const;

    CarvingState& m_state;
    Page& m_page;
    CarveBlockSource& m_source;
    const CarveScanParams& m_params;
    CarvePass m_pass;
    const SignatureSet& m_set;
    RecordDispatch m_dispatch;
    const PhotoHandler* m_photo;

    std::unique_ptr<std::uint8_t[]> m_block { new std::uint8_t[kCarveBlockBytes] };
    std::array<std::uint64_t, kCarveBlockBytes / kSectorSize> m_candidates {};
    std::vector<PendingCarve> m_pending;
    // Carves past their usual extent whose format has not ended yet.
    std::vector<PendingCarve> m_runners;
    std::uint64_t m_running { 0 };
    std::uint64_t m_blockSector { 0 }; // the sector the current block starts at
    // The bytes of the current block that lie on the device: carves take
    // nothing past the device's end.
    std::size_t m_blockBytes { kCarveBlockBytes };
    std::uint64_t m_deviceBytes { 0 }; // 0 while the device's size is not known
    std::uint64_t m_photoCounter { 0 };
    bool m_retryAlways { false };
    std::set<std::string> m_madeFolders;
};

// The carve's next bytes: its walker, if any, sees them first, and only the
// bytes up to the format's end are kept.
void CarvingEngine::Append(PendingCarve& carve, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty() || carve.ended)
        return;
    if (carve.walker) {
        const std::uint64_t before = carve.size;
        const EndVerdict verdict = carve.walker->Feed(bytes);
        if (verdict.state == EndState::Unknown) {
            carve.walker.reset();
        } else if (verdict.state != EndState::NeedMore) {
            carve.ended = true;
            carve.incomplete = verdict.state == EndState::Broken;
            if (verdict.at < before) {
                CutBack(carve, verdict.at);
                return;
            }
            bytes = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(verdict.at - before, bytes.size())));
        }
    }
    Write(carve, bytes);
}

void CarvingEngine::Write(PendingCarve& carve, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    carve.size += bytes.size();
    if (m_params.writeFiles && !carve.writeFailed && !carve.file.Append(bytes))
        carve.writeFailed = true;
    if (m_photo && !carve.bufferDropped) {
        if (carve.buffer.size() + bytes.size() > kPhotoBufferLimit) {
            carve.bufferDropped = true;
            std::vector<std::uint8_t>().swap(carve.buffer);
        } else {
            carve.buffer.insert(carve.buffer.end(), bytes.begin(), bytes.end());
        }
    }
}

CarvedFileReport CarvingEngine::MakeReport(const PendingCarve& carve, bool written) const
{
    CarvedFileReport report;
    report.extension = carve.typeText;
    report.name = carve.name;
    report.path = carve.path;
    report.size = carve.size;
    report.written = written;
    report.firstSector = carve.firstSector;
    report.pass = m_pass;
    report.incomplete = carve.incomplete;
    report.damage = carve.damage;
    return report;
}

// The carve's file (and photo bytes) cut back to `length` bytes.
void CarvingEngine::CutBack(PendingCarve& carve, std::uint64_t length)
{
    if (length >= carve.size)
        return;
    carve.size = length;
    if (m_params.writeFiles && !carve.writeFailed && !carve.file.Truncate(length))
        carve.writeFailed = true;
    if (m_photo && !carve.bufferDropped && carve.buffer.size() > length)
        carve.buffer.resize(static_cast<std::size_t>(length));
}

// A carve whose format goes on where a header ends its usual extent runs on,
// unless the format could end right there.
bool CarvingEngine::RunsOn(const PendingCarve& carve) const
{
    return carve.walker && !carve.ended && !carve.closed && !carve.walker->Candidate() && carve.size < carve.maxSize;
}

void CarvingEngine::Finish(PendingCarve& carve)
{
    if (carve.walker && !carve.ended) {
        // The bytes ran out before the format's end: whole if the format
        // could end where they stop, else incomplete.
        if (auto candidate = carve.walker->Candidate())
            CutBack(carve, *candidate);
        else
            carve.incomplete = true;
    }
    if (m_params.writeFiles && !carve.file.Close())
        carve.writeFailed = true;
    bool written = !m_params.writeFiles || !carve.writeFailed;
    if (m_params.writeFiles && carve.writeFailed)
        ++m_state.writeFailures;
    CheckContent(carve);
    if (m_photo) {
        if (carve.photoRow < m_state.photoTypes.size()) {
            ++m_state.photoTypes[carve.photoRow].count;
            if (carve.incomplete)
                ++m_state.photoTypes[carve.photoRow].incompleteFound;
        }
        if (*m_photo)
            (*m_photo)(carve.name, carve.path, m_state.photoCount, carve.buffer, !carve.bufferDropped);
        ++m_state.photoCount;
        if (m_state.onReport)
            m_state.onReport(MakeReport(carve, written));
        return;
    }
    if (m_pass == CarvePass::General)
        ++m_state.generalFound;
    else
        ++m_state.thoroughFound;
    ReportCarvedFile(m_state, m_params.kind, MakeReport(carve, written));
}

// A carved file written whole is checked against its own format, as a saved
// file is, so a carve that took in another file's bytes is reported damaged.
// The photo bytes still held are checked in memory; others are read back.
// Its kind comes from its header bytes, which the carve matched.
void CarvingEngine::CheckContent(PendingCarve& carve)
{
    if (!m_params.writeFiles || carve.writeFailed || carve.size == 0)
        return;
    const bool held = m_photo && !carve.bufferDropped && carve.buffer.size() == carve.size;
    ContentVerdict verdict = held ? CheckHeldFile(carve.buffer, carve.path, false) : CheckSavedFile(carve.path, false);
    if (verdict.state != ContentState::Damaged)
        return;
    carve.damage = std::move(verdict.reason);
    ++m_state.damagedFiles;
}

// Every pending carve, oldest first, is finished with what it holds.
void CarvingEngine::FlushPendingCarves()
{
    for (auto& carve : m_runners)
        Finish(carve);
    m_runners.clear();
    for (auto& carve : m_pending)
        Finish(carve);
    m_pending.clear();
}

// A header at `position` ends the carves started before it; they take the
// block's bytes up to that sector position. Carves started at this very
// position (another record matched here) stay pending.
void CarvingEngine::FinishAtHeader(std::uint32_t position)
{
    std::size_t keep = 0;
    while (keep < m_pending.size()
        && !(m_pending[keep].inFirstBlock && m_pending[keep].startOffset == position))
        ++keep;
    for (std::size_t i = 0; i < keep; ++i) {
        PendingCarve& carve = m_pending[i];
        if (!carve.closed && position > carve.startOffset)
            Append(carve, { m_block.get() + carve.startOffset, position - carve.startOffset });
        if (RunsOn(carve)) {
            carve.startOffset = position;
            carve.runFrom = carve.size;
            m_runners.push_back(std::move(carve));
        } else {
            Finish(carve);
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(keep));
}

void CarvingEngine::StartCarve(const FileType1& record, std::uint32_t position, std::uint64_t stepIndex)
{
    PendingCarve carve;
    carve.extension = record.extension;
    carve.typeText = record.extension.size() > 1 ? record.extension.substr(1) : std::string();
    carve.maxSize = MaxSizeValue(record.maxSize);
    carve.stepIndex = stepIndex;
    carve.startOffset = position;
    carve.firstSector = m_blockSector + position / kSectorSize;
    std::string folderName = carve.typeText;
    if (m_photo) {
        ++m_photoCounter;
        carve.name = MakeCarvedFileName(m_pass == CarvePass::General ? "GNDR" : "THDR", m_photoCounter, "",
            carve.typeText);
        // The type's row: the first whose text begins with the extension.
        for (std::size_t i = 0; i < m_state.photoTypes.size(); ++i) {
            if (m_state.photoTypes[i].extension.rfind(carve.typeText, 0) == 0) {
                folderName = m_state.photoTypes[i].folderName;
                carve.photoRow = i;
                break;
            }
        }
        m_state.currentPhoto = carve.name;
        carve.buffer.reserve(kCarveBlockBytes);
    } else {
        FoundTypeRow* row = FindFoundType(m_state, carve.typeText);
        if (!row) {
            FoundTypeRow added;
            added.fileType = carve.typeText;
            added.folderName = carve.typeText;
            m_state.foundTypes.push_back(std::move(added));
            row = &m_state.foundTypes.back();
        }
        ++row->lastFileNo;
        carve.name = MakeCarvedFileName(carve.typeText, row->lastFileNo, "", carve.typeText);
    }
    std::string folder = CarvedOutputFolder(m_params.destination, m_params.kind, m_pass, folderName);
    carve.path = folder + "/" + carve.name;
    if (m_params.writeFiles && !carve.file.Open(folder, carve.name, m_madeFolders))
        carve.writeFailed = true;
    if (m_params.cutAtFormatEnd)
        carve.walker = MakeFormatEndWalker(carve.typeText);
    m_pending.push_back(std::move(carve));
}

// Block end for the carves running on past their usual extent: each takes
// the block up to its type's maximum size and ends with its format.
void CarvingEngine::RunnersBlockEnd()
{
    std::size_t r = 0;
    while (r < m_runners.size()) {
        PendingCarve& carve = m_runners[r];
        const std::uint64_t rest = m_blockBytes > carve.startOffset ? m_blockBytes - carve.startOffset : 0;
        std::uint64_t take = std::min<std::uint64_t>(rest, carve.maxSize - carve.size);
        Append(carve, { m_block.get() + carve.startOffset, static_cast<std::size_t>(take) });
        carve.startOffset = 0;
        // A format that cannot tell its end after all, or that breaks past
        // the header, goes back to that header: what follows it is more
        // likely the next file than the rest of this one.
        if (!carve.walker || (carve.ended && carve.incomplete))
            CutBack(carve, carve.runFrom);
        if (!carve.walker || carve.ended || carve.size >= carve.maxSize) {
            Finish(carve);
            m_runners.erase(m_runners.begin() + static_cast<std::ptrdiff_t>(r));
            continue;
        }
        ++r;
    }
}

// Block end: the first pending carve adds its share to the running length;
// a carve whose maximum size the running length passed is finished (and
// adds nothing); the others take their share of the block, and those whose
// format ended in it are finished.
void CarvingEngine::BlockEnd()
{
    RunnersBlockEnd();
    std::size_t i = 0;
    while (i < m_pending.size()) {
        PendingCarve& carve = m_pending[i];
        std::uint64_t rest = m_blockBytes > carve.startOffset ? m_blockBytes - carve.startOffset : 0;
        std::uint64_t share = std::min(carve.maxSize, rest);
        if (i == 0)
            m_running += share;
        if (carve.maxSize < m_running) {
            Finish(carve);
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!carve.closed) {
            Append(carve, { m_block.get() + carve.startOffset, static_cast<std::size_t>(share) });
            if (share < rest)
                carve.closed = true;
        }
        if (carve.ended) {
            // Its format ended in this block.
            Finish(carve);
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        carve.startOffset = 0;
        carve.inFirstBlock = false;
        ++i;
    }
}

// `inRange` sector positions of the block lie inside the range: only there
// may a carve start. A header past the end still ends the carves before it,
// so that a file near the end does not take the next file's bytes.
CarvingEngine::Flow CarvingEngine::ScanBlock(std::size_t inRange)
{
    const std::uint8_t* block = m_block.get();
    const auto& tables = m_dispatch.Tables();
    const auto& records = m_set.records;
    constexpr std::size_t kPositions = kCarveBlockBytes / kSectorSize;

    // First mark, for each sector position, the offsets whose probe byte
    // starts some record; only marked positions are then tried, in position
    // and offset order.
    const bool marked = tables.size() <= 64;
    if (marked) {
        // Position by position, so the block is read front to back.
        const std::size_t tableCount = tables.size();
        for (std::size_t i = 0; i < kPositions; ++i) {
            const std::size_t base = i * kSectorSize;
            std::uint64_t bits = 0;
            for (std::size_t k = 0; k < tableCount; ++k) {
                const std::size_t q = base + tables[k].probe;
                if (q < kCarveBlockBytes)
                    bits |= static_cast<std::uint64_t>(tables[k].present[block[q]]) << k;
            }
            m_candidates[i] = bits;
        }
    }

    for (std::size_t i = 0; i < kPositions; ++i) {
        const auto position = static_cast<std::uint32_t>(i * kSectorSize);
        if (m_state.stop.load(std::memory_order_relaxed)) {
            FlushPendingCarves();
            return Flow::End;
        }
        if (!m_state.running.load(std::memory_order_relaxed)) {
            FlushPendingCarves();
            m_source.Close();
            m_state.stop.store(true);
            return Flow::End;
        }
        if (marked && m_candidates[i] == 0)
            continue;
        const bool pastEnd = i >= inRange;
        if (pastEnd && m_pending.empty())
            break;
        std::uint64_t startedHere = 0;
        for (std::size_t k = 0; k < tables.size(); ++k) {
            if (marked && (m_candidates[i] & (std::uint64_t { 1 } << k)) == 0)
                continue;
            const auto& table = tables[k];
            std::size_t q = static_cast<std::size_t>(position) + table.probe;
            if (q >= kCarveBlockBytes)
                continue;
            const auto& range = table.ranges[block[q]];
            for (std::uint32_t r = range.first; r < range.last; ++r) {
                std::uint32_t index = m_dispatch.RecordAt(r);
                if (!m_dispatch.Matches(index, block, q))
                    continue;
                FinishAtHeader(position);
                m_running = 0;
                if (pastEnd)
                    return Flow::Continue;
                StartCarve(records[index], position, startedHere++);
                if (m_photo)
                    break;
            }
            if (m_photo && startedHere > 0)
                break;
        }
    }
    return Flow::Continue;
}

// A block that could not be read. Returns true when the scan goes on.
bool CarvingEngine::ReadFailed(std::uint64_t blockSector)
{
    std::memset(m_block.get(), 0, kCarveBlockBytes);
    ++m_state.readFailures;
    if (!m_retryAlways) {
        MediaRemovedAnswer answer = m_page.AskMediaRemoved();
        if (answer == MediaRemovedAnswer::CancelSearching) {
            m_source.Close();
            FlushPendingCarves();
            m_state.stop.store(true);
            return false;
        }
        m_retryAlways = answer == MediaRemovedAnswer::RetryAlways;
    }
    m_source.Close();
    if (!m_source.Open() || !m_source.ReadBlock(blockSector, { m_block.get(), kCarveBlockBytes }))
        std::memset(m_block.get(), 0, kCarveBlockBytes);
    return true;
}

// A carve still takes bytes: a runner, or a pending carve that is neither
// cut at its maximum size nor ended with its format.
bool CarvingEngine::CarvesOpen() const
{
    if (!m_runners.empty())
        return true;
    return std::any_of(m_pending.begin(), m_pending.end(), [](const PendingCarve& carve) {
        return !carve.closed && !carve.ended && carve.size < carve.maxSize;
    });
}

// How many bytes of the block at `blockSector` lie on the device.
std::size_t CarvingEngine::BytesOnDevice(std::uint64_t blockSector) const
{
    if (m_deviceBytes == 0)
        return kCarveBlockBytes;
    if (blockSector > m_deviceBytes / kSectorSize)
        return 0;
    const std::uint64_t at = blockSector * kSectorSize;
    return at >= m_deviceBytes ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(kCarveBlockBytes, m_deviceBytes - at));
}

bool CarvingEngine::Run()
{
    const std::uint64_t start = m_params.startSector;
    const std::uint64_t end = m_params.endSector;
    char text[64];
    std::snprintf(text, sizeof text, "sectors scanned of total %llu", static_cast<unsigned long long>(end));
    m_page.SetText(TextRole::TotalSectors, text);
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(start));
    m_page.SetText(TextRole::CurrentSector, text);
    std::string kind = KindWord(m_params.kind);
    if (m_photo) {
        m_page.SetText(TextRole::Pass, m_pass == CarvePass::General
                ? "(Currently performing Search based on:  General Recovery Procedure)"
                : "(Currently performing Search based on:  Thorough Scanning Algorithm)");
        // Counts run on over both passes: they say how many files were written.
        for (auto& row : m_state.photoTypes)
            row.folderName = row.extension;
    } else {
        m_page.SetText(TextRole::Pass, m_pass == CarvePass::General
                ? "(Searching files based on:  General " + kind + " Recovery Procedure)"
                : "(Searching files based on:  Thorough " + kind + " Scanning Algorithm)");
    }
    if (m_set.records.empty() || m_set.offsets.empty())
        return false;

    ProgressBar& bar = m_page.Bar(BarRole::Main);
    SetProgressRange(bar, start, end, static_cast<std::int32_t>(kSectorsPerBlock), kSectorSize);
    m_running = 0;

    if (!m_source.Open()) {
        ++m_state.readFailures;
        MediaRemovedAnswer answer = m_page.AskMediaRemoved();
        if (answer == MediaRemovedAnswer::CancelSearching) {
            m_state.stop.store(true);
            return true;
        }
        m_retryAlways = answer == MediaRemovedAnswer::RetryAlways;
    }
    m_deviceBytes = m_source.DeviceBytes();

    // Headers are looked for only in the range, but a file whose header lies
    // in it runs on past the range's end: blocks after it are read, starting
    // no carve, until every carve has ended, reached its maximum size or
    // met the device's end.
    for (std::uint64_t c = start;; c += kSectorsPerBlock) {
        const bool pastEnd = c > end;
        if (pastEnd && (!CarvesOpen() || m_deviceBytes == 0 || BytesOnDevice(c) == 0))
            break;
        if (m_page.StopRequested())
            m_state.RequestStop();
        if (m_state.stop.load()) {
            FlushPendingCarves();
            break;
        }
        if (!m_source.IsOpen()) {
            // The device went away and could not be opened again.
            ++m_state.readFailures;
            if (!m_retryAlways) {
                MediaRemovedAnswer answer = m_page.AskMediaRemoved();
                if (answer == MediaRemovedAnswer::CancelSearching) {
                    FlushPendingCarves();
                    m_state.stop.store(true);
                    break;
                }
                m_retryAlways = answer == MediaRemovedAnswer::RetryAlways;
            }
            m_source.Open();
        }
        // A block that cannot be read is reported wherever it lies, in the
        // range or past it.
        if (!m_source.ReadBlock(c, { m_block.get(), kCarveBlockBytes }) && !ReadFailed(c))
            break;
        if (std::uint64_t bytes = m_source.DeviceBytes())
            m_deviceBytes = bytes;
        if (!pastEnd) {
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(c));
            m_page.SetText(TextRole::CurrentSector, text);
        }
        m_blockSector = c;
        m_blockBytes = BytesOnDevice(c);
        const std::size_t inRange = pastEnd ? 0
            : end - c >= kSectorsPerBlock  ? kSectorsPerBlock
                                           : static_cast<std::size_t>(end - c + 1);
        if (ScanBlock(inRange) == Flow::End)
            break;
        BlockEnd();
        if (!pastEnd)
            StepProgress(bar, start, end, c);
        if (c > UINT64_MAX - kSectorsPerBlock)
            break; // the next block would wrap around
    }
    FlushPendingCarves();
    m_source.Close();
    return m_state.stop.load();
}

}

bool CarvingScan(CarvingState& state, Page& page, CarveBlockSource& source, const CarveScanParams& params,
    CarvePass pass, const SignatureSet& records, const PhotoHandler* photo)
{
    CarvingEngine engine(state, page, source, params, pass, records, photo);
    return engine.Run();
}

std::string CarvingResultsText(CarveKind kind)
{
    std::string word = KindWord(kind);
    return "The results of Primary Scanning are saved in folder: Stelvoran >> " + word
        + " Search >> General, in selected location by user and (if selected) Thorough Scanning results are saved "
          "in folder: Stelvoran >> "
        + word + " Search >> Omitted, in the same path.";
}

CarvingOutcome CarvingThread(CarvingState& state, Page& page, CarveBlockSource& source, const CarveScanParams& params)
{
    CarvingOutcome outcome;
    if (params.endSector <= params.startSector) {
        page.ShowMessage(kEndBeforeStartMessage);
    } else {
        CarvingScan(state, page, source, params, CarvePass::General, state.records);
        state.records.Clear();
        if (!state.stop.load() && params.thorough) {
            DefinitionLoad load = LoadSignatureRecords(params.advancedPath, &state.extensions, state.records);
            outcome.refusals = load.refusals;
            if (!load.opened) {
                outcome.ok = false;
                outcome.error = load.error;
                page.ShowMessage(load.error, "Stelvoran", MessageIcon::Error);
            } else if (!state.records.Empty()) {
                for (auto& row : state.foundTypes) {
                    row.count = "0";
                    row.folderName = row.fileType;
                }
                CarvingScan(state, page, source, params, CarvePass::Thorough, state.records);
            }
        }
    }
    page.SetText(TextRole::Status, CarvingResultsText(params.kind));
    page.SetText(TextRole::CurrentSector, "");
    outcome.stopped = state.stop.load();
    state.stop.store(false);
    return outcome;
}

CarvingOutcome PhotoCarvingThread(CarvingState& state, Page& page, CarveBlockSource& source,
    const CarveScanParams& params, const PhotoHandler& handler)
{
    CarvingOutcome outcome;
    if (params.endSector <= params.startSector) {
        page.ShowMessage(kEndBeforeStartMessage);
    } else {
        CarvingScan(state, page, source, params, CarvePass::General, state.photoGeneral, &handler);
        if (params.thorough && !state.stop.load())
            CarvingScan(state, page, source, params, CarvePass::Thorough, state.photoThorough, &handler);
    }
    page.SetText(TextRole::Status, CarvingResultsText(CarveKind::Photo));
    page.SetText(TextRole::CurrentSector, "");
    outcome.stopped = state.stop.load();
    state.stop.store(false);
    return outcome;
}

CarvingOutcome LoadPhotoDefinitions(CarvingState& state, const std::string& generalPath,
    const std::string& advancedPath)
{
    CarvingOutcome outcome;
    state.photoGeneral.Clear();
    state.photoThorough.Clear();
    for (auto [path, set] : { std::pair { &generalPath, &state.photoGeneral },
             std::pair { &advancedPath, &state.photoThorough } }) {
        DefinitionLoad load = LoadSignatureRecords(*path, nullptr, *set);
        outcome.refusals.insert(outcome.refusals.end(), load.refusals.begin(), load.refusals.end());
        if (!load.opened) {
            outcome.ok = false;
            outcome.error = load.error;
            return outcome;
        }
    }
    BuildPhotoTypes(state);
    return outcome;
}

}
