#pragma once

// exFAT directory entry sets: a File entry (0x85), its Stream Extension
// (0xC0) and its File Name entries (0xC1). The same types with the in-use bit
// (0x80) cleared are the entries of a deleted file. Each set carries a
// checksum over all its entries.

#include "io/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stelvoran {

inline constexpr std::size_t kExfatEntrySize = 32;
inline constexpr std::uint8_t kExfatInUse = 0x80;
inline constexpr std::uint8_t kExfatFileType = 0x85;
inline constexpr std::uint8_t kExfatStreamType = 0xC0;
inline constexpr std::uint8_t kExfatNameType = 0xC1;
inline constexpr std::uint8_t kExfatEndOfDirectory = 0x00;
inline constexpr std::uint16_t kExfatDirectoryAttribute = 0x10;
// Stream Extension flags: the data is one contiguous run, its FAT entries
// are not kept.
inline constexpr std::uint8_t kExfatNoFatChain = 0x02;
// A set holds a stream and 1 to 17 name entries (255 characters, 15 each).
inline constexpr std::uint8_t kExfatMinSecondaries = 2;
inline constexpr std::uint8_t kExfatMaxSecondaries = 18;
inline constexpr std::size_t kExfatMaxNameLength = 255;
// A directory is at most 256 MiB.
inline constexpr std::uint64_t kExfatMaxDirectoryBytes = 256ull * 1024 * 1024;

// A timestamp as stored: the DOS date and time (2-second steps), the 10 ms
// steps 0..199 added to it, and the UTC offset byte (bit 7: valid; bits 0..6:
// signed quarter hours).
struct ExfatTimestamp {
    std::uint16_t date { 0 };
    std::uint16_t time { 0 };
    std::uint8_t tenMs { 0 };
    std::uint8_t utcOffset { 0 };

    bool HasUtcOffset() const { return (utcOffset & 0x80) != 0; }
    // Minutes east of UTC, from the signed 7-bit count of quarter hours.
    int UtcOffsetMinutes() const;
};

struct ExfatEntrySet {
    std::string name;          // UTF-8
    std::size_t offset { 0 };  // of the File entry, in the bytes decoded
    std::size_t entryCount { 0 }; // the File entry and its secondaries
    bool deleted { false };
    bool checksumOk { false };
    std::uint16_t attributes { 0 };
    std::uint8_t streamFlags { 0 };
    std::uint32_t firstCluster { 0 };
    std::uint64_t validDataLength { 0 };
    std::uint64_t dataLength { 0 };
    ExfatTimestamp created;
    ExfatTimestamp modified;

    bool IsDirectory() const { return (attributes & kExfatDirectoryAttribute) != 0; }
    bool NoFatChain() const { return (streamFlags & kExfatNoFatChain) != 0; }
};

// The checksum of an entry set (`set` holds its entries), with the set's own
// checksum field (bytes 2 and 3) left out. The in-use bit of each type byte
// is counted as set, so a deleted set checks against the checksum it was
// written with.
std::uint16_t ExfatSetChecksum(Bytes set);

// Decodes the set whose File entry starts at `offset` of `bytes`; empty when
// no File entry (in use or deleted) is there or its secondaries do not
// follow: a stream extension first, then name entries of the same state.
std::optional<ExfatEntrySet> DecodeExfatEntrySet(Bytes bytes, std::size_t offset);

// Every set in a directory's bytes, in order, up to the end-of-directory
// entry. Deleted sets are included when `withDeleted`; entries that start no
// usable set are passed over one at a time.
std::vector<ExfatEntrySet> DecodeExfatDirectory(Bytes bytes, bool withDeleted);

}
