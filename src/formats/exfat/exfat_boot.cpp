#include "formats/exfat/exfat_boot.h"

namespace stelvoran {

namespace {

// Bytes 11 to 63 stand where FAT boot sectors keep their BIOS parameters;
// exFAT requires them zero so that FAT drivers do not mount the volume.
constexpr std::size_t kMustBeZeroStart = 11;
constexpr std::size_t kMustBeZeroEnd = 64;
// The FAT starts after the main and backup boot regions.
constexpr std::uint32_t kMinFatOffset = 24;

}

bool HasExfatName(Bytes sector)
{
    return ByteReader(sector).Matches(3, "EXFAT   ");
}

std::optional<ExfatBootFields> DecodeExfatBootSector(Bytes sector)
{
    if (sector.size() < 512 || !HasExfatName(sector) || sector[510] != 0x55 || sector[511] != 0xAA)
        return std::nullopt;
    for (std::size_t i = kMustBeZeroStart; i < kMustBeZeroEnd; ++i) {
        if (sector[i] != 0)
            return std::nullopt;
    }
    ByteReader reader(sector);
    ExfatBootFields fields;
    fields.volumeLength = reader.U64(72);
    fields.fatOffset = reader.U32(80);
    fields.fatLength = reader.U32(84);
    fields.clusterHeapOffset = reader.U32(88);
    fields.clusterCount = reader.U32(92);
    fields.rootCluster = reader.U32(96);
    fields.serial = reader.U32(100);
    fields.bytesPerSectorShift = reader.U8(108);
    fields.sectorsPerClusterShift = reader.U8(109);
    fields.numberOfFats = reader.U8(110);

    // The shifts size every later computation: keep them in the ranges the
    // format allows, so no shift overflows and no cluster exceeds 32 MiB.
    if (fields.bytesPerSectorShift < kExfatMinSectorShift || fields.bytesPerSectorShift > kExfatMaxSectorShift)
        return std::nullopt;
    if (fields.sectorsPerClusterShift > kExfatMaxClusterShift - fields.bytesPerSectorShift)
        return std::nullopt;
    if (fields.numberOfFats != 1 && fields.numberOfFats != 2)
        return std::nullopt;
    if (fields.clusterCount == 0 || fields.clusterCount > kExfatMaxClusterCount)
        return std::nullopt;
    // The FAT holds an entry (4 bytes) for every cluster and the two
    // reserved ones; a shorter FAT would send chain walks past its end.
    const std::uint64_t fatBytes = static_cast<std::uint64_t>(fields.fatLength) << fields.bytesPerSectorShift;
    if (fields.fatOffset < kMinFatOffset || fatBytes < (static_cast<std::uint64_t>(fields.clusterCount) + 2) * 4)
        return std::nullopt;
    const std::uint64_t fatsEnd
        = fields.fatOffset + static_cast<std::uint64_t>(fields.fatLength) * fields.numberOfFats;
    if (fields.clusterHeapOffset < fatsEnd)
        return std::nullopt;
    // The heap must fit the volume (when the volume says how long it is).
    const std::uint64_t heapEnd = fields.clusterHeapOffset
        + (static_cast<std::uint64_t>(fields.clusterCount) << fields.sectorsPerClusterShift);
    if (fields.volumeLength != 0 && heapEnd > fields.volumeLength)
        return std::nullopt;
    if (fields.rootCluster < 2 || fields.rootCluster - 2 >= fields.clusterCount)
        return std::nullopt;
    return fields;
}

std::uint32_t ExfatBootChecksum(Bytes region, std::uint8_t bytesPerSectorShift)
{
    const std::size_t sectorBytes = std::size_t { 1 } << bytesPerSectorShift;
    const std::size_t length = sectorBytes * kExfatChecksumSector;
    std::uint32_t checksum = 0;
    for (std::size_t i = 0; i < length && i < region.size(); ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        checksum = ((checksum & 1) != 0 ? 0x80000000u : 0u) + (checksum >> 1) + region[i];
    }
    return checksum;
}

bool ExfatBootRegionValid(Bytes region, std::uint8_t bytesPerSectorShift)
{
    if (bytesPerSectorShift < kExfatMinSectorShift || bytesPerSectorShift > kExfatMaxSectorShift)
        return false;
    const std::size_t sectorBytes = std::size_t { 1 } << bytesPerSectorShift;
    if (region.size() < sectorBytes * kExfatBootRegionSectors)
        return false;
    const std::uint32_t checksum = ExfatBootChecksum(region, bytesPerSectorShift);
    const std::size_t start = sectorBytes * kExfatChecksumSector;
    for (std::size_t offset = start; offset < start + sectorBytes; offset += 4) {
        if (ReadU32(region, offset).value_or(~checksum) != checksum)
            return false;
    }
    return true;
}

}
