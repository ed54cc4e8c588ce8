#pragma once

// Copying a file's data from the device into its target in large pieces.
// The caller names the file's data as extents (runs of contiguous sectors,
// or stretches of zeros); each is read in chunks of up to kCopyChunkBytes
// into the save's one buffer, and each chunk is written with one call. A chunk that cannot be read whole is read again a
// piece at a time (a piece is 8 sectors on volumes with 8 or more sectors per
// cluster, else one sector), so only the pieces that fail are zeros, and they
// are counted as before.

#include "formats/volume_params.h"
#include "io/sector_reader.h"
#include "recovery/saving/save_files.h"

#include <cstdint>
#include <span>
#include <vector>

namespace stelvoran {

// The largest chunk read and written at once: big enough that the calls cost
// nothing beside the copying, small enough to stay in the caches.
inline constexpr std::size_t kCopyChunkBytes = 4u << 20;

// A stretch of a file's data: `sectors` device sectors from `firstSector`,
// or, for a hole, as many sectors of zeros.
struct CopyExtent {
    std::uint64_t firstSector { 0 };
    std::uint64_t sectors { 0 };
    bool zeros { false };
};

// Joins clusters that follow one another on the device into extents: the
// first `count` of `clusters`, at the sectors the volume's parameters give.
std::vector<CopyExtent> ClusterExtents(const VolumeParams& params, std::span<const std::uint32_t> clusters,
    std::uint64_t count);

// Appends an extent to a list, joining it to the last one where they meet.
void AppendExtent(std::vector<CopyExtent>& extents, CopyExtent extent);

class PieceCopier {
public:
    // Copies `size` bytes. Bytes at or past `initialized` are written as
    // zeros without being read (NTFS data past its initialized size).
    PieceCopier(SaveContext& context, DeviceHandle& device, TargetFile& target, std::uint64_t size,
        std::uint32_t sectorsPerCluster, std::uint64_t initialized = UINT64_MAX);

    // Copies the extents in order until the file is complete. False when a
    // write failed or the file was stopped before it was complete.
    bool CopyExtents(const std::vector<CopyExtent>& extents);

    std::uint64_t Written() const { return m_written; }
    bool Complete() const { return m_written >= m_size; }
    bool WriteFailed() const { return m_writeFailed; }
    bool Stopped() const { return m_stopped; }
    std::uint64_t UnreadablePieces() const { return m_unreadable; }
    // The whole file as written, when it was written in one chunk and is
    // still in the save's buffer (for a direct copy, its head: all its
    // content check reads); empty otherwise.
    Bytes HeldFile() const;
    // Sets the file bar full and shows the final byte count.
    void Finish();
    // Lets a file whose whole content arrives in one chunk go to the save's
    // writer thread (when it has one) instead of being written here: for
    // callers that write nothing more to the target afterwards. A file in
    // one extent whose head shows a kind the content check does not read
    // further goes as a direct copy, its bytes copied by the kernel.
    void MayHandOver() { m_mayHandOver = true; }

private:
    bool CopyOneExtent(const CopyExtent& extent);
    // Hands the whole file, which lies in one extent from device sector
    // `first`, to the writer thread as a direct copy; false (nothing done)
    // when it cannot go that way.
    bool TryDirectCopy(std::uint64_t first);
    // Counts a chunk of `bytes` as written (or handed over) and shows it.
    void CountChunk(std::uint64_t bytes);
    // Fills `chunk` with the file's bytes from device sector `first`,
    // `m_written` being the file offset of chunk[0].
    void FillChunk(std::uint64_t first, std::span<std::uint8_t> chunk, bool zeros);
    void ShowBytes();

    SaveContext& m_context;
    DeviceHandle& m_device;
    TargetFile& m_target;
    std::uint64_t m_size;
    std::uint64_t m_initialized;
    std::uint32_t m_pieceSectors;
    std::uint64_t m_chunks { 0 };
    std::uint64_t m_written { 0 };
    std::uint64_t m_unreadable { 0 };
    bool m_writeFailed { false };
    bool m_stopped { false };
    bool m_mayHandOver { false };
    std::size_t m_heldHead { 0 }; // a direct copy's head bytes in the buffer
};

}
