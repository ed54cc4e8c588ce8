#include "recovery/ntfs/ntfs_deep_bitmap.h"

#include "formats/ntfs/ntfs_attributes.h"
#include "formats/ntfs/ntfs_record.h"
#include "io/sector_reader.h"
#include "recovery/ntfs/ntfs_deep_scan.h"
#include "recovery/ntfs/ntfs_file_state.h"

#include <algorithm>
#include <array>
#include <span>

namespace stelvoran {

namespace {

// At most this many copies of records 0 and 6 are kept (stale MFTs of
// earlier formats, images kept as files on the volume).
constexpr std::size_t kMaxCandidates = 64;

}

DeepBitmapNote::DeepBitmapNote(std::uint64_t volumeStart, std::uint64_t volumeEnd)
    : m_start(volumeStart)
    , m_end(volumeEnd)
{
}

void DeepBitmapNote::Consider(const DeepRecord& record, Bytes bytes, std::uint64_t sector)
{
    if (record.Deleted() || record.directory || record.baseRecord != 0 || sector < m_start || sector >= m_end)
        return;
    if (record.self == kNtfsBitmapRecord) {
        if (m_bitmapSectors.size() < kMaxCandidates)
            m_bitmapSectors.push_back(sector);
        return;
    }
    if (record.self != 0 || m_mftStarts.size() >= kMaxCandidates)
        return;
    const std::uint32_t size = DeepRecordBytes(bytes);
    if (size == 0 || bytes.size() < size)
        return;
    std::array<std::uint8_t, kDeepMaxRecordBytes> buffer {};
    std::span<std::uint8_t> copy(buffer.data(), size);
    std::copy_n(bytes.begin(), size, copy.begin());
    ApplyFixups(copy);
    auto data = FindDataAttribute(copy);
    if (!data || !data->nonResident)
        return;
    // Only the first run is wanted.
    RunListResult runs = DecodeRunList(MappingPairs(copy, *data), 1);
    if (runs.runs.empty() || runs.runs.front().sparse)
        return;
    m_mftStarts.push_back({ sector, runs.runs.front().startCluster, size / kSectorSize });
}

std::optional<std::uint64_t> DeepBitmapNote::BitmapRecordSector(std::uint32_t sectorsPerCluster) const
{
    if (sectorsPerCluster == 0)
        return std::nullopt;
    for (const MftStart& mft : m_mftStarts) {
        // Its first cluster, counted from the volume's start, must be where
        // it lies; a copy elsewhere (the mirror, another volume's MFT) names
        // another place. Run starts stay below 2^48 clusters.
        const std::uint64_t offset = mft.sector - m_start;
        if (offset % sectorsPerCluster != 0 || offset / sectorsPerCluster != mft.firstCluster)
            continue;
        const std::uint64_t bitmap = mft.sector + kNtfsBitmapRecord * mft.recordSectors;
        if (std::find(m_bitmapSectors.begin(), m_bitmapSectors.end(), bitmap) != m_bitmapSectors.end())
            return bitmap;
    }
    return std::nullopt;
}

}
