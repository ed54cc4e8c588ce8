#pragma once

// The partition table of a master boot record and the chain of extended boot
// records behind an extended partition: four 16-byte entries at 446 each,
// the EBRs linked by entries of the extended types whose starts count from
// the extended partition's first sector.

#include "io/byte_reader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace stelvoran {

inline constexpr std::size_t kMbrFirstEntry = 446;
inline constexpr std::size_t kMbrEntrySize = 16;
inline constexpr int kMbrEntryCount = 4;
// An EBR chain longer than this is treated as broken (the partition list
// holds at most 26 partitions, so no sound chain comes near it).
inline constexpr int kMaxEbrChain = 256;

struct MbrEntry {
    std::uint8_t type { 0 };
    std::uint32_t start { 0 }; // first sector, relative to the table's base
    std::uint32_t size { 0 };  // in sectors
};

struct MbrTable {
    std::uint16_t signature { 0 }; // the bytes at 510 and 511, little-endian
    std::array<MbrEntry, kMbrEntryCount> entries {};

    bool SignatureLow() const { return (signature & 0xFF) == 0x55; }
    bool SignatureHigh() const { return (signature >> 8) == 0xAA; }
};

// True for the extended partition types, 0x05 (CHS) and 0x0F (LBA).
bool IsExtendedType(std::uint8_t type);

// The signature and the four entries of a table sector; fields that do not
// fit the given bytes read 0.
MbrTable DecodeMbr(Bytes sector);

// Fills `buffer` (512 bytes, zeroed beforehand) with the given sector; a
// failed read may leave it zero, which ends a chain.
using ReadSectorFn = std::function<void(std::uint64_t sector, std::span<std::uint8_t> buffer)>;

// One logical partition of an EBR chain.
struct LogicalPartition {
    std::uint64_t ebrSector { 0 };
    MbrEntry entry;
    std::uint64_t start { 0 }; // ebrSector + entry.start: the partition's first sector on the disk
};

// Walks the EBR chain of the extended partition at `chainBase` on a disk of
// `diskSectors` sectors and returns its logical partitions in chain order.
// The link and the partition usually sit in an EBR's first two slots, but
// some tools use the third or fourth, so all four are read; the last link
// in an EBR wins. A partition that starts past the disk is left out. The
// walk ends at an EBR without a link, one past the disk, one it has read
// already (a loop), or after kMaxEbrChain EBRs.
std::vector<LogicalPartition> DecodeEbrChain(const ReadSectorFn& read, std::uint64_t chainBase,
    std::uint64_t diskSectors);

}
