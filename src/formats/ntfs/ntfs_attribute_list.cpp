#include "formats/ntfs/ntfs_attribute_list.h"

#include "formats/ntfs/ntfs_record.h"

#include <algorithm>
#include <set>

namespace stelvoran {

namespace {

// An entry holds 26 bytes before its name.
constexpr std::size_t kListEntryHeaderBytes = 26;
// Record references keep the record number in their low 48 bits.
constexpr std::uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFULL;
// The header's own record number (NTFS 3.1) and the offset its update
// sequence array starts at or after when the field is there.
constexpr std::size_t kOwnNumberOffset = 44;
constexpr std::uint16_t kOwnNumberUsaOffset = 48;
// Type of the standard information, which never leaves the base record.

// The bytes of the attribute list, resident or read cluster by cluster.
std::vector<std::uint8_t> ReadListBytes(Bytes base, const NtfsAttribute& list, const NtfsRecordFetch& fetch,
    std::string& error)
{
    if (!list.nonResident) {
        Bytes value = ResidentValue(base, list);
        return { value.begin(), value.end() };
    }
    std::vector<std::uint8_t> bytes;
    if (!fetch.readCluster || fetch.clusterBytes == 0) {
        error = "the attribute list is not resident and no cluster can be read";
        return bytes;
    }
    RunListResult decoded = DecodeRunList(MappingPairs(base, list), kMaxAttributeListRuns);
    const std::uint64_t wanted = std::min<std::uint64_t>(list.realSize, kMaxAttributeListBytes);
    std::vector<std::uint8_t> cluster(fetch.clusterBytes);
    for (const DataRun& run : decoded.runs) {
        // A list has no holes; a sparse run is damage.
        if (run.sparse)
            break;
        for (std::uint64_t k = 0; k < run.length && bytes.size() < wanted; ++k) {
            if (!fetch.readCluster(run.startCluster + k, cluster)) {
                error = "attribute list cluster " + std::to_string(run.startCluster + k) + " cannot be read";
                return bytes;
            }
            bytes.insert(bytes.end(), cluster.begin(), cluster.end());
        }
    }
    if (bytes.size() > wanted)
        bytes.resize(static_cast<std::size_t>(wanted));
    if (bytes.size() < wanted && error.empty())
        error = "the attribute list's runs map " + std::to_string(bytes.size()) + " of its " + std::to_string(wanted)
            + " bytes";
    return bytes;
}

// One piece of the unnamed data attribute, as found in some record.
struct DataPiece {
    NtfsAttribute header;
    std::vector<DataRun> runs;
    bool complete { true };
    std::string error;
};

// Takes the file names and the unnamed data pieces of one record.
void CollectAttributes(Bytes record, bool decodeNames, NtfsFileView& view, std::vector<DataPiece>& pieces)
{
    AttributeWalk walk = WalkAttributes(record);
    for (const NtfsAttribute& attribute : walk.attributes) {
        if (attribute.type == kAttrFileName && !attribute.nonResident && attribute.nameLength == 0) {
            if (auto name = DecodeFileNameValue(ResidentValue(record, attribute), decodeNames, true))
                view.names.push_back(std::move(*name));
            continue;
        }
        if (attribute.type != kAttrData || attribute.nameLength != 0)
            continue;
        DataPiece piece;
        piece.header = attribute;
        if (!attribute.nonResident) {
            if (view.residentData.empty() && !view.data) {
                Bytes value = ResidentValue(record, attribute);
                view.residentData.assign(value.begin(), value.end());
            }
        } else {
            // A record holds at most size / 2 mapping pairs.
            RunListResult decoded = DecodeRunList(MappingPairs(record, attribute), record.size() / 2);
            piece.runs = std::move(decoded.runs);
            piece.complete = decoded.complete;
            piece.error = decoded.error;
        }
        pieces.push_back(std::move(piece));
    }
}

// Puts the pieces in VCN order and joins their runs; a gap or an overlap
// ends the runs there.
void JoinPieces(std::vector<DataPiece>& pieces, NtfsFileView& view)
{
    std::stable_sort(pieces.begin(), pieces.end(),
        [](const DataPiece& a, const DataPiece& b) { return a.header.lowestVcn < b.header.lowestVcn; });
    std::uint64_t nextVcn = 0;
    for (DataPiece& piece : pieces) {
        if (!piece.header.nonResident) {
            if (piece.header.lowestVcn == 0 && !view.data)
                view.data = piece.header;
            continue;
        }
        if (piece.header.lowestVcn == 0 && !view.data)
            view.data = piece.header;
        if (piece.header.lowestVcn != nextVcn) {
            // A second copy of a piece already joined is passed over; a gap
            // means a piece is missing.
            if (piece.header.lowestVcn < nextVcn)
                continue;
            view.runsComplete = false;
            if (view.error.empty())
                view.error = "no data piece starts at VCN " + std::to_string(nextVcn);
            return;
        }
        view.runs.insert(view.runs.end(), piece.runs.begin(), piece.runs.end());
        if (!piece.complete) {
            view.runsComplete = false;
            if (view.error.empty())
                view.error = "data runs end early: " + piece.error;
            return;
        }
        // Run lengths come from the decoder, at most 2^48 clusters each
        // within a record, so the sum saturates at worst.
        nextVcn = std::min<std::uint64_t>(nextVcn + RunListClusters(piece.runs), kMaxVolumeCluster + 1);
    }
}

}

std::vector<AttributeListEntry> ParseAttributeList(Bytes list)
{
    std::vector<AttributeListEntry> entries;
    ByteReader reader(list);
    std::size_t offset = 0;
    // Every entry takes at least its header, so the walk ends within
    // list.size() / 26 steps.
    while (reader.Fits(offset, kListEntryHeaderBytes)) {
        AttributeListEntry entry;
        entry.type = reader.U32(offset);
        std::uint16_t length = reader.U16(offset + 4);
        if (entry.type == 0 || entry.type == kAttrEnd || length < kListEntryHeaderBytes)
            break;
        entry.nameLength = reader.U8(offset + 6);
        entry.lowestVcn = reader.U64(offset + 8);
        entry.record = reader.U64(offset + 16) & kRecordNumberMask;
        entries.push_back(entry);
        offset += length;
    }
    return entries;
}

std::optional<std::uint64_t> OwnRecordNumber(Bytes record)
{
    auto usa = ReadU16(record, 4);
    if (!usa || *usa < kOwnNumberUsaOffset)
        return std::nullopt;
    auto number = ReadU32(record, kOwnNumberOffset);
    if (!number)
        return std::nullopt;
    return *number;
}

bool IsExtensionOf(Bytes record, std::uint64_t number, std::uint64_t baseNumber)
{
    auto header = ReadRecordHeader(record);
    if (!header || header->baseRecord != baseNumber || number == baseNumber)
        return false;
    auto own = OwnRecordNumber(record);
    return !own || *own == number;
}

NtfsFileView GatherNtfsFile(Bytes base, std::optional<std::uint64_t> baseNumber, const NtfsRecordFetch& fetch,
    bool decodeNames)
{
    NtfsFileView view;
    std::vector<DataPiece> pieces;
    CollectAttributes(base, decodeNames, view, pieces);

    AttributeWalk walk = WalkAttributes(base);
    auto listAttribute = std::find_if(walk.attributes.begin(), walk.attributes.end(),
        [](const NtfsAttribute& attribute) { return attribute.type == kAttrAttributeList; });
    if (listAttribute != walk.attributes.end()) {
        view.hasAttributeList = true;
        std::vector<std::uint8_t> list = ReadListBytes(base, *listAttribute, fetch, view.error);
        std::vector<AttributeListEntry> entries = ParseAttributeList(list);
        if (!baseNumber)
            baseNumber = OwnRecordNumber(base);
        if (!baseNumber) {
            for (const AttributeListEntry& entry : entries) {
                if (entry.type == kAttrStandardInformation) {
                    baseNumber = entry.record;
                    break;
                }
            }
        }
        // Each record named by the list is read once, in list order; the
        // base record's own entries are already taken.
        std::set<std::uint64_t> seen;
        if (baseNumber)
            seen.insert(*baseNumber);
        std::vector<std::uint8_t> record(base.size());
        for (const AttributeListEntry& entry : entries) {
            if (!baseNumber || !fetch.readRecord || !seen.insert(entry.record).second)
                continue;
            if (seen.size() > kMaxExtensionRecords + 1) {
                if (view.error.empty())
                    view.error = "the attribute list names more than " + std::to_string(kMaxExtensionRecords)
                        + " extension records";
                break;
            }
            bool usable = fetch.readRecord(entry.record, record) && HasFileSignature(record)
                && ApplyFixups(record).applied && IsExtensionOf(record, entry.record, *baseNumber);
            if (!usable) {
                if (view.error.empty())
                    view.error = "extension record " + std::to_string(entry.record) + " of record "
                        + std::to_string(*baseNumber) + " cannot be read or belongs to another record";
                continue;
            }
            CollectAttributes(record, decodeNames, view, pieces);
        }
        if (!baseNumber && view.error.empty())
            view.error = "the record's number is unknown, so its extension records cannot be checked";
    }
    JoinPieces(pieces, view);
    return view;
}

std::vector<NtfsFileName> DistinctLinks(const std::vector<NtfsFileName>& names)
{
    std::vector<NtfsFileName> links;
    std::set<std::pair<std::uint32_t, std::string>> seen;
    std::set<std::uint32_t> longNameParents;
    for (const NtfsFileName& name : names) {
        if (name.nameSpace != kNamespaceDos)
            longNameParents.insert(name.parent);
    }
    for (const NtfsFileName& name : names) {
        // A DOS name is the short alias of a long name in the same folder.
        if (name.nameSpace == kNamespaceDos && longNameParents.count(name.parent))
            continue;
        if (seen.insert({ name.parent, name.name }).second)
            links.push_back(name);
    }
    return links;
}

}
