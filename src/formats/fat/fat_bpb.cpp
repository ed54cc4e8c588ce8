#include "formats/fat/fat_bpb.h"

#include "io/checked_sum.h"

namespace stelvoran {

namespace {

bool IsPowerOfTwo(std::uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

FatBpbDecode Refuse(FatBpbDecode decode, std::size_t offset, std::string expected, std::uint64_t found)
{
    decode.layout.reset();
    decode.error = { offset, std::move(expected), found };
    return decode;
}

// Bits per FAT entry of each FAT kind; FAT12 packs two entries into three bytes.
std::uint64_t FatEntryBits(FsKind kind)
{
    return kind == FsKind::Fat12 ? 12 : kind == FsKind::Fat16 ? 16 : 32;
}

}

FatBpb ReadFatBpb(Bytes sector)
{
    ByteReader reader(sector);
    FatBpb bpb;
    bpb.bytesPerSector = reader.U16(kBpbBytesPerSector);
    bpb.sectorsPerCluster = reader.U8(kBpbSectorsPerCluster);
    bpb.reservedSectors = reader.U16(kBpbReservedSectors);
    bpb.fatCount = reader.U8(kBpbFatCount);
    bpb.rootEntries = reader.U16(kBpbRootEntries);
    bpb.totalSectors16 = reader.U16(kBpbTotalSectors16);
    bpb.media = reader.U8(kBpbMedia);
    bpb.sectorsPerFat16 = reader.U16(kBpbSectorsPerFat16);
    bpb.totalSectors32 = reader.U32(kBpbTotalSectors32);
    bpb.sectorsPerFat32 = reader.U32(kBpbSectorsPerFat32);
    bpb.rootCluster = reader.U32(kBpbRootCluster);
    bpb.fsInfoSector = reader.U16(kBpbFsInfoSector);
    bpb.backupBootSector = reader.U16(kBpbBackupBootSector);
    bpb.signature = reader.U16(kBootSignatureOffset);
    return bpb;
}

std::string FatBpbError::Text() const
{
    return "offset " + std::to_string(offset) + ": expected " + expected + ", found " + std::to_string(found);
}

FatBpbDecode DecodeFatBpb(Bytes sector)
{
    FatBpbDecode decode;
    decode.bpb = ReadFatBpb(sector);
    const FatBpb& bpb = decode.bpb;
    if (sector.size() < 512)
        return Refuse(decode, 0, "a boot sector of 512 bytes", sector.size());
    if (!bpb.HasSignature())
        return Refuse(decode, kBootSignatureOffset, "the signature 0x55 0xAA", bpb.signature);

    // Every size below is counted in volume sectors, so a sector size outside
    // what volumes are made with (0 above all) would scale them all wrongly.
    const std::uint32_t sectorBytes = bpb.bytesPerSector;
    if (sectorBytes < kFatMinSectorBytes || sectorBytes > kFatMaxSectorBytes || !IsPowerOfTwo(sectorBytes))
        return Refuse(decode, kBpbBytesPerSector, "a sector size that is a power of two from 512 to 4096", sectorBytes);
    // The cluster count divides by the cluster size; per-cluster buffers are
    // sized by it.
    const std::uint32_t clusterSectors = bpb.sectorsPerCluster;
    if (!IsPowerOfTwo(clusterSectors) || std::uint64_t { clusterSectors } * sectorBytes > kFatMaxClusterBytes)
        return Refuse(decode, kBpbSectorsPerCluster, "a cluster of a power of two sectors and at most 524288 bytes",
            clusterSectors);
    // The boot sector itself is the first reserved sector.
    if (bpb.reservedSectors == 0)
        return Refuse(decode, kBpbReservedSectors, "at least one reserved sector", 0);
    if (bpb.fatCount == 0)
        return Refuse(decode, kBpbFatCount, "at least one FAT", 0);
    const std::size_t fatSizeOffset = bpb.sectorsPerFat16 != 0 ? kBpbSectorsPerFat16 : kBpbSectorsPerFat32;
    const std::uint64_t fatSectors = bpb.SectorsPerFat();
    if (fatSectors == 0)
        return Refuse(decode, fatSizeOffset, "a FAT of at least one sector", 0);
    const std::size_t totalOffset = bpb.totalSectors16 != 0 ? kBpbTotalSectors16 : kBpbTotalSectors32;
    const std::uint64_t total = bpb.TotalSectors();
    if (total == 0)
        return Refuse(decode, totalOffset, "a volume size", 0);

    // 16-bit reserved plus 8-bit count × 32-bit size: far below 2^64.
    const std::uint64_t fatsEnd = bpb.reservedSectors + bpb.fatCount * fatSectors;
    if (fatsEnd >= total)
        return Refuse(decode, fatSizeOffset, "FATs that end inside the volume of " + std::to_string(total) + " sectors",
            fatSectors);
    const std::uint64_t rootSectors
        = (std::uint64_t { bpb.rootEntries } * kFatDirEntryBytes + sectorBytes - 1) / sectorBytes;
    const std::uint64_t dataStart = fatsEnd + rootSectors;
    const std::uint64_t clusters = dataStart < total ? (total - dataStart) / clusterSectors : 0;
    if (dataStart >= total)
        return Refuse(decode, kBpbRootEntries,
            "a root directory that ends inside the volume of " + std::to_string(total) + " sectors", bpb.rootEntries);
    if (clusters == 0)
        return Refuse(decode, totalOffset, "a volume with room for one cluster after its FATs and root directory", total);

    FatLayout layout;
    layout.bytesPerSector = sectorBytes;
    layout.sectorsPerCluster = clusterSectors;
    layout.fatCount = bpb.fatCount;
    layout.sectorsPerFat = fatSectors;
    layout.firstFat = bpb.reservedSectors;
    layout.rootDirStart = fatsEnd;
    layout.rootDirSectors = rootSectors;
    layout.dataStart = dataStart;
    layout.totalSectors = total;
    layout.clusterCount = clusters;
    layout.type = clusters < kFat12ClusterLimit ? FsKind::Fat12
        : clusters < kFat16ClusterLimit         ? FsKind::Fat16
                                                : FsKind::Fat32;

    // The FAT holds an entry for every cluster and the two before the first;
    // a shorter one would send cluster lookups past its end.
    const std::uint64_t fatBits = fatSectors * sectorBytes * 8;
    const std::uint64_t neededEntries = clusters + kFatFirstCluster;
    if (fatBits / FatEntryBits(layout.type) < neededEntries)
        return Refuse(decode, fatSizeOffset,
            "a FAT long enough for " + std::to_string(clusters) + " " + FsKindText(layout.type) + " clusters",
            fatSectors);
    if (layout.type == FsKind::Fat32) {
        // The FAT32 root directory is a cluster chain that starts in the data area.
        if (bpb.rootCluster < kFatFirstCluster || bpb.rootCluster - kFatFirstCluster >= clusters)
            return Refuse(decode, kBpbRootCluster, "a root cluster from 2 to " + std::to_string(clusters + 1),
                bpb.rootCluster);
        layout.rootCluster = bpb.rootCluster;
    }
    decode.layout = layout;
    return decode;
}

bool HasBootSignature(Bytes sector)
{
    return sector.size() >= 512 && sector[510] == 0x55 && sector[511] == 0xAA;
}

bool IsValidFatClusterSize(std::uint64_t sectorsPerCluster)
{
    return sectorsPerCluster != 0 && sectorsPerCluster <= kMaxFatSectorsPerCluster
        && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
}

bool IsValidClusterSize(std::uint64_t sectorsPerCluster)
{
    return sectorsPerCluster != 0 && sectorsPerCluster <= 128 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
}

namespace {

// Counts in volume sectors become 512-byte sectors. A count that would pass
// 32 bits (only a damaged field can: FAT volumes stay below 2^32 volume
// sectors of which the FAT and reserved area are a small part) becomes 0, a
// value the decoders refuse.
std::uint32_t ToUnits(std::uint32_t count, std::uint32_t units)
{
    const std::uint64_t scaled = static_cast<std::uint64_t>(count) * units;
    return scaled > UINT32_MAX ? 0 : static_cast<std::uint32_t>(scaled);
}

void ScaleToUnits(FatBootFields& fields, std::uint16_t bytesPerSector)
{
    const std::uint32_t units = UnitsPerVolumeSector(bytesPerSector);
    fields.unitsPerSector = units;
    // 128 × 8 at most: within kMaxFatSectorsPerCluster.
    fields.sectorsPerCluster *= units;
    fields.reservedSectors *= units; // at most 65,535 × 8
    fields.sectorsPerFat = ToUnits(fields.sectorsPerFat, units);
    fields.totalSectors = ToUnits(fields.totalSectors, units);
}

}

FatBootFields ReadFat16BootFields(Bytes sector)
{
    const FatBpb bpb = ReadFatBpb(sector);
    FatBootFields fields;
    fields.sectorsPerCluster = bpb.sectorsPerCluster;
    fields.reservedSectors = bpb.reservedSectors;
    fields.rootEntries = bpb.rootEntries;
    fields.sectorsPerFat = bpb.sectorsPerFat16;
    fields.totalSectors = bpb.TotalSectors();
    ScaleToUnits(fields, bpb.bytesPerSector);
    return fields;
}

FatBootFields ReadFat32BootFields(Bytes sector)
{
    const FatBpb bpb = ReadFatBpb(sector);
    FatBootFields fields;
    fields.sectorsPerCluster = bpb.sectorsPerCluster;
    fields.reservedSectors = bpb.reservedSectors;
    fields.sectorsPerFat = bpb.sectorsPerFat32;
    fields.rootCluster = bpb.rootCluster;
    fields.totalSectors = bpb.totalSectors32;
    ScaleToUnits(fields, bpb.bytesPerSector);
    return fields;
}

std::optional<VolumeParams> FatLayoutFromFields(std::uint64_t start, const FatBootFields& fields, bool fat32)
{
    // The FATs (and the FAT16 root directory) are kept as 32-bit sector
    // numbers: a volume whose FATs lie past sector 2^32 - 1 cannot be
    // described and is refused rather than wrapped onto the disk's start.
    const std::uint64_t spf = fields.sectorsPerFat;
    const std::uint32_t rootSectors = fat32 ? 0 : fields.rootEntries / 16u;
    auto firstFat = Fit32(CheckedSum({ start, fields.reservedSectors }));
    auto secondFat = Fit32(CheckedSum({ start, fields.reservedSectors, spf }));
    auto rootStart = Fit32(CheckedSum({ start, fields.reservedSectors, spf, spf }));
    auto dataStart = CheckedSum({ start, fields.reservedSectors, spf, spf, rootSectors });
    if (!firstFat || !secondFat || !dataStart || (!fat32 && !rootStart))
        return std::nullopt;
    VolumeParams params;
    params.rootSectors = rootSectors;
    params.rootStart = fat32 ? fields.rootCluster : *rootStart;
    params.firstFat = *firstFat;
    params.secondFat = *secondFat;
    // Cluster 2 begins the data area; cluster 0 would lie two clusters
    // earlier, below sector 0 for a small volume at the disk's start. The
    // value then wraps, and ClusterSector wraps back for every real cluster.
    params.cluster0Start = *dataStart - 2 * static_cast<std::uint64_t>(fields.sectorsPerCluster);
    params.reserveSectors = fields.reservedSectors;
    params.sectorsPerFat = fields.sectorsPerFat;
    params.sectorsPerCluster = fields.sectorsPerCluster;
    return params;
}

namespace {

// FAT12/16 keep one or two copies of the FAT; other counts come from damaged
// sectors and would place the root directory anywhere.
constexpr std::uint8_t kMaxFatCopies = 2;

}

std::optional<std::uint64_t> FatClusterCount(Bytes boot)
{
    const FatBootFields fields = ReadFat16BootFields(boot);
    const std::uint8_t copies = ReadFatBpb(boot).fatCount;
    if (!IsValidFatClusterSize(fields.sectorsPerCluster) || copies == 0 || copies > kMaxFatCopies
        || fields.sectorsPerFat == 0 || fields.reservedSectors == 0)
        return std::nullopt;
    // Every term is at most 32 bits wide, so the sum cannot overflow 64 bits.
    const std::uint64_t rootSectors = (static_cast<std::uint64_t>(fields.rootEntries) * 32 + 511) / 512;
    const std::uint64_t metadata
        = fields.reservedSectors + static_cast<std::uint64_t>(copies) * fields.sectorsPerFat + rootSectors;
    if (metadata >= fields.totalSectors)
        return std::nullopt;
    return (fields.totalSectors - metadata) / fields.sectorsPerCluster;
}

bool IsFatMediaByte(std::uint8_t value)
{
    return value == 0xF0 || value >= 0xF8;
}

}
