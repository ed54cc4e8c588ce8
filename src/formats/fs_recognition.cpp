#include "formats/fs_recognition.h"

#include "formats/fat/fat_bpb.h"

#include <cstdint>

namespace stelvoran {

namespace {

bool IsPowerOfTwo(std::uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Sector sizes volumes are made with: 512 to 4,096 bytes.
bool IsSectorSize(std::uint32_t bytes)
{
    return bytes >= 512 && bytes <= 4096 && IsPowerOfTwo(bytes);
}

bool HasEndMark(ByteReader& reader)
{
    return reader.Fits(510, 2) && reader.U8(510) == 0x55 && reader.U8(511) == 0xAA;
}

bool DecodesAsNtfs(ByteReader& reader)
{
    if (!reader.Matches(3, "NTFS    ") || !HasEndMark(reader) || !IsSectorSize(reader.U16(11)))
        return false;
    // Clusters of 1 to 128 sectors, or 2^(256 - n) sectors written as n for
    // the larger clusters of big volumes.
    std::uint8_t cluster = reader.U8(13);
    if (!(cluster <= 128 && IsPowerOfTwo(cluster)) && cluster < 0xF4)
        return false;
    const std::uint64_t clusterSectors = cluster <= 128 ? cluster : std::uint64_t { 1 } << (256 - cluster);
    // The volume's size (volumes stay below 2^48 sectors), and the MFT and
    // its mirror inside it.
    const std::uint64_t total = reader.U64(40);
    if (total == 0 || total >= (std::uint64_t { 1 } << 48))
        return false;
    const std::uint64_t clusters = total / clusterSectors;
    const std::uint64_t mft = reader.U64(48);
    const std::uint64_t mirror = reader.U64(56);
    if (mft == 0 || mft >= clusters || mirror == 0 || mirror >= clusters)
        return false;
    // A record is a count of clusters (1 to 64) or 2^-n bytes, 512 to 4,096.
    const auto record = static_cast<std::int8_t>(reader.U8(64));
    return record > 0 ? record <= 64 && IsPowerOfTwo(static_cast<std::uint32_t>(record)) : record <= -9 && record >= -12;
}

bool DecodesAsExfat(ByteReader& reader)
{
    if (!reader.Matches(3, "EXFAT   ") || !HasEndMark(reader))
        return false;
    // exFAT keeps the old BPB area (11 to 63) zero, so no FAT driver mounts it.
    for (std::size_t offset = 11; offset < 64; ++offset) {
        if (reader.U8(offset) != 0)
            return false;
    }
    std::uint8_t sectorShift = reader.U8(108);
    std::uint8_t clusterShift = reader.U8(109);
    // 512-byte to 4 KiB sectors, clusters up to 32 MiB.
    return sectorShift >= 9 && sectorShift <= 12 && clusterShift <= 25 - sectorShift;
}

// The FAT type the BPB's fields decode as, or None.
FsKind DecodesAsFat(ByteReader& reader)
{
    const FatBpb bpb = ReadFatBpb(reader.Data());
    if (!HasEndMark(reader) || !IsSectorSize(bpb.bytesPerSector))
        return FsKind::None;
    std::uint8_t cluster = bpb.sectorsPerCluster;
    std::uint16_t reserved = bpb.reservedSectors;
    std::uint8_t fats = bpb.fatCount;
    if (cluster > 128 || !IsPowerOfTwo(cluster) || reserved == 0 || fats == 0 || fats > 2 || !IsFatMediaByte(bpb.media))
        return FsKind::None;
    std::uint32_t total = bpb.TotalSectors();
    std::uint16_t fat16Length = bpb.sectorsPerFat16;
    std::uint32_t fatLength = bpb.SectorsPerFat();
    if (total == 0 || fatLength == 0)
        return FsKind::None;
    // The reserved sectors and the FATs lie inside the volume; 64-bit sums of
    // 16- and 32-bit fields cannot wrap.
    if (std::uint64_t { reserved } + std::uint64_t { fats } * fatLength >= total)
        return FsKind::None;
    if (fat16Length == 0 && reader.Matches(82, "FAT32"))
        return FsKind::Fat32;
    if (fat16Length != 0 && reader.Matches(54, "FAT16"))
        return FsKind::Fat16;
    if (fat16Length != 0 && reader.Matches(54, "FAT12"))
        return FsKind::Fat12;
    return FsKind::None;
}

// The file system the signature texts alone name, in the order the walk always
// tried them.
FsKind SignatureName(ByteReader& reader)
{
    if (reader.Matches(82, "FAT32"))
        return FsKind::Fat32;
    if (reader.Matches(54, "FAT16"))
        return FsKind::Fat16;
    if (reader.Matches(54, "FAT12"))
        return FsKind::Fat12;
    if (reader.Matches(3, "NTFS"))
        return FsKind::Ntfs;
    // exFAT shares type 0x07 with NTFS; its OEM name tells them apart.
    if (reader.Matches(3, "EXFAT   "))
        return FsKind::ExFat;
    return FsKind::None;
}

}

FsKind RecogniseFileSystem(Bytes sector)
{
    ByteReader reader(sector);
    if (DecodesAsNtfs(reader))
        return FsKind::Ntfs;
    if (DecodesAsExfat(reader))
        return FsKind::ExFat;
    if (FsKind fat = DecodesAsFat(reader); fat != FsKind::None)
        return fat;
    return SignatureName(reader);
}

}
