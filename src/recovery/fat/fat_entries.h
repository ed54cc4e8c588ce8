#pragma once

// Decoding FAT directory entries: the 8.3 short name, the long name that the
// long-name entries before it carry, the name shown for an entry, and the
// check that keeps unusable names out of the results.
//
// All decoders are pure functions over bytes. Names come back as UTF-8; the
// 8-bit short-name bytes are read as Windows-1252 and the long-name units as
// UTF-16.

#include "io/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace stelvoran {

class ScanContext;

inline constexpr std::size_t kDirEntrySize = 32;
inline constexpr std::size_t kEntriesPerSector = 16;
inline constexpr std::uint8_t kLongNameAttribute = 0x0F;
inline constexpr std::uint8_t kDirectoryAttribute = 0x10;
inline constexpr std::uint8_t kDeletedMarker = 0xE5;
// A first byte of 0x05 stands for a real first character 0xE5.
inline constexpr std::uint8_t kKanjiEscape = 0x05;
// A long name holds at most 255 UTF-16 units; the walk stops after the entry
// that passes this many.
inline constexpr std::size_t kMaxLongNameUnits = 255;

struct ShortName {
    std::string text;     // "NAME.EXT" (no dot when the extension is blank), UTF-8
    bool deleted { false }; // the first byte was 0xE5; it shows as "_"
};

// The 8.3 name of a 32-byte directory entry. Spaces are left out wherever
// they stand; a dot goes before the extension when its first byte is not a
// space. A first byte 0xE5 marks a deleted entry and shows as "_"; a first
// byte 0x05 stands for a real 0xE5. A NUL byte ends the base name or the
// extension. An entry shorter than 32 bytes gives an empty name.
ShortName DecodeShortName(Bytes entry);

// Reads one 512-byte sector into `buffer`; true when the whole sector arrived.
using SectorFetch = std::function<bool(std::uint64_t sector, std::span<std::uint8_t> buffer)>;

// Fills `buffer` with the directory sector that comes before `sector` in
// the directory's own order (along its cluster chain, which need not be the
// physically preceding sector) and sets `preceding` to its number; false
// when there is none or it cannot be read.
using PrecedingSectorFetch
    = std::function<bool(std::uint64_t sector, std::span<std::uint8_t> buffer, std::uint64_t& preceding)>;

// The long name carried by the long-name entries that precede the entry at
// `entryOffset` of `sectorBuffer`, which holds the device from `sector` on
// (one sector or several in a row). The walk
// goes backwards 32 bytes at a time; when it passes the start of the buffer
// it reads the physically preceding sector through `readSector` and goes on at
// its last entry. It stops at the first entry that is not a long-name entry,
// at a 0x0000 unit, after the entry in which more than 255 units have been
// read, at sector 0 and when a read fails, so it always ends. Empty when there
// is no long name.
std::string CollectLongName(Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector,
    const SectorFetch& readSector);

// The same walk, going on at the sector that `precedingSector` names before
// the one in hand, so a name whose slots straddle two clusters of a folder
// that are not adjacent comes out whole.
std::string CollectLongName(Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector,
    const PrecedingSectorFetch& precedingSector);

// The same, reading preceding sectors from the session's target device.
std::string CollectLongName(const ScanContext& session, Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector);

// The name shown for an entry: the short name when there is no long name;
// otherwise the long name, with the short name's extension appended when the
// long name has none of its own.
std::string DisplayName(std::string_view shortName, std::string_view longName);

// False when the (UTF-8) name holds a code point 1 to 31 or 128 to 255, or
// any of  " \ / ? * < > | :  and when it is not valid UTF-8.
bool IsValidFileName(std::string_view name);

// The name shown for an entry, or empty when it names nothing usable. A short
// name that fails IsValidFileName (for example a byte of the OEM code page
// the volume was written with) still stands for a real entry when a usable
// long name precedes it; refusing it would hide the file or folder.
std::string EntryDisplayName(const ScanContext& session, Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector,
    const ShortName& shortName);

// The same, with the long name collected along the directory's own order.
std::string EntryDisplayName(Bytes sectorBuffer, std::size_t entryOffset, std::uint64_t sector, const ShortName& shortName,
    const PrecedingSectorFetch& precedingSector);

// The first cluster of an entry: the word at offset 26, with the word at
// offset 20 as the high half on FAT32.
std::uint32_t EntryFirstCluster(Bytes entry, bool fat32);

}
