/*
 * Pulls the boot-sector fields the NTFS scans use from fixed offsets of one sector, and turns the
 * record-size field into a count of 512-byte units, refusing any size the record code cannot hold.
 */
#include "formats/ntfs/ntfs_boot.h"

#include "formats/sector_units.h"

namespace stelvoran {

NtfsBootFields ReadNtfsBootFields(Bytes sector)
{
    ByteReader reader(sector);
    NtfsBootFields fields;
    fields.bytesPerSector = reader.U16(11);
    fields.sectorsPerCluster = reader.U8(13);
    fields.totalSectors = reader.U64(40);
    fields.mftCluster = reader.U32(48);
    fields.mftMirrorCluster = reader.U32(56);
    fields.clustersPerRecord = reader.U32(64);
    fields.clustersPerIndexRecord = reader.U32(68);
    return fields;
}

std::uint32_t NtfsBootFields::UnitsPerSector() const
{
    return UnitsPerVolumeSector(bytesPerSector);
}

std::optional<std::uint32_t> NtfsSectorsPerRecord(std::uint32_t clustersPerRecord, std::uint32_t sectorsPerCluster)
{
    std::uint64_t sectors = 0;
    // Only 0x80..0xFF is the negative form; 0xF7 gives shift 9 and a single unit, which the final
    // check refuses.
    if (clustersPerRecord >= 0x80 && clustersPerRecord <= 0xFF) {
        // A negative byte gives the record size as 2^-n bytes (0xF6: 1024).
        unsigned shift = 256 - clustersPerRecord;
        if (shift < 9 || shift > 12)
            return std::nullopt;
        sectors = std::uint64_t { 1 } << (shift - 9);
    } else {
        // Widened first, so the product cannot wrap: 1 cluster of 8 units gives 8, while 1 of 16
        // gives 16 and is refused below.
        sectors = static_cast<std::uint64_t>(clustersPerRecord) * sectorsPerCluster;
    }
    if (sectors == 2 || sectors == 4 || sectors == 6 || sectors == 8)
        return static_cast<std::uint32_t>(sectors);
    return std::nullopt;
}

}
