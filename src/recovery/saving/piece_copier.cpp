#include "recovery/saving/piece_copier.h"

#include "formats/file_ends/content_check.h"
#include "platform/progress.h"

#include <algorithm>
#include <cstdio>

namespace stelvoran {

namespace {

// Files waiting for the writer above which the next file is read here
// rather than copied directly: half the queue.
constexpr std::size_t kDirectCopyBacklog = TargetWriter::kMaxQueuedFiles / 2;

}

void AppendExtent(std::vector<CopyExtent>& extents, CopyExtent extent)
{
    if (extent.sectors == 0)
        return;
    if (!extents.empty()) {
        CopyExtent& last = extents.back();
        const bool meets = last.zeros ? extent.zeros : (!extent.zeros && last.firstSector + last.sectors == extent.firstSector);
        if (meets) {
            last.sectors += extent.sectors;
            return;
        }
    }
    extents.push_back(extent);
}

std::vector<CopyExtent> ClusterExtents(const VolumeParams& params, std::span<const std::uint32_t> clusters,
    std::uint64_t count)
{
    std::vector<CopyExtent> extents;
    count = std::min<std::uint64_t>(count, clusters.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        // Cluster numbers are below 2^32 and the savers check sectors per
        // cluster against the format's limit: the sector fits.
        AppendExtent(extents, CopyExtent { params.ClusterSector(clusters[i]), params.sectorsPerCluster, false });
    }
    return extents;
}

PieceCopier::PieceCopier(SaveContext& context, DeviceHandle& device, TargetFile& target, std::uint64_t size,
    std::uint32_t sectorsPerCluster, std::uint64_t initialized)
    : m_context(context)
    , m_device(device)
    , m_target(target)
    , m_size(size)
    , m_initialized(initialized)
    , m_pieceSectors(sectorsPerCluster >= kPieceSectors ? kPieceSectors : 1)
{
    // Room is reserved only for files written in several chunks; a file
    // written with one call is laid out whole by the destination anyway.
    if (size > kCopyChunkBytes)
        m_target.Preallocate(size);
    if (m_context.showProgress) {
        SetProgressRange(m_context.page.Bar(BarRole::SaveFile), 0, m_size,
            static_cast<std::int32_t>(m_pieceSectors * kSectorSize));
        ShowBytes();
    }
}

bool PieceCopier::CopyExtents(const std::vector<CopyExtent>& extents)
{
    for (const CopyExtent& extent : extents) {
        if (Complete())
            break;
        if (!CopyOneExtent(extent))
            return false;
    }
    return true;
}

bool PieceCopier::CopyOneExtent(const CopyExtent& extent)
{
    const std::uint64_t pieceBytes = static_cast<std::uint64_t>(m_pieceSectors) * kSectorSize;
    const std::uint64_t chunkPieces = kCopyChunkBytes / pieceBytes;
    std::uint64_t first = extent.firstSector;
    std::uint64_t sectors = extent.sectors;
    while (sectors > 0 && !Complete()) {
        if (m_context.StopFile()) {
            m_stopped = true;
            return false;
        }
        // Whole pieces, and no more than the file still needs.
        const std::uint64_t left = m_size - m_written;
        const std::uint64_t neededPieces = left / pieceBytes + (left % pieceBytes != 0 ? 1 : 0);
        std::uint64_t chunkSectors = std::min(sectors, std::min(chunkPieces, neededPieces) * m_pieceSectors);
        const std::size_t chunkBytes = static_cast<std::size_t>(chunkSectors * kSectorSize);
        std::vector<std::uint8_t>& buffer = m_context.copyBuffer;
        if (buffer.size() < chunkBytes)
            buffer.resize(std::min<std::size_t>(kCopyChunkBytes, std::max<std::size_t>(chunkBytes, 64 * 1024)));
        std::span<std::uint8_t> chunk(buffer.data(), chunkBytes);
        if (m_written == 0 && m_size <= chunkBytes && !extent.zeros && TryDirectCopy(first))
            return !m_stopped;
        FillChunk(first, chunk, extent.zeros);
        // A stop asked for during the read (a large one on a slow medium)
        // ends the file here, not a chunk later.
        if (m_context.StopFile()) {
            m_stopped = true;
            return false;
        }
        const std::uint64_t take = std::min<std::uint64_t>(m_size - m_written, chunk.size());
        if (m_mayHandOver && m_context.writer && m_written == 0 && take == m_size) {
            // The whole file is in the buffer: the writer thread writes it
            // while the next file is read.
            m_context.pendingWrite = SaveContext::PendingWrite { m_target.ReleaseFd(), static_cast<std::size_t>(take),
                m_target.Times(), static_cast<std::size_t>(take), std::nullopt };
        } else if (!m_target.Write(m_context, chunk.first(static_cast<std::size_t>(take)))) {
            m_writeFailed = true;
            return false;
        }
        CountChunk(take);
        first += chunkSectors;
        sectors -= chunkSectors;
    }
    return true;
}

bool PieceCopier::TryDirectCopy(std::uint64_t first)
{
    if (!m_mayHandOver || !m_context.writer || m_initialized < m_size)
        return false;
    // A direct copy spares this thread the read but costs the writer more
    // than a buffered write (the kernel copies spliced pages more slowly).
    // While the writer is behind, the file is read here instead, so each
    // thread takes the share of the work that keeps both busy.
    if (m_context.writer->Backlog() > kDirectCopyBacklog)
        return false;
    const std::optional<DeviceHandle::SharedSource> shared = m_device.Shared();
    // The copy must stay inside the device (a partition of a larger file).
    if (!shared || (shared->byteLength != 0 && (SectorToByte(first) > shared->byteLength
                                                   || m_size > shared->byteLength - SectorToByte(first))))
        return false;
    // The head, which says whether the content check needs the whole file.
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(m_size, kContentHeadBytes));
    const std::size_t headSectors = (headBytes + kSectorSize - 1) / kSectorSize;
    std::span<std::uint8_t> head(m_context.copyBuffer.data(), headSectors * kSectorSize);
    if (!m_device.ReadAt(first, head) || ContentKindOfHead(head.first(headBytes)) != ContentKind::None)
        return false;
    if (m_context.StopFile()) {
        m_stopped = true;
        return true;
    }
    m_context.pendingWrite = SaveContext::PendingWrite { m_target.ReleaseFd(), static_cast<std::size_t>(m_size),
        m_target.Times(), headBytes, DirectCopy { *shared, first, m_pieceSectors } };
    m_heldHead = headBytes;
    CountChunk(m_size);
    return true;
}

void PieceCopier::CountChunk(std::uint64_t bytes)
{
    m_written += bytes;
    ++m_chunks;
    m_context.totals.bytesWritten += bytes;
    m_context.ShowBytes();
    if (m_context.showProgress) {
        ShowBytes();
        ShowProgressAt(m_context.page.Bar(BarRole::SaveFile), 0, m_size, m_written);
    }
}

void PieceCopier::FillChunk(std::uint64_t first, std::span<std::uint8_t> chunk, bool zeros)
{
    // Only the pieces that begin before the initialized size are read.
    std::size_t readBytes = 0;
    if (!zeros && m_written < m_initialized) {
        const std::uint64_t pieceBytes = static_cast<std::uint64_t>(m_pieceSectors) * kSectorSize;
        // Written as a count of pieces, so that an unbounded initialized
        // size (UINT64_MAX) cannot wrap.
        const std::uint64_t left = m_initialized - m_written;
        const std::uint64_t pieces = left / pieceBytes + (left % pieceBytes != 0 ? 1 : 0);
        readBytes = static_cast<std::size_t>(std::min<std::uint64_t>(pieces, chunk.size() / pieceBytes) * pieceBytes);
    }
    std::span<std::uint8_t> toRead = chunk.first(readBytes);
    if (!toRead.empty() && !(m_device.IsValid() && m_device.ReadAt(first, toRead))) {
        const std::size_t pieceBytes = static_cast<std::size_t>(m_pieceSectors) * kSectorSize;
        for (std::size_t at = 0; at < toRead.size(); at += pieceBytes) {
            if (!ReadPiece(m_device, first + at / kSectorSize, toRead.subspan(at, pieceBytes))) {
                ++m_unreadable;
                ++m_context.totals.unreadablePieces;
            }
        }
    }
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(readBytes), chunk.end(), std::uint8_t { 0 });
    // Bytes past the initialized size read as zeros.
    if (m_initialized < m_written + readBytes) {
        const std::size_t from = m_initialized > m_written ? static_cast<std::size_t>(m_initialized - m_written) : 0;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(from), chunk.begin() + static_cast<std::ptrdiff_t>(readBytes),
            std::uint8_t { 0 });
    }
}

Bytes PieceCopier::HeldFile() const
{
    if (m_heldHead > 0)
        return Bytes(m_context.copyBuffer.data(), m_heldHead);
    if (m_chunks != 1 || !Complete() || m_size > m_context.copyBuffer.size())
        return {};
    return Bytes(m_context.copyBuffer.data(), static_cast<std::size_t>(m_size));
}

void PieceCopier::ShowBytes()
{
    char text[80];
    std::snprintf(text, sizeof text, "%llu / %llu Bytes", static_cast<unsigned long long>(m_written),
        static_cast<unsigned long long>(m_size));
    m_context.page.SetText(TextRole::SaveBytes, text);
}

void PieceCopier::Finish()
{
    if (!m_context.showProgress)
        return;
    ShowBytes();
    ShowProgressAt(m_context.page.Bar(BarRole::SaveFile), 0, m_size, m_size);
}

}
