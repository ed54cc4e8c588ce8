/*
 * Decodes the attributes of an NTFS file record. WalkAttributes reads the headers one after
 * another from the first-attribute offset and checks each against the record, and ResidentValue
 * and MappingPairs cut a value or a run list out of a walked header. The file-name searches pick a
 * raw value with FileNameValue and decode only that one with DecodeFileNameValue. The data, size
 * and time lookups build on a walk, and the overloads that take an AttributeWalk let a caller
 * reuse one walk instead of walking the record again.
 */
#include "formats/ntfs/ntfs_attributes.h"

#include "formats/ntfs/ntfs_record.h"
#include "formats/text/utf16.h"

#include <vector>

namespace stelvoran {

namespace {

// Smallest attribute headers: resident 24 bytes, non-resident 64 bytes. A
// length below the resident minimum would make the walk stand still or step
// into the header it just read.
constexpr std::uint32_t kResidentHeaderBytes = 24;
// The non-resident fields read below reach up to offset 56 plus 8 (the initialized size), so a
// shorter non-resident header could not hold them.
constexpr std::uint32_t kNonResidentHeaderBytes = 64;
// A file-name value holds 66 bytes before the name.
constexpr std::size_t kFileNameHeaderBytes = 66;

// Takes each UTF-16 unit widened to char32_t, so a surrogate half never matches and is kept.
bool IsRemovedFromNames(char32_t c)
{
    switch (c) {
    case U'"': case U'\\': case U'/': case U'?': case U'*': case U'<': case U'>': case U'|': case U':':
        return true;
    default:
        return false;
    }
}

// The value of the first usable resident file-name attribute of `nameSpace`
// among `attributes`; empty when there is none. A value too short for its
// name is not usable.
Bytes FileNameValue(Bytes record, const std::vector<NtfsAttribute>& attributes, std::uint8_t nameSpace)
{
    // Named file-name attributes are skipped, as are non-resident ones. The raw value is returned
    // so the caller decodes the chosen name only once.
    for (const NtfsAttribute& attribute : attributes) {
        if (attribute.type != kAttrFileName || attribute.nonResident || attribute.nameLength != 0)
            continue;
        Bytes value = ResidentValue(record, attribute);
        // With no decoding, this only checks that the name fits the value and reads the namespace,
        // so a damaged value is passed over and a later one can still win.
        auto found = DecodeFileNameValue(value, false, false);
        if (found && found->nameSpace == nameSpace)
            return value;
    }
    return {};
}

// Walks the record anew on each call; FindAnyFileName with a walk avoids that.
std::optional<NtfsFileName> SearchFileName(Bytes record, std::uint8_t nameSpace, bool decodeName, bool clean)
{
    Bytes value = FileNameValue(record, WalkAttributes(record).attributes, nameSpace);
    if (value.empty())
        return std::nullopt;
    return DecodeFileNameValue(value, decodeName, clean);
}

}

std::optional<NtfsFileName> DecodeFileNameValue(Bytes value, bool decodeName, bool clean)
{
    ByteReader reader(value);
    if (!reader.Fits(0, kFileNameHeaderBytes))
        return std::nullopt;
    // The byte at 64 is the name length in UTF-16 units and the byte at 65 is the namespace. For
    // example, 5 units need 66 + 10 = 76 bytes of value.
    std::size_t units = reader.U8(64);
    // The name must lie inside the value; a longer length is damage.
    Bytes nameBytes = reader.Slice(kFileNameHeaderBytes, 2 * units);
    // Slice records its failure on the reader instead of returning an error, so the check must
    // come before any field is used.
    if (reader.Failed())
        return std::nullopt;
    NtfsFileName found;
    found.parent = reader.U32(0);
    found.creationTime = reader.U64(8);
    found.nameSpace = reader.U8(65);
    if (decodeName) {
        if (!clean) {
            found.name = NtfsNameToUtf8(nameBytes);
        } else {
            std::vector<std::uint16_t> cleaned;
            cleaned.reserve(units);
            for (std::size_t i = 0; i < units; ++i) {
                // Units are little-endian. nameBytes holds exactly 2 * units bytes, so every index
                // stays in range.
                auto unit = static_cast<std::uint16_t>(nameBytes[2 * i] | (nameBytes[2 * i + 1] << 8));
                // Control units become spaces before the removal check, so leading or trailing
                // ones are trimmed below. For example, "\ta:b " becomes " ab " and then "ab".
                if (unit < 32)
                    unit = u' ';
                if (IsRemovedFromNames(unit))
                    continue;
                cleaned.push_back(unit);
            }
            std::string name = Utf16ToUtf8(cleaned);
            std::size_t first = name.find_first_not_of(' ');
            std::size_t last = name.find_last_not_of(' ');
            // A name made only of spaces, or of removed characters, ends up empty instead of
            // failing.
            found.name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        }
    }
    return found;
}

AttributeWalk WalkAttributes(Bytes record, const std::atomic<bool>* cancel)
{
    AttributeWalk walk;
    // The record header holds the offset of the first attribute at byte 20.
    auto first = ReadU16(record, 20);
    if (!first) {
        walk.error = "record too short for the first-attribute offset at 20";
        return walk;
    }
    std::size_t offset = *first;
    // A file record holds a handful of attributes; room for them up front
    // spares the growth steps on every record of a scan.
    walk.attributes.reserve(8);
    // Every attribute is at least 24 bytes long, so a record holds at most
    // size / 24 of them; the walk can never loop longer than that.
    while (walk.attributes.size() <= record.size() / kResidentHeaderBytes) {
        // A cancelled walk returns the attributes read so far with no error set.
        if (cancel && cancel->load())
            return walk;
        // The 4-byte type is read before the 24-byte header check, so an end marker in the
        // record's last bytes ends the walk cleanly instead of being reported as a cut-off header.
        auto type = ReadU32(record, offset);
        if (!type) {
            walk.error = "attribute type at offset " + std::to_string(offset) + " lies past the record's end";
            return walk;
        }
        // A type of 0 counts as the end too, as in zeroed space after the last attribute.
        if (*type == kAttrEnd || *type == 0)
            return walk;
        ByteReader reader(record);
        if (!reader.Fits(offset, kResidentHeaderBytes)) {
            walk.error = "attribute header at offset " + std::to_string(offset) + " is cut off by the record's end";
            return walk;
        }
        NtfsAttribute attribute;
        attribute.offset = offset;
        attribute.type = *type;
        attribute.length = reader.U32(offset + 4);
        attribute.nonResident = reader.U8(offset + 8) != 0;
        attribute.nameLength = reader.U8(offset + 9);
        attribute.flags = reader.U16(offset + 12);
        std::uint32_t minimum = attribute.nonResident ? kNonResidentHeaderBytes : kResidentHeaderBytes;
        // Because the length is at least 24, each step moves the offset forward and the walk
        // cannot stand still. The Fits check keeps the whole attribute inside the record. For
        // example, offset 56 with length 72 moves the next header to 128.
        if (attribute.length < minimum || !reader.Fits(offset, attribute.length)) {
            walk.error = "attribute at offset " + std::to_string(offset) + " has length "
                + std::to_string(attribute.length) + ", expected " + std::to_string(minimum) + " to "
                + std::to_string(record.size() - offset) + " bytes";
            return walk;
        }
        if (attribute.nonResident) {
            attribute.lowestVcn = reader.U64(offset + 16);
            attribute.runOffset = reader.U16(offset + 32);
            attribute.allocatedSize = reader.U64(offset + 40);
            attribute.realSize = reader.U64(offset + 48);
            attribute.initializedSize = reader.U64(offset + 56);
        } else {
            attribute.valueLength = reader.U32(offset + 16);
            attribute.valueOffset = reader.U16(offset + 20);
            // The value must lie inside the attribute.
            if (!RangeFits(attribute.length, attribute.valueOffset, attribute.valueLength)) {
                walk.error = "resident value of " + std::to_string(attribute.valueLength) + " bytes at offset "
                    + std::to_string(attribute.valueOffset) + " passes the end of the attribute at offset "
                    + std::to_string(offset);
                return walk;
            }
        }
        walk.attributes.push_back(attribute);
        // This cannot overflow in practice: the offset stays inside the record, and the length was
        // checked to fit from it.
        offset += attribute.length;
    }
    // Reached only after more than size / 24 attributes were taken without an end marker.
    walk.error = "too many attributes in the record";
    return walk;
}

Bytes ResidentValue(Bytes record, const NtfsAttribute& attribute)
{
    // The ranges are checked again against this record, so a header from another walk or another
    // record yields empty bytes instead of reading out of bounds.
    if (attribute.nonResident || !RangeFits(record.size(), attribute.offset, attribute.length)
        || !RangeFits(attribute.length, attribute.valueOffset, attribute.valueLength))
        return {};
    return record.subspan(attribute.offset + attribute.valueOffset, attribute.valueLength);
}

Bytes MappingPairs(Bytes record, const NtfsAttribute& attribute)
{
    // A run offset at or past the attribute's end yields empty bytes. Otherwise the slice runs to
    // the attribute's end, not to a counted length.
    if (!attribute.nonResident || !RangeFits(record.size(), attribute.offset, attribute.length)
        || attribute.runOffset >= attribute.length)
        return {};
    return record.subspan(attribute.offset + attribute.runOffset, attribute.length - attribute.runOffset);
}

std::string NtfsNameToUtf8(Bytes utf16le)
{
    // Integer division drops an odd last byte.
    std::vector<std::uint16_t> units(utf16le.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<std::uint16_t>(utf16le[2 * i] | (utf16le[2 * i + 1] << 8));
    return Utf16ToUtf8(units);
}

std::optional<NtfsFileName> FindFileName(Bytes record, std::uint8_t nameSpace, bool decodeName)
{
    return SearchFileName(record, nameSpace, decodeName, false);
}

std::optional<NtfsFileName> DecodeNtfsName(Bytes record, std::uint8_t nameSpace, bool decodeName)
{
    return SearchFileName(record, nameSpace, decodeName, true);
}

std::optional<NtfsFileName> FindAnyFileName(Bytes record, bool decodeName, bool cleanName)
{
    // Walks once here; callers holding a walk already should use the other overload.
    return FindAnyFileName(record, WalkAttributes(record), decodeName, cleanName);
}

std::optional<NtfsFileName> FindAnyFileName(Bytes record, const AttributeWalk& walk, bool decodeName, bool cleanName)
{
    // One walk serves every namespace, and only the name chosen is decoded.
    for (std::uint8_t nameSpace : kNamespaceOrder) {
        Bytes value = FileNameValue(record, walk.attributes, nameSpace);
        if (!value.empty())
            return DecodeFileNameValue(value, decodeName, cleanName);
    }
    return std::nullopt;
}

std::optional<NtfsAttribute> FindDataAttribute(Bytes record)
{
    return FindDataAttribute(WalkAttributes(record));
}

std::optional<NtfsAttribute> FindDataAttribute(const AttributeWalk& walk)
{
    // A resident header never has its lowest VCN read, so it stays 0. Only a non-resident piece
    // needs that test, which keeps out continuation pieces from later VCNs.
    for (const NtfsAttribute& attribute : walk.attributes) {
        if (attribute.type == kAttrData && attribute.nameLength == 0
            && (!attribute.nonResident || attribute.lowestVcn == 0))
            return attribute;
    }
    return std::nullopt;
}

std::optional<NtfsStandardTimes> FindStandardTimes(Bytes record)
{
    for (const NtfsAttribute& attribute : WalkAttributes(record).attributes) {
        if (attribute.type != kAttrStandardInformation || attribute.nonResident)
            continue;
        // Created at 0, modified at 8, record changed at 16, accessed at 24;
        // ReadU64 refuses a value too short for a field.
        Bytes value = ResidentValue(record, attribute);
        auto created = ReadU64(value, 0);
        auto modified = ReadU64(value, 8);
        auto accessed = ReadU64(value, 24);
        // Only the first resident standard information counts: if its value is too short, no later
        // one is tried.
        if (!created || !modified || !accessed)
            return std::nullopt;
        return NtfsStandardTimes { *created, *modified, *accessed };
    }
    return std::nullopt;
}

std::optional<std::uint64_t> NtfsFileSize(Bytes record)
{
    return NtfsFileSize(WalkAttributes(record));
}

std::optional<std::uint64_t> NtfsFileSize(const AttributeWalk& walk)
{
    auto data = FindDataAttribute(walk);
    if (!data)
        return std::nullopt;
    // Without a real size for a resident attribute, its value length is the file's size.
    return data->nonResident ? data->realSize : data->valueLength;
}

}
