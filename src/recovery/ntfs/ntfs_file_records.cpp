/*
 * Finds and reads the NTFS file records that make up one file, for the Basic and Deep scans.
 * CandidateSectors ranks where a record number may lie: first by the MFT's runs, which are loaded
 * once from a Basic search's parameters when none are held; then the sectors the Deep sweep
 * remembered for that number; then where an unbroken MFT would put it, counted from the base
 * record. ReadNtfsFile gives GatherNtfsFile callbacks that read records from those candidates and
 * clusters by the scan's parameters. NtfsParamsAt replaces those parameters with a Deep volume's
 * own start, cluster size and record size.
 */
#include "recovery/ntfs/ntfs_file_records.h"

#include "formats/ntfs/ntfs_mft_runs.h"
#include "results/scan_context.h"

#include <algorithm>

namespace stelvoran {

namespace {

// Candidate sectors of record `number`, most trusted first.
std::vector<std::uint64_t> CandidateSectors(ScanContext& session, std::uint64_t number, std::uint64_t baseSector,
    std::optional<std::uint64_t> baseNumber)
{
    NtfsRecordPlaces& places = session.results.ntfsPlaces;
    const VolumeParams& params = session.scanParams;
    // A loaded log of a Basic search: its parameters still find the MFT.
    if (!places.mftRunsLoaded && places.mftRuns.empty() && params.fileSystem == FsKind::Ntfs && params.mftSector != 0) {
        // Set before loading, so a load that finds no runs is not tried again for every record.
        places.mftRunsLoaded = true;
        MftLayout layout = LoadMftRuns(session.reader, session.target.devicePath, params);
        places.mftRuns = std::move(layout.runs);
        places.recordSectors = layout.recordSectors;
    }
    std::vector<std::uint64_t> sectors;
    if (auto sector = RecordSector(places.mftRuns, number, places.recordSectors))
        sectors.push_back(*sector);
    if (auto found = places.extensionSectors.find(number); found != places.extensionSectors.end()) {
        for (std::uint64_t sector : found->second)
            sectors.push_back(sector);
    }
    // An MFT that runs on unbroken between the two records.
    if (baseNumber) {
        const NtfsDeepVolume* volume = places.DeepVolumeAt(baseSector);
        // The step is the record size of the base record's volume, else the scan's. For example,
        // with base 100 at sector 5000, wanted 102 and step 2, the guess is sector 5004.
        const std::uint64_t step = volume ? volume->recordSectors : places.recordSectors;
        if (number > *baseNumber) {
            std::uint64_t distance = (number - *baseNumber) * step; // numbers are below 2^48, steps at most 8
            if (baseSector <= UINT64_MAX - distance)
                sectors.push_back(baseSector + distance);
        } else if ((*baseNumber - number) * step <= baseSector) {
            // Only taken when the distance does not go below sector 0. For example, base 3 at
            // sector 4, wanted 0 and step 2 would need sector -2, so it is skipped.
            sectors.push_back(baseSector - (*baseNumber - number) * step);
        }
    }
    return sectors;
}

}

VolumeParams NtfsParamsAt(const ScanContext& session, std::uint64_t sector)
{
    VolumeParams params = session.scanParams;
    // A sector outside every Deep volume keeps the scan's own parameters.
    if (const NtfsDeepVolume* volume = session.results.ntfsPlaces.DeepVolumeAt(sector)) {
        params.cluster0Start = volume->start;
        params.sectorsPerCluster = volume->unitsPerCluster;
        params.sectorsPerRecord = volume->recordSectors;
    }
    return params;
}

bool HasAttributeList(Bytes record)
{
    return HasAttributeList(WalkAttributes(record));
}

bool HasAttributeList(const AttributeWalk& walk)
{
    return std::any_of(walk.attributes.begin(), walk.attributes.end(),
        [](const NtfsAttribute& attribute) { return attribute.type == kAttrAttributeList; });
}

bool HasSeveralLinks(Bytes record)
{
    return HasSeveralLinks(record, WalkAttributes(record));
}

bool HasSeveralLinks(Bytes record, const AttributeWalk& walk)
{
    // Most records hold one long name, often with its DOS alias: only a
    // second name outside the DOS namespace calls for decoding them.
    std::size_t names = 0;
    for (const NtfsAttribute& attribute : walk.attributes) {
        if (attribute.type != kAttrFileName || attribute.nonResident)
            continue;
        auto nameSpace = ReadU8(ResidentValue(record, attribute), 65);
        // Offset 65 of the file-name value is its namespace. A value too short to hold it is not
        // counted.
        if (nameSpace && *nameSpace != kNamespaceDos)
            ++names;
    }
    if (names < 2)
        return false;
    NtfsRecordFetch none;
    // With no fetch callbacks, only this record's own attributes are there to gather.
    NtfsFileView view = GatherNtfsFile(record, std::nullopt, none, true);
    return DistinctLinks(view.names).size() > 1;
}

NtfsFileView ReadNtfsFile(ScanContext& session, Bytes record, std::uint64_t sector, std::optional<std::uint64_t> number,
    bool decodeNames)
{
    // Without a number from the caller, the record's header supplies it.
    if (!number)
        number = OwnRecordNumber(record);
    const std::string& path = session.target.devicePath;
    const VolumeParams& params = session.scanParams;

    NtfsRecordFetch fetch;
    fetch.readRecord = [&](std::uint64_t wanted, std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> check(bytes.size());
        for (std::uint64_t at : CandidateSectors(session, wanted, sector, number)) {
            // A candidate that cannot be read or lacks the signature is passed over, and the next
            // one is tried.
            if (!session.reader.ReadSectors(path, at, bytes) || !HasFileSignature(bytes))
                continue;
            // Without the base number the gathering itself checks the link.
            if (!number)
                return true;
            // Fix-ups go on a copy, so the bytes handed back stay as read.
            check = bytes;
            // A stale or reused record at a candidate place fails IsExtensionOf and is rejected.
            if (ApplyFixups(check).applied && IsExtensionOf(check, wanted, *number))
                return true;
        }
        return false;
    };
    // A cluster size outside what NTFS allows cannot address anything.
    if (params.sectorsPerCluster != 0 && params.sectorsPerCluster <= kMaxNtfsSectorsPerCluster) {
        // With a cluster size out of range, readCluster stays unset.
        fetch.clusterBytes = static_cast<std::size_t>(params.sectorsPerCluster) * kSectorSize;
        // These callbacks capture locals by reference, so they are used only within the
        // GatherNtfsFile call below.
        fetch.readCluster = [&](std::uint64_t cluster, std::vector<std::uint8_t>& bytes) {
            // Clusters from the run decoder are below 2^48; the product fits.
            return session.reader.ReadSectors(path, params.cluster0Start + cluster * params.sectorsPerCluster, bytes);
        };
    }
    return GatherNtfsFile(record, number, fetch, decodeNames);
}

}
