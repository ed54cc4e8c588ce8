/*
 * Decodes a FAT12 boot sector into the session's parameters. It checks the signature, a cluster
 * count under the FAT12 limit and a media byte at the first FAT's start. It then lays out the
 * volume in 512-byte sector positions: the FAT copies follow the reserved sectors, the fixed root
 * follows the FATs, and cluster 0 lies two clusters before the data area.
 */
#include "recovery/fat/fat12_boot.h"

#include "formats/fat/fat_bpb.h"
#include "results/scan_context.h"
#include "io/byte_reader.h"

namespace stelvoran {

bool DecodeFat12(ScanContext& session)
{
    const std::uint64_t start = session.target.startSector;
    SectorBuffer boot {};
    if (!session.reader.ReadSectors(session.target.devicePath, start, boot) || !HasBootSignature(boot))
        return false;
    auto clusters = FatClusterCount(boot);
    // A cluster count at or above the limit belongs to a larger FAT and is refused here.
    if (!clusters || *clusters >= kFat12ClusterLimit)
        return false;
    const FatBootFields fields = ReadFat16BootFields(boot);
    const std::uint8_t copies = ReadFatBpb(boot).fatCount;

    // FAT12 volumes are small: every position below fits 32 bits once the
    // start sector does.
    if (start > UINT32_MAX - (static_cast<std::uint64_t>(fields.reservedSectors) + 2u * fields.sectorsPerFat + 4096u))
        return false;
    const auto start32 = static_cast<std::uint32_t>(start);
    const std::uint64_t dataStart = static_cast<std::uint64_t>(start32) + fields.reservedSectors
        + static_cast<std::uint64_t>(copies) * fields.sectorsPerFat + (fields.rootEntries * 32u + 511u) / 512u;
    // Cluster 2 starts the data area; cluster 0 would lie before the volume.
    if (dataStart < 2u * fields.sectorsPerCluster)
        return false;
    SectorBuffer fat {};
    if (!session.reader.ReadSectors(session.target.devicePath, start + fields.reservedSectors, fat)
        || !IsFatMediaByte(fat[0]))
        return false;

    VolumeParams& params = session.decodedParams;
    // Cleared first, so no field left by another file system's decode survives.
    params = VolumeParams {};
    params.rootSectors = static_cast<std::uint32_t>((static_cast<std::uint32_t>(fields.rootEntries) * 32 + 511) / 512);
    params.firstFat = start32 + fields.reservedSectors;
    // 0 when the volume keeps a single FAT copy.
    params.secondFat = copies > 1 ? params.firstFat + fields.sectorsPerFat : 0;
    params.rootStart = params.firstFat + copies * fields.sectorsPerFat;
    // For example, rootStart 19, 14 root sectors and 1 sector per cluster give data at 33 and
    // cluster0Start 31. The dataStart check above keeps this subtraction from wrapping.
    params.cluster0Start = static_cast<std::uint64_t>(params.rootStart) + params.rootSectors
        - 2 * static_cast<std::uint64_t>(fields.sectorsPerCluster);
    params.reserveSectors = fields.reservedSectors;
    params.sectorsPerFat = fields.sectorsPerFat;
    params.sectorsPerCluster = fields.sectorsPerCluster;
    return true;
}

}
