#include "recovery/ntfs/ntfs_file_state.h"

#include "formats/ntfs/ntfs_attributes.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "formats/ntfs/ntfs_record.h"
#include "recovery/cluster_bitmap_cache.h"
#include "recovery/ntfs/ntfs_file_records.h"
#include "results/scan_context.h"

#include <algorithm>

namespace stelvoran {

namespace {

// The bitmap's data attribute holds at most this many runs (a record of 4 KiB
// holds fewer pairs than half its bytes).
constexpr std::size_t kMaxBitmapRuns = 2048;

bool BitSet(Bytes bitmap, std::uint64_t cluster)
{
    const std::uint64_t byte = cluster / 8;
    return byte < bitmap.size() && ((bitmap[static_cast<std::size_t>(byte)] >> (cluster % 8)) & 1) != 0;
}

// The record of the bitmap: through the MFT's run table when the scan built
// one, else where the Deep sweep found it, else at its place in an MFT that
// starts unbroken (the first records always lie in the MFT's first extent).
std::optional<std::uint64_t> BitmapRecordSector(ScanContext& session, std::uint32_t recordSectors)
{
    const NtfsRecordPlaces& places = session.results.ntfsPlaces;
    if (!places.mftRuns.empty())
        return RecordSector(places.mftRuns, kNtfsBitmapRecord, places.recordSectors);
    if (places.bitmapRecordSector != 0)
        return places.bitmapRecordSector;
    if (session.scanParams.mftSector == 0)
        return std::nullopt;
    return session.scanParams.mftSector + kNtfsBitmapRecord * recordSectors;
}

std::vector<std::uint8_t> ReadClusterBitmap(ScanContext& session)
{
    const VolumeParams& params = session.scanParams;
    // A cluster size outside what NTFS allows cannot address anything.
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxNtfsSectorsPerCluster)
        return {};
    const std::uint32_t recordSectors = UsableRecordSectors(params);
    auto sector = BitmapRecordSector(session, recordSectors);
    std::vector<std::uint8_t> record(recordSectors * kSectorSize);
    if (!sector || !session.reader.ReadSectors(session.target.devicePath, *sector, record) || !HasFileSignature(record))
        return {};
    ApplyFixups(record);
    auto header = ReadRecordHeader(record);
    auto own = OwnRecordNumber(record);
    if (!header || (header->flags & kRecordInUse) == 0 || (own && *own != kNtfsBitmapRecord))
        return {};
    auto data = FindDataAttribute(record);
    if (!data || !data->nonResident)
        return {};
    // One bit per cluster: no volume has more clusters than its device has,
    // so a larger size is damage and the bitmap is cut to the device.
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    const std::uint64_t clusterBytes = params.ClusterBytes();
    const std::uint64_t deviceBitmapBytes = device.ByteLength() / clusterBytes / 8 + 1;
    const std::uint64_t wanted = std::min(data->realSize, deviceBitmapBytes);
    RunListResult runs = DecodeRunList(MappingPairs(record, *data), kMaxBitmapRuns);
    std::vector<std::uint8_t> bitmap;
    bitmap.reserve(static_cast<std::size_t>(wanted));
    std::vector<std::uint8_t> cluster(static_cast<std::size_t>(clusterBytes));
    for (const DataRun& run : runs.runs) {
        for (std::uint64_t k = 0; k < run.length && bitmap.size() < wanted; ++k) {
            std::fill(cluster.begin(), cluster.end(), std::uint8_t { 0 });
            // Runs from the decoder keep clusters below 2^48; the product fits.
            if (!run.sparse
                && !session.reader.ReadSectors(session.target.devicePath,
                    params.cluster0Start + (run.startCluster + k) * params.sectorsPerCluster, cluster))
                return {};
            const std::uint64_t take = std::min<std::uint64_t>(cluster.size(), wanted - bitmap.size());
            bitmap.insert(bitmap.end(), cluster.begin(), cluster.begin() + static_cast<std::ptrdiff_t>(take));
        }
    }
    // A bitmap the runs do not cover whole would call clusters free that
    // may not be.
    if (bitmap.size() < wanted)
        return {};
    return bitmap;
}

}

FileState DeletedRunsState(const std::vector<DataRun>& runs, bool runsComplete, Bytes bitmap)
{
    if (bitmap.empty())
        return runsComplete ? FileState::Deleted : FileState::DeletedIncomplete;
    const std::uint64_t bitmapClusters = static_cast<std::uint64_t>(bitmap.size()) * 8;
    for (const DataRun& run : runs) {
        if (run.sparse || run.startCluster >= bitmapClusters)
            continue;
        // Compared as a distance, so a damaged length cannot overflow.
        const std::uint64_t end
            = run.length < bitmapClusters - run.startCluster ? run.startCluster + run.length : bitmapClusters;
        for (std::uint64_t cluster = run.startCluster; cluster < end; ++cluster) {
            if (BitSet(bitmap, cluster))
                return FileState::PossiblyOverwritten;
        }
    }
    return runsComplete ? FileState::Deleted : FileState::DeletedIncomplete;
}

// The cluster bitmap that judges the record at `sector`. A Deep search over a
// range of several volumes found one bitmap and reads it with the scan's
// common cluster figures: it says nothing of another volume's clusters, and
// is read wrongly when its own volume's figures differ, so then the record is
// judged without it.
static Bytes BitmapForRecord(ScanContext& session, std::uint64_t sector)
{
    const NtfsRecordPlaces& places = session.results.ntfsPlaces;
    const VolumeParams& params = session.scanParams;
    if (params.mftSector == 0 && places.bitmapRecordSector != 0 && !places.deepVolumes.empty()) {
        const NtfsDeepVolume* bitmapVolume = places.DeepVolumeAt(places.bitmapRecordSector);
        if (places.DeepVolumeAt(sector) != bitmapVolume)
            return {};
        if (bitmapVolume
            && (bitmapVolume->start != params.cluster0Start || bitmapVolume->unitsPerCluster != params.sectorsPerCluster))
            return {};
    }
    return NtfsClusterBitmap(session);
}

FileState NtfsRecordState(ScanContext& session, Bytes record, std::uint64_t sector)
{
    auto header = ReadRecordHeader(record);
    if (!header)
        return FileState::Unknown;
    if ((header->flags & kRecordInUse) != 0)
        return FileState::Live;
    if (HasAttributeList(record)) {
        NtfsFileView view = ReadNtfsFile(session, record, sector, std::nullopt, false);
        if (!view.data || !view.data->nonResident)
            return FileState::Deleted;
        return DeletedRunsState(view.runs, view.runsComplete, BitmapForRecord(session, sector));
    }
    auto data = FindDataAttribute(record);
    if (!data || !data->nonResident || data->realSize == 0)
        return FileState::Deleted;
    // The record holds at most record.size() / 2 pairs.
    RunListResult decoded = DecodeRunList(MappingPairs(record, *data), record.size() / 2);
    return DeletedRunsState(decoded.runs, decoded.complete, BitmapForRecord(session, sector));
}

Bytes NtfsClusterBitmap(ScanContext& session)
{
    // A Deep search knows its volume by the bitmap record it found.
    const std::uint64_t mftSector = session.scanParams.mftSector;
    return CachedClusterBitmap(session, mftSector != 0 ? mftSector : session.results.ntfsPlaces.bitmapRecordSector,
        ReadClusterBitmap);
}

}
