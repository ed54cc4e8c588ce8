#include "recovery/fat/fat_entries.h"

#include "formats/text/codepage_1252.h"
#include "formats/text/utf16.h"
#include "results/scan_context.h"
#include "io/sector_reader.h"

#include <array>
#include <vector>

namespace stelvoran {

namespace {

// Offsets of the 13 UTF-16 units of a long-name entry, in name order.
constexpr std::array<std::size_t, 13> kLongNameUnitOffsets = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };

// Every long name fits in 20 entries; one more step is allowed for the
// entry that crosses the limit. This also bounds the sector reads of a walk.
constexpr std::size_t kMaxLongNameEntries = kMaxLongNameUnits / 13 + 2;

// The extension of a name as the platform finds it: the part from the last
// dot, unless a space or backslash follows that dot.
std::string_view FindExtension(std::string_view name)
{
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '.')
            dot = i;
        else if (name[i] == ' ' || name[i] == '\\')
            dot = std::string_view::npos;
    }
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

}

ShortName DecodeShortName(Bytes entry)
{
    ShortName result;
    if (entry.size() < kDirEntrySize)
        return result;
    std::uint8_t bytes[12];
    std::size_t count = 0;
    // A NUL byte ends the base name or the extension: the name was never
    // written there, and a NUL must not reach a path.
    for (std::size_t i = 0; i < 8 && entry[i] != 0x00; ++i) {
        if (entry[i] != ' ')
            bytes[count++] = entry[i];
    }
    for (std::size_t i = 8; i < 11 && entry[i] != 0x00; ++i) {
        if (entry[i] == ' ')
            continue;
        if (i == 8)
            bytes[count++] = '.';
        bytes[count++] = entry[i];
    }
    if (count > 0 && bytes[0] == kDeletedMarker) {
        result.deleted = true;
        bytes[0] = '_';
    } else if (count > 0 && entry[0] == kKanjiEscape) {
        // 0x05 in the first position stores a real first byte 0xE5.
        bytes[0] = kDeletedMarker;
    }
    result.text = Cp1252ToUtf8(bytes, count);
    return result;
}

std::string CollectLongName(Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector,
    const SectorFetch& readSector)
{
    // The physically preceding sector, never below sector 0.
    return CollectLongName(sectorBuffer, entryOffset, sector,
        [&](std::uint64_t number, std::span<std::uint8_t> buffer, std::uint64_t& preceding) {
            if (number == 0 || !readSector || !readSector(number - 1, buffer))
                return false;
            preceding = number - 1;
            return true;
        });
}

std::string CollectLongName(Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector,
    const PrecedingSectorFetch& precedingSector)
{
    std::vector<std::uint16_t> units;
    std::array<std::uint8_t, kSectorSize> previous {};
    Bytes current = sectorBuffer;
    std::size_t offset = entryOffset;
    for (std::size_t step = 0; step < kMaxLongNameEntries; ++step) {
        if (offset >= kDirEntrySize) {
            offset -= kDirEntrySize;
        } else {
            // The walk passes the start of what we hold: go on at the last
            // entry of the sector before it in the directory.
            std::uint64_t preceding = 0;
            if (!precedingSector || !precedingSector(sector, previous, preceding))
                break;
            sector = preceding;
            current = previous;
            offset = kSectorSize - kDirEntrySize;
        }
        if (!RangeFits(current.size(), offset, kDirEntrySize) || current[offset + 11] != kLongNameAttribute)
            break;
        bool terminated = false;
        for (std::size_t unitOffset : kLongNameUnitOffsets) {
            std::uint16_t unit = ReadU16(current, offset + unitOffset).value_or(0);
            if (unit == 0x0000) {
                terminated = true;
                break;
            }
            units.push_back(unit);
        }
        if (terminated || units.size() > kMaxLongNameUnits)
            break;
    }
    return Utf16ToUtf8(units);
}

std::string CollectLongName(const ScanContext& session, Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector)
{
    const std::string& device = session.target.devicePath;
    const SectorReader& reader = session.reader;
    return CollectLongName(sectorBuffer, entryOffset, sector,
        [&](std::uint64_t number, std::span<std::uint8_t> buffer) { return reader.ReadSectors(device, number, buffer); });
}

std::string DisplayName(std::string_view shortName, std::string_view longName)
{
    if (longName.empty())
        return std::string(shortName);
    std::string name(longName);
    if (TrimSpaces(FindExtension(longName)).empty())
        name += TrimSpaces(FindExtension(shortName));
    return name;
}

bool IsValidFileName(std::string_view name)
{
    std::size_t offset = 0;
    char32_t codePoint = 0;
    bool malformed = false;
    while (NextCodePoint(name, offset, codePoint, &malformed)) {
        // NUL is refused too: a name cut short by it is not the name on disk.
        if (codePoint < 32 || (codePoint >= 128 && codePoint <= 255))
            return false;
        switch (codePoint) {
        case '"':
        case '\\':
        case '/':
        case '?':
        case '*':
        case '<':
        case '>':
        case '|':
        case ':':
            return false;
        default:
            break;
        }
    }
    return !malformed;
}

std::uint32_t EntryFirstCluster(Bytes entry, bool fat32)
{
    std::uint32_t low = ReadU16(entry, 26).value_or(0);
    if (!fat32)
        return low;
    std::uint32_t high = ReadU16(entry, 20).value_or(0);
    return (high << 16) | low;
}

namespace {

// A long name that can stand for its entry: no control characters and none
// of the characters FAT names may not hold.
bool IsUsableLongName(std::string_view name)
{
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("\"\\/?*<>|:").find(c) != std::string_view::npos)
            return false;
    }
    return !name.empty();
}

std::string NameFromParts(const ShortName& shortName, const std::string& longName)
{
    if (IsValidFileName(shortName.text) || IsUsableLongName(longName))
        return DisplayName(shortName.text, longName);
    return {};
}

}

std::string EntryDisplayName(const ScanContext& session, Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector,
    const ShortName& shortName)
{
    return NameFromParts(shortName, CollectLongName(session, sectorBuffer, entryOffset, sector));
}

std::string EntryDisplayName(Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector, const ShortName& shortName,
    const PrecedingSectorFetch& precedingSector)
{
    return NameFromParts(shortName, CollectLongName(sectorBuffer, entryOffset, sector, precedingSector));
}

}
