#pragma once

// Where a GPT disk keeps its partition entries, and one sequential pass over
// them. The header at sector 1 says where the entry array lies and how long
// it is; every figure it gives is bounded by the disk and by the layout the
// scheme requires (the array lies before the first usable sector), so a
// damaged or hostile header costs no more memory or reads than the disk can
// back. Without a usable header the array is taken where nearly every disk
// keeps it: 128 entries of 128 bytes from sector 2.

#include "io/byte_reader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace stelvoran {

class DeviceHandle;

// Entries above this are not read: the scheme's default array holds 128,
// and no partitioning tool writes more than a few thousand. A million-entry
// array (128 MiB) is still read whole.
inline constexpr std::uint64_t kMaxGptEntries = std::uint64_t { 1 } << 20;
// Entry sizes are 128 × 2^n; above this no tool writes them, and the
// pass's buffer holds whole entries.
inline constexpr std::uint32_t kMaxGptEntrySize = 4096;
// Used entries examined at most (each costs a read of its first sector):
// far above the partitions a disk's list can hold.
inline constexpr std::uint64_t kMaxGptUsedEntries = 1024;

struct GptEntryArray {
    std::uint64_t firstSector { 2 };
    std::uint64_t count { 128 };
    std::uint32_t entrySize { 128 };
    bool fromHeader { false }; // false: the default place, no usable header
    std::uint32_t sectorBytes { 512 }; // the disk's sector: firstSector counts in it
};

// One entry of the array: its type GUID as stored, and its first and last
// sectors (inclusive), in the disk's own sectors.
struct GptEntry {
    std::array<std::uint8_t, 16> type {};
    std::uint64_t firstLba { 0 };
    std::uint64_t lastLba { 0 };

    // An all-zero type marks an unused entry.
    bool IsUnused() const;
};

// The fields of one entry; those that do not fit the bytes read 0.
GptEntry DecodeGptEntry(Bytes entry);

// The array a GPT header (the first 512 bytes of sector 1) describes on a
// disk of `diskSectors` sectors of `sectorBytes` bytes (512, 1,024, 2,048 or
// 4,096; diskSectors 0 when unknown: then only the named limits bound it). Nothing when the bytes are no usable header: no "EFI PART", an entry
// size that is not a multiple of 128 or above kMaxGptEntrySize, an array
// that starts before sector 2, at or past the first usable sector, or past
// the disk. The count is cut so that the array ends before the first usable
// sector, inside the disk and within kMaxGptEntries.
std::optional<GptEntryArray> DecodeGptHeader(Bytes header, std::uint64_t diskSectors,
    std::uint32_t sectorBytes = 512);

// The header's array, else the default one, on a disk of `diskSectors`
// 512-byte units whose own sectors are `sectorBytes` long.
GptEntryArray LocateGptEntries(DeviceHandle& device, std::uint64_t diskSectors, std::uint32_t sectorBytes = 512);

// Reads the array front to back in large chunks and hands each entry (its
// entrySize bytes) to `visit`, which returns false to end the pass. An
// unreadable chunk ends the pass.
void ForEachGptEntry(DeviceHandle& device, const GptEntryArray& array, const std::function<bool(Bytes entry)>& visit);

}
