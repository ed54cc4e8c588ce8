/*
 * Locates the MFT on the device by reading record 0 (from the MFT sector, else the mirror),
 * turning its unnamed data attribute's runs into absolute sector extents, and then, for a
 * fragmented MFT, walking record 0's attribute list to collect the later pieces from extension
 * records. AppendMftDataRuns decodes one record's piece, checks the sums and appends to a shared
 * run table. LoadMftRuns calls it once for record 0, then once per list entry in VCN order,
 * reading each extension record through the table built so far. Errors are kept as text, and
 * partial tables are kept too.
 */
#include "formats/ntfs/ntfs_mft_runs.h"

#include "formats/ntfs/ntfs_attributes.h"
#include "formats/ntfs/ntfs_runs.h"
#include "io/checked_sum.h"
#include "io/sector_reader.h"

#include <vector>

namespace stelvoran {

namespace {

// The smallest attribute-list entry: 26 bytes before its name.
constexpr std::size_t kListEntryHeaderBytes = 26;

// One list entry's piece of the data attribute: the first VCN it maps, and the low 32 bits of the
// reference to the record that holds it.
struct ListEntry {
    std::uint32_t record { 0 };
    std::uint64_t lowestVcn { 0 };
};

// True only for a record that was read, starts with "FILE" and had its fix-ups applied; with no
// cancel flag, a torn sector end still leaves applied set, so such a record is accepted.
bool ReadRecord(const SectorReader& reader, std::string_view devicePath, std::uint64_t sector,
    std::vector<std::uint8_t>& buffer)
{
    if (!reader.ReadSectors(devicePath, sector, buffer))
        return false;
    if (!HasFileSignature(buffer))
        return false;
    return ApplyFixups(buffer).applied;
}

// The bytes of record 0's attribute list, resident or not.
std::vector<std::uint8_t> ReadAttributeList(const SectorReader& reader, std::string_view devicePath,
    const VolumeParams& params, Bytes record, const NtfsAttribute& list)
{
    if (!list.nonResident) {
        Bytes value = ResidentValue(record, list);
        return { value.begin(), value.end() };
    }
    // Runs past kMaxAttributeListRuns are dropped and a decode error is ignored; the runs decoded
    // so far are still read.
    RunListResult decoded = DecodeRunList(MappingPairs(record, list), kMaxAttributeListRuns);
    std::uint64_t wanted = list.realSize < kMaxAttributeListBytes ? list.realSize : kMaxAttributeListBytes;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> sector(kSectorSize);
    for (const DataRun& run : decoded.runs) {
        // A sparse run ends the read, so list bytes mapped after it are never fetched.
        if (run.sparse)
            break;
        // Reads whole sectors until at least `wanted` bytes are held, so the last sector's tail is
        // trimmed below; a failed read returns what was gathered.
        for (std::uint64_t s = 0; s < run.length * params.sectorsPerCluster && bytes.size() < wanted; ++s) {
            std::uint64_t at = params.cluster0Start + run.startCluster * params.sectorsPerCluster + s;
            if (!reader.ReadSectors(devicePath, at, sector))
                return bytes;
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
    }
    if (bytes.size() > wanted)
        bytes.resize(static_cast<std::size_t>(wanted));
    return bytes;
}

// The entries of the list that hold pieces of the unnamed data attribute, in
// list order.
std::vector<ListEntry> DataEntries(Bytes list)
{
    std::vector<ListEntry> entries;
    std::size_t offset = 0;
    ByteReader reader(list);
    // Only data entries count toward kMaxMftExtensionRecords; entries of other types are stepped
    // over without limit until the bytes run out.
    while (reader.Fits(offset, kListEntryHeaderBytes) && entries.size() < kMaxMftExtensionRecords) {
        std::uint32_t type = reader.U32(offset);
        std::uint16_t length = reader.U16(offset + 4);
        // An entry shorter than its header would make the walk stand still.
        if (type == 0 || type == kAttrEnd || length < kListEntryHeaderBytes)
            break;
        // Name length 0 at offset 6 picks the unnamed data attribute.
        if (type == kAttrData && reader.U8(offset + 6) == 0) {
            ListEntry entry;
            entry.lowestVcn = reader.U64(offset + 8);
            entry.record = reader.U32(offset + 16);
            entries.push_back(entry);
        }
        offset += length;
    }
    return entries;
}

}

// Accepts an even count from 2 to 8 (4096 / 512); 3 or 16 falls back to 1024 / 512 = 2.
std::uint32_t UsableRecordSectors(const VolumeParams& params)
{
    std::uint32_t sectors = params.sectorsPerRecord;
    if (sectors >= 2 && sectors <= kMaxNtfsRecordBytes / kFixupStride && sectors % 2 == 0)
        return sectors;
    return static_cast<std::uint32_t>(kNtfsRecordBytes / kFixupStride);
}

std::uint64_t AppendMftDataRuns(Bytes record, std::uint64_t lowestVcn, const VolumeParams& params,
    MftRunTable& runs, std::string& error)
{
    // Checked first, so the start and length products below stay inside 64 bits for clusters under
    // 2^48.
    if (params.sectorsPerCluster == 0 || params.sectorsPerCluster > kMaxNtfsSectorsPerCluster) {
        error = "sectors per cluster " + std::to_string(params.sectorsPerCluster) + " is outside 1.."
            + std::to_string(kMaxNtfsSectorsPerCluster);
        return 0;
    }
    AttributeWalk walk = WalkAttributes(record);
    // Only the first matching attribute is decoded; its clusters are returned even when decoding
    // stopped early, with the reason left in `error`.
    for (const NtfsAttribute& attribute : walk.attributes) {
        if (attribute.type != kAttrData || attribute.nameLength != 0 || !attribute.nonResident
            || attribute.lowestVcn != lowestVcn)
            continue;
        if (runs.size() >= kMaxMftRuns) {
            error = "the MFT has more than " + std::to_string(kMaxMftRuns) + " runs";
            return 0;
        }
        // The decoder gets only the room left, so the table as a whole never passes kMaxMftRuns.
        RunListResult decoded = DecodeRunList(MappingPairs(record, attribute), kMaxMftRuns - runs.size());
        if (!decoded.complete)
            error = "MFT data runs at attribute offset " + std::to_string(attribute.offset) + ": " + decoded.error;
        std::uint64_t clusters = 0;
        // The table's sectors so far: every run of it is mapped from the sum
        // of the runs before it, so that sum must never wrap.
        std::optional<std::uint64_t> tableSectors = 0;
        // If the earlier runs already sum past 2^64 - 1, tableSectors stays empty and the first
        // new run is refused.
        for (const MftRun& earlier : runs)
            tableSectors = tableSectors ? CheckedSum({ *tableSectors, earlier.lengthSectors }) : std::nullopt;
        for (const DataRun& run : decoded.runs) {
            // Clusters are below 2^48 and sectors per cluster at most 2^12, so
            // these products fit; the sums are checked.
            std::uint64_t start = run.startCluster * params.sectorsPerCluster;
            std::uint64_t length = run.length * params.sectorsPerCluster;
            auto end = CheckedSum({ params.cluster0Start, start, length });
            // A sparse run has no device place, so only a non-sparse run must end below 2^64;
            // after a refusal the runs appended so far stay and their clusters are returned.
            if (!run.sparse && !end) {
                error = "MFT run at cluster " + std::to_string(run.startCluster) + " lies past the device's end";
                break;
            }
            auto total = tableSectors ? CheckedSum({ *tableSectors, length }) : std::nullopt;
            if (!total) {
                error = "MFT run of " + std::to_string(run.length) + " clusters makes the MFT longer than 2^64 sectors";
                break;
            }
            tableSectors = total;
            MftRun mftRun;
            mftRun.sparse = run.sparse;
            mftRun.startSector = run.sparse ? 0 : params.cluster0Start + start;
            mftRun.lengthSectors = length;
            runs.push_back(mftRun);
            clusters += run.length;
        }
        // A decode error that left no runs keeps its own text instead of this one.
        if (clusters == 0 && error.empty())
            error = "the MFT's data attribute at offset " + std::to_string(attribute.offset) + " has no runs";
        return clusters;
    }
    if (error.empty())
        error = "no unnamed non-resident data attribute with lowest VCN " + std::to_string(lowestVcn);
    return 0;
}

MftLayout LoadMftRuns(const SectorReader& reader, std::string_view devicePath, const VolumeParams& params)
{
    MftLayout layout;
    layout.recordSectors = UsableRecordSectors(params);
    // Sized for one record; the extension buffer below takes the same size.
    std::vector<std::uint8_t> record0(layout.recordSectors * kSectorSize);

    // Record 0 from the MFT, else from its mirror.
    std::uint64_t candidates[] = { params.mftSector, params.mftMirrorSector };
    bool found = false;
    for (std::uint64_t sector : candidates) {
        // A zero sector is taken as no location and skipped.
        if (sector == 0)
            continue;
        if (!ReadRecord(reader, devicePath, sector, record0))
            continue;
        std::string error;
        MftRunTable runs;
        // A record 0 that yields no clusters leaves its error and the mirror is tried; when both
        // fail, the last error stays.
        if (AppendMftDataRuns(record0, 0, params, runs, error) == 0) {
            layout.error = error;
            continue;
        }
        layout.runs = std::move(runs);
        layout.error = error;
        layout.fromMirror = sector != params.mftSector;
        found = true;
        break;
    }
    if (!found) {
        if (layout.error.empty())
            layout.error = "no \"FILE\" record at the MFT sector or at its mirror";
        return layout;
    }

    // A fragmented MFT keeps the rest of its runs in extension records that
    // record 0's attribute list names.
    AttributeWalk walk = WalkAttributes(record0);
    const NtfsAttribute* listAttribute = nullptr;
    // Only the first attribute-list attribute of record 0 is followed.
    for (const NtfsAttribute& attribute : walk.attributes) {
        if (attribute.type == kAttrAttributeList) {
            listAttribute = &attribute;
            break;
        }
    }
    if (!listAttribute)
        return layout;
    std::vector<std::uint8_t> list = ReadAttributeList(reader, devicePath, params, record0, *listAttribute);
    std::vector<ListEntry> entries = DataEntries(list);
    if (entries.empty())
        return layout;

    // Rebuilt from VCN 0 through every piece, record 0's included, so it can be compared with
    // record 0's runs alone.
    MftRunTable rebuilt;
    std::uint64_t nextVcn = 0;
    std::vector<std::uint8_t> extension(record0.size());
    std::string error;
    for (const ListEntry& entry : entries) {
        // Pieces must follow each other; anything else is a damaged list.
        if (entry.lowestVcn != nextVcn) {
            error = "attribute list piece of record " + std::to_string(entry.record) + " starts at VCN "
                + std::to_string(entry.lowestVcn) + ", expected " + std::to_string(nextVcn);
            break;
        }
        Bytes holder;
        if (entry.record == 0) {
            // Record 0's own piece is decoded again into rebuilt from the buffer already read.
            holder = record0;
        } else {
            // The extension record lies in the part of the MFT found so far,
            // or at least in what record 0 itself maps.
            auto sector = RecordSector(rebuilt, entry.record, layout.recordSectors);
            if (!sector)
                sector = RecordSector(layout.runs, entry.record, layout.recordSectors);
            if (!sector || !ReadRecord(reader, devicePath, *sector, extension)) {
                error = "MFT extension record " + std::to_string(entry.record) + " cannot be read";
                break;
            }
            holder = extension;
        }
        std::string pieceError;
        std::uint64_t clusters = AppendMftDataRuns(holder, entry.lowestVcn, params, rebuilt, pieceError);
        if (clusters == 0) {
            error = "MFT extension record " + std::to_string(entry.record) + ": " + pieceError;
            break;
        }
        // Pieces of 100 and 40 clusters expect VCNs 0, then 100, then 140.
        nextVcn += clusters;
    }
    // The rebuilt table replaces record 0's own runs only when it maps more.
    if (MftRunSectors(rebuilt) > MftRunSectors(layout.runs))
        layout.runs = std::move(rebuilt);
    if (!error.empty())
        layout.error = error;
    return layout;
}

}
