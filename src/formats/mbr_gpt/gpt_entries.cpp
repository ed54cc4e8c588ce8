/*
 * Finds the GPT partition-entry array and reads it entry by entry. DecodeGptHeader checks a
 * sector-1 header and cuts its entry count to what fits between the array start, the first usable
 * sector and the disk end. LocateGptEntries reads that header from a device and falls back to the
 * default array when it is refused. ForEachGptEntry then reads the chosen array in chunks of whole
 * kSectorSize units and hands each entry to the visitor.
 */
#include "formats/mbr_gpt/gpt_entries.h"

#include "formats/mbr_gpt/disk_sector_size.h"
#include "io/sector_reader.h"

#include <algorithm>
#include <array>
#include <vector>

namespace stelvoran {

namespace {

constexpr std::uint64_t kHeaderSector = 1;
// The array is read this many bytes at a time (a multiple of every allowed
// entry size).
constexpr std::size_t kChunkBytes = 256 * 1024;

}

bool GptEntry::IsUnused() const
{
    return std::all_of(type.begin(), type.end(), [](std::uint8_t b) { return b == 0; });
}

GptEntry DecodeGptEntry(Bytes entry)
{
    ByteReader reader(entry);
    GptEntry decoded;
    for (std::size_t b = 0; b < decoded.type.size(); ++b)
        decoded.type[b] = reader.U8(b);
    decoded.firstLba = reader.U64(32);
    decoded.lastLba = reader.U64(40);
    return decoded;
}

std::optional<GptEntryArray> DecodeGptHeader(Bytes header, std::uint64_t diskSectors, std::uint32_t sectorBytes)
{
    // A size that UnitsPerDiskSector does not know maps to 1 unit, so the product misses it and
    // the header is refused.
    if (UnitsPerDiskSector(sectorBytes) * kSectorSize != sectorBytes)
        return std::nullopt;
    ByteReader reader(header);
    if (!reader.Matches(0, "EFI PART"))
        return std::nullopt;
    const std::uint64_t firstUsable = reader.U64(40);
    const std::uint64_t arraySector = reader.U64(72);
    const std::uint32_t count = reader.U32(80);
    const std::uint32_t entrySize = reader.U32(84);
    // Failed() catches a header too short to hold these fields, so no zero read past its end is
    // taken as a value.
    if (reader.Failed() || entrySize < 128 || entrySize % 128 != 0 || entrySize > kMaxGptEntrySize)
        return std::nullopt;
    // The primary array follows the header and ends before the first usable
    // sector; both lie inside the disk.
    if (arraySector <= kHeaderSector || firstUsable <= arraySector)
        return std::nullopt;
    // The array ends at the first usable sector, or at the disk's end when the disk size is known
    // and smaller; diskSectors 0 leaves only firstUsable as the bound.
    std::uint64_t end = firstUsable;
    if (diskSectors != 0) {
        if (arraySector >= diskSectors)
            return std::nullopt;
        end = std::min(end, diskSectors);
    }
    GptEntryArray array;
    array.firstSector = arraySector;
    array.entrySize = entrySize;
    array.fromHeader = true;
    array.sectorBytes = sectorBytes;
    // Above 8 Mi sectors the array could hold more than kMaxGptEntries of
    // the largest size, so the product is taken only below that.
    const std::uint64_t sectors = end - arraySector;
    // With 512-byte sectors, array sector 2 and first usable sector 34, this gives 32 sectors; 32
    // × 512 / 128 is 128 entries, so a header claiming 1,000 is cut to 128.
    const std::uint64_t fitting = sectors > kMaxGptEntries * kMaxGptEntrySize / sectorBytes
        ? kMaxGptEntries
        : sectors * sectorBytes / entrySize;
    array.count = std::min<std::uint64_t>({ count, fitting, kMaxGptEntries });
    return array;
}

GptEntryArray LocateGptEntries(DeviceHandle& device, std::uint64_t diskSectors, std::uint32_t sectorBytes)
{
    const std::uint32_t units = UnitsPerDiskSector(sectorBytes);
    GptEntryArray fallback;
    // An unknown sectorBytes becomes 1 unit here, so the fallback always carries a size the pass
    // can handle.
    fallback.sectorBytes = units * kSectorSize;
    std::array<std::uint8_t, kSectorSize> header {};
    if (device.IsValid() && device.ReadAt(kHeaderSector * units, header)) {
        // The header's LBAs count disk sectors, so the disk size in 512-byte units is divided down
        // to match.
        if (auto array = DecodeGptHeader(header, diskSectors / units, fallback.sectorBytes))
            return *array;
    }
    return fallback;
}

void ForEachGptEntry(DeviceHandle& device, const GptEntryArray& array, const std::function<bool(Bytes entry)>& visit)
{
    // The array may come from a caller rather than DecodeGptHeader, so its entry size is checked
    // again.
    if (!device.IsValid() || array.entrySize == 0 || array.entrySize % 128 != 0 || array.entrySize > kMaxGptEntrySize)
        return;
    const std::uint32_t units = UnitsPerDiskSector(array.sectorBytes);
    // Below 2^64 / 8: the array lies inside a disk, or its header was refused.
    if (array.firstSector > (UINT64_MAX >> 4))
        return;
    const std::uint64_t count = std::min(array.count, kMaxGptEntries);
    // The array's bytes, at most kMaxGptEntries × kMaxGptEntrySize: no overflow.
    const std::uint64_t totalBytes = count * array.entrySize;
    // Rounded up to whole kSectorSize units, so each read and each value of done stays
    // sector-aligned.
    const std::uint64_t total = (totalBytes + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::vector<std::uint8_t> chunk;
    std::uint64_t done = 0;
    std::uint64_t visited = 0;
    while (done < total && visited < count) {
        const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, total - done));
        chunk.resize(bytes);
        // The offset counts in 512-byte units: the array start in disk sectors times units, plus
        // the units already read.
        if (!device.ReadAt(array.firstSector * units + done / kSectorSize, chunk))
            return;
        // kChunkBytes is a multiple of every allowed entry size, so no entry spans two chunks; the
        // bound stops at the padding that the round-up added.
        for (std::size_t offset = 0; offset + array.entrySize <= bytes && visited < count; offset += array.entrySize) {
            ++visited;
            if (!visit(Bytes(chunk).subspan(offset, array.entrySize)))
                return;
        }
        done += bytes;
    }
}

}
