#pragma once

// The attributes of an NTFS file record: the walk over their headers, the
// file-name attribute (parent, creation time, name), and the unnamed data
// attribute with the file's size and where its bytes lie.
//
// Every walk stays inside the record it is given: no attribute is followed
// past the record's end, whatever its length fields say.

#include "formats/ntfs/ntfs_runs.h"
#include "io/byte_reader.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stelvoran {

inline constexpr std::uint32_t kAttrStandardInformation = 0x10;
inline constexpr std::uint32_t kAttrAttributeList = 0x20;
inline constexpr std::uint32_t kAttrFileName = 0x30;
inline constexpr std::uint32_t kAttrData = 0x80;
inline constexpr std::uint32_t kAttrIndexAllocation = 0xA0;
inline constexpr std::uint32_t kAttrEnd = 0xFFFFFFFF;

// File-name namespaces, in the order the scans try them.
inline constexpr std::uint8_t kNamespacePosix = 0;
inline constexpr std::uint8_t kNamespaceWin32 = 1;
inline constexpr std::uint8_t kNamespaceDos = 2;
inline constexpr std::uint8_t kNamespaceWin32AndDos = 3;
inline constexpr std::uint8_t kNamespaceOrder[] = { kNamespaceWin32, kNamespaceWin32AndDos, kNamespaceDos,
    kNamespacePosix };

// Data attribute flags.
inline constexpr std::uint16_t kAttrFlagCompressed = 0x0001;
inline constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;
inline constexpr std::uint16_t kAttrFlagSparse = 0x8000;

// One attribute header as read from a record. Offsets are within the record.
struct NtfsAttribute {
    std::size_t offset { 0 };      // where the attribute starts in the record
    std::uint32_t type { 0 };
    std::uint32_t length { 0 };    // bytes, checked to lie inside the record
    bool nonResident { false };
    std::uint8_t nameLength { 0 }; // UTF-16 units of the attribute's name
    std::uint16_t flags { 0 };
    // Resident attributes: the value, checked to lie inside the attribute.
    std::uint32_t valueLength { 0 };
    std::uint16_t valueOffset { 0 };
    // Non-resident attributes.
    std::uint64_t lowestVcn { 0 };
    std::uint16_t runOffset { 0 }; // mapping pairs, relative to the attribute
    std::uint64_t allocatedSize { 0 };
    std::uint64_t realSize { 0 };
    std::uint64_t initializedSize { 0 };

    bool IsCompressed() const { return (flags & kAttrFlagCompressed) != 0; }
    bool IsEncrypted() const { return (flags & kAttrFlagEncrypted) != 0; }
};

struct AttributeWalk {
    std::vector<NtfsAttribute> attributes;
    std::string error; // why the walk ended before the end marker, at which offset
};

// Walks the attributes from the record header's first-attribute offset to the
// end marker. The walk ends at a header or value that does not lie inside the
// record, at a length below the smallest header, or when `cancel` is set.
AttributeWalk WalkAttributes(Bytes record, const std::atomic<bool>* cancel = nullptr);

// The value bytes of a resident attribute (empty for a non-resident one).
Bytes ResidentValue(Bytes record, const NtfsAttribute& attribute);
// The mapping-pair bytes of a non-resident attribute, up to the attribute's end.
Bytes MappingPairs(Bytes record, const NtfsAttribute& attribute);

// What a file-name attribute tells.
struct NtfsFileName {
    std::uint32_t parent { 0 };     // low 32 bits of the parent reference
    std::uint64_t creationTime { 0 }; // FILETIME
    std::uint8_t nameSpace { 0 };
    std::string name;               // UTF-8; empty unless asked to decode it
};

// The first resident file-name attribute of `nameSpace` in a record whose
// fix-ups are applied. With `decodeName` the name is converted exactly
// (UTF-16 to UTF-8, unpaired surrogates as U+FFFD).
std::optional<NtfsFileName> FindFileName(Bytes record, std::uint8_t nameSpace, bool decodeName);

// The same search for the lists: the name is decoded when `decodeName` is
// set, with control characters as spaces, the characters " \ / ? * < > | :
// removed and spaces trimmed.
std::optional<NtfsFileName> DecodeNtfsName(Bytes record, std::uint8_t nameSpace, bool decodeName);

// Decodes one file-name attribute value: parent, creation time, namespace
// and, with `decodeName`, the name (cleaned as DecodeNtfsName does when
// `clean` is set). Nothing when the value is too short for its name.
std::optional<NtfsFileName> DecodeFileNameValue(Bytes value, bool decodeName, bool clean);

// Tries the namespaces in kNamespaceOrder; the first one found wins.
std::optional<NtfsFileName> FindAnyFileName(Bytes record, bool decodeName, bool cleanName);
// The same over a walk of `record` already made.
std::optional<NtfsFileName> FindAnyFileName(Bytes record, const AttributeWalk& walk, bool decodeName, bool cleanName);

// UTF-16LE bytes to UTF-8; an odd last byte is dropped.
std::string NtfsNameToUtf8(Bytes utf16le);

// The unnamed data attribute that starts the file's data (lowest VCN 0).
std::optional<NtfsAttribute> FindDataAttribute(Bytes record);
std::optional<NtfsAttribute> FindDataAttribute(const AttributeWalk& walk);

// The times of the standard-information attribute (FILETIMEs).
struct NtfsStandardTimes {
    std::uint64_t created { 0 };
    std::uint64_t modified { 0 };
    std::uint64_t accessed { 0 };
};

// The times of the first resident standard-information attribute of a
// record whose fix-ups are applied; nothing when there is none or its value
// is too short to hold them.
std::optional<NtfsStandardTimes> FindStandardTimes(Bytes record);

// The file's size from its unnamed data attribute: the real size of a
// non-resident one, the value length of a resident one. Nothing when the
// record has no unnamed data attribute. The record's fix-ups must be applied.
std::optional<std::uint64_t> NtfsFileSize(Bytes record);
std::optional<std::uint64_t> NtfsFileSize(const AttributeWalk& walk);

}
