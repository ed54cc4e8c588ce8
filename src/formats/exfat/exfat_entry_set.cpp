/*
 * Decodes exFAT directory entry sets from raw directory bytes. DecodeExfatEntrySet checks that a
 * File entry (in use or deleted) is followed by a Stream Extension and then by Name entries, all
 * in the same state. It then recomputes the set checksum and reads the attributes, timestamps,
 * cluster, lengths and the UTF-16 name. DecodeExfatDirectory walks the bytes by calling it at each
 * entry boundary.
 */
#include "formats/exfat/exfat_entry_set.h"

#include "formats/text/utf16.h"

namespace stelvoran {

namespace {

// Characters carried by one File Name entry.
constexpr std::size_t kNameCharsPerEntry = 15;

// The 32-bit stamp keeps the DOS time in its low half and the date in its high half; the 10 ms
// byte and the offset byte sit at their own offsets.
ExfatTimestamp ReadTimestamp(ByteReader& reader, std::size_t stampAt, std::size_t tenMsAt, std::size_t offsetAt)
{
    ExfatTimestamp stamp;
    const std::uint32_t packed = reader.U32(stampAt);
    stamp.time = static_cast<std::uint16_t>(packed & 0xFFFF);
    stamp.date = static_cast<std::uint16_t>(packed >> 16);
    stamp.tenMs = reader.U8(tenMsAt);
    stamp.utcOffset = reader.U8(offsetAt);
    return stamp;
}

}

int ExfatTimestamp::UtcOffsetMinutes() const
{
    // Bits 0..6 are read as a signed 7-bit number: for 0x7C, 124 becomes 124 − 128 = −4, which
    // gives −60 minutes.
    int quarters = utcOffset & 0x7F;
    if (quarters >= 0x40)
        quarters -= 0x80;
    return quarters * 15;
}

std::uint16_t ExfatSetChecksum(Bytes set)
{
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // Only i 2 and 3 are skipped, so only the File entry's checksum field is left out.
        if (i == 2 || i == 3)
            continue;
        std::uint8_t value = set[i];
        // The type byte of each entry is counted with the in-use bit set. The sum rotates right by
        // one and then adds: a checksum of 1 plus a byte 0 gives 0x8000.
        if (i % kExfatEntrySize == 0)
            value |= kExfatInUse;
        checksum = static_cast<std::uint16_t>(((checksum & 1) != 0 ? 0x8000 : 0) + (checksum >> 1) + value);
    }
    return checksum;
}

std::optional<ExfatEntrySet> DecodeExfatEntrySet(Bytes bytes, std::size_t offset)
{
    if (!RangeFits(bytes.size(), offset, kExfatEntrySize))
        return std::nullopt;
    const std::uint8_t type = bytes[offset];
    // Accepts only 0x85 (in use) and 0x05 (deleted).
    if ((type | kExfatInUse) != kExfatFileType)
        return std::nullopt;
    const bool deleted = (type & kExfatInUse) == 0;
    const std::uint8_t secondaries = bytes[offset + 1];
    if (secondaries < kExfatMinSecondaries || secondaries > kExfatMaxSecondaries)
        return std::nullopt;
    // For example, 2 secondaries give 3 × 32 = 96 bytes, and the set must fit before the subspan.
    const std::size_t setBytes = (static_cast<std::size_t>(secondaries) + 1) * kExfatEntrySize;
    if (!RangeFits(bytes.size(), offset, setBytes))
        return std::nullopt;
    Bytes set = bytes.subspan(offset, setBytes);

    // Every secondary must be of this set's state: a deleted set whose
    // entries were partly reused by a new one is not this set any more.
    const std::uint8_t stateBit = deleted ? 0 : kExfatInUse;
    auto typeIs = [&](std::size_t entry, std::uint8_t wanted) {
        // In a deleted set the stream entry must read 0x40 and the names 0x41; in a set in use,
        // 0xC0 and 0xC1.
        return set[entry * kExfatEntrySize] == ((wanted & ~kExfatInUse) | stateBit);
    };
    if (!typeIs(1, kExfatStreamType))
        return std::nullopt;
    for (std::size_t entry = 2; entry <= secondaries; ++entry) {
        if (!typeIs(entry, kExfatNameType))
            return std::nullopt;
    }

    ByteReader file(set.subspan(0, kExfatEntrySize));
    ByteReader stream(set.subspan(kExfatEntrySize, kExfatEntrySize));
    ExfatEntrySet result;
    result.offset = offset;
    result.entryCount = static_cast<std::size_t>(secondaries) + 1;
    result.deleted = deleted;
    // A checksum mismatch does not reject the set; callers decide what to do with checksumOk.
    result.checksumOk = ExfatSetChecksum(set) == file.U16(2);
    result.attributes = file.U16(4);
    result.created = ReadTimestamp(file, 8, 20, 22);
    result.modified = ReadTimestamp(file, 12, 21, 23);
    result.streamFlags = stream.U8(1);
    result.validDataLength = stream.U64(8);
    result.firstCluster = stream.U32(20);
    result.dataLength = stream.U64(24);

    // The name: NameLength characters from the name entries, no more than
    // they hold.
    const std::size_t nameEntries = secondaries - 1u;
    // NameLength is capped at what the name entries hold: 2 secondaries leave 1 name entry, which
    // holds at most 15 characters.
    std::size_t length = stream.U8(3);
    if (length > nameEntries * kNameCharsPerEntry)
        length = nameEntries * kNameCharsPerEntry;
    std::vector<std::uint16_t> units;
    units.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t entry = 2 + i / kNameCharsPerEntry;
        // Characters start at byte 2 of each name entry: i = 16 gives entry 3 and byte 96 + 2 + 2
        // = 100.
        const std::size_t at = entry * kExfatEntrySize + 2 + (i % kNameCharsPerEntry) * 2;
        units.push_back(ReadU16(set, at).value_or(0));
    }
    result.name = Utf16ToUtf8(units);
    return result;
}

std::vector<ExfatEntrySet> DecodeExfatDirectory(Bytes bytes, bool withDeleted)
{
    std::vector<ExfatEntrySet> sets;
    std::size_t offset = 0;
    while (RangeFits(bytes.size(), offset, kExfatEntrySize)) {
        const std::uint8_t type = bytes[offset];
        if (type == kExfatEndOfDirectory)
            break;
        auto set = DecodeExfatEntrySet(bytes, offset);
        // A failed or skipped set advances one entry so that a set beginning at the next entry is
        // still found; a decoded set is skipped whole.
        if (!set || (set->deleted && !withDeleted)) {
            offset += kExfatEntrySize;
            continue;
        }
        offset += set->entryCount * kExfatEntrySize;
        sets.push_back(std::move(*set));
    }
    return sets;
}

}
