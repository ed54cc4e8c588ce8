#include "recovery/fat/boot_sector.h"

#include "formats/exfat/exfat_volume.h"
#include "recovery/exfat/exfat_volume_reading.h"
#include "recovery/fat/fat12_boot.h"

#include "results/scan_context.h"
#include "io/byte_reader.h"
#include "io/checked_sum.h"

namespace stelvoran {

namespace {

// The media byte that the first byte of every FAT copy must hold.
constexpr std::uint8_t kFatMediaByte = 0xF8;
// The FAT32 backup boot sector lies this many sectors after the primary.
constexpr std::uint64_t kFat32BackupOffset = 6;

bool ReadOne(const ScanContext& session, std::uint64_t sector, SectorBuffer& buffer)
{
    return session.reader.ReadSectors(session.target.devicePath, sector, buffer);
}

bool StartsWith(const SectorBuffer& sector, std::string_view text)
{
    return ByteReader(sector).Matches(0, text);
}

bool SecondFatStartsWithMediaByte(const ScanContext& session, std::uint64_t start, const FatBootFields& fields)
{
    SectorBuffer fat {};
    ReadOne(session, start + fields.reservedSectors + fields.sectorsPerFat, fat);
    return fat[0] == kFatMediaByte;
}

// The decoder writes only the FAT fields of the parameters.
void AssignFatLayout(VolumeParams& params, const VolumeParams& layout)
{
    params.rootSectors = layout.rootSectors;
    params.rootStart = layout.rootStart;
    params.firstFat = layout.firstFat;
    params.secondFat = layout.secondFat;
    params.cluster0Start = layout.cluster0Start;
    params.reserveSectors = layout.reserveSectors;
    params.sectorsPerFat = layout.sectorsPerFat;
    params.sectorsPerCluster = layout.sectorsPerCluster;
}

bool DecodeFat16(ScanContext& session)
{
    const std::uint64_t start = session.target.startSector;
    SectorBuffer boot {};
    ReadOne(session, start, boot);
    if (!HasBootSignature(boot))
        return false;
    FatBootFields fields = ReadFat16BootFields(boot);
    if (!IsValidFatClusterSize(fields.sectorsPerCluster))
        return false;
    if (!SecondFatStartsWithMediaByte(session, start, fields))
        return false;

    auto layout = FatLayoutFromFields(start, fields, false);
    if (!layout)
        return false;
    AssignFatLayout(session.decodedParams, *layout);
    return true;
}

bool DecodeFat32(ScanContext& session)
{
    const std::uint64_t start = session.target.startSector;
    SectorBuffer boot {};
    ReadOne(session, start, boot);
    if (!HasBootSignature(boot)) {
        ReadOne(session, start + kFat32BackupOffset, boot);
        if (!HasBootSignature(boot))
            return false;
    }
    FatBootFields fields = ReadFat32BootFields(boot);
    if (!IsValidFatClusterSize(fields.sectorsPerCluster) || !SecondFatStartsWithMediaByte(session, start, fields)) {
        // The primary's figures do not lead to a FAT: try the backup's, six
        // volume sectors on (in the primary's sector size when it has one).
        ReadOne(session, start + kFat32BackupOffset * fields.unitsPerSector, boot);
        fields = ReadFat32BootFields(boot);
        if (!IsValidFatClusterSize(fields.sectorsPerCluster) || !SecondFatStartsWithMediaByte(session, start, fields))
            return false;
    }

    auto layout = FatLayoutFromFields(start, fields, true);
    if (!layout)
        return false;
    AssignFatLayout(session.decodedParams, *layout);
    return true;
}

// Reads the NTFS boot sector copies. The backup lies in the last sector of
// the volume; targets give their end either as the sector just past the
// volume (partition tables) or as the last sector itself (GPT), so both are
// tried.
class NtfsBootCopies {
public:
    explicit NtfsBootCopies(const ScanContext& session)
        : m_session(session)
    {
    }

    bool LoadPrimary(SectorBuffer& buffer)
    {
        m_inHandIsPrimary = true;
        ReadOne(m_session, m_session.target.startSector, buffer);
        return HasBootSignature(buffer);
    }

    bool LoadBackup(SectorBuffer& buffer)
    {
        m_inHandIsPrimary = false;
        std::uint64_t end = m_session.target.endSector;
        if (end > m_session.target.startSector + 1) {
            ReadOne(m_session, end - 1, buffer);
            if (HasBootSignature(buffer))
                return true;
        }
        ReadOne(m_session, end, buffer);
        return HasBootSignature(buffer);
    }

    bool LoadOther(SectorBuffer& buffer) { return m_inHandIsPrimary ? LoadBackup(buffer) : LoadPrimary(buffer); }

private:
    const ScanContext& m_session;
    bool m_inHandIsPrimary { true };
};

bool NtfsCopyFitsGeometry(const SectorBuffer& boot, std::uint32_t& sectorsPerCluster, std::uint32_t& sectorsPerRecord)
{
    NtfsBootFields fields = ReadNtfsBootFields(boot);
    if (!IsValidClusterSize(fields.sectorsPerCluster))
        return false;
    auto record = NtfsSectorsPerRecord(fields.clustersPerRecord, fields.sectorsPerCluster);
    if (!record)
        return false;
    sectorsPerCluster = fields.sectorsPerCluster;
    sectorsPerRecord = *record;
    return true;
}

// Sectors of an index record: a negative byte means 2^-n bytes, anything
// else a cluster count.
std::uint32_t NtfsSectorsPerIndexRecord(std::uint32_t value, std::uint32_t sectorsPerCluster)
{
    if (value >= 0x80 && value <= 0xFF) {
        unsigned shift = 256 - value;
        // Index records are at most 64 KiB; larger shifts are nonsense.
        if (shift >= 9 && shift <= 16)
            return 1u << (shift - 9);
        return 0;
    }
    return value * sectorsPerCluster;
}

bool DecodeNtfs(ScanContext& session)
{
    const std::uint64_t start = session.target.startSector;
    NtfsBootCopies copies(session);
    SectorBuffer boot {};
    if (!copies.LoadPrimary(boot) && !copies.LoadBackup(boot))
        return false;

    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t sectorsPerRecord = 0;
    if (!NtfsCopyFitsGeometry(boot, sectorsPerCluster, sectorsPerRecord)) {
        copies.LoadOther(boot);
        if (!NtfsCopyFitsGeometry(boot, sectorsPerCluster, sectorsPerRecord))
            return false;
    }

    SectorBuffer record {};
    auto mftSectorOf = [&](const SectorBuffer& copy) {
        return start + static_cast<std::uint64_t>(ReadNtfsBootFields(copy).mftCluster) * sectorsPerCluster;
    };
    auto mirrorSectorOf = [&](const SectorBuffer& copy) {
        return start + static_cast<std::uint64_t>(ReadNtfsBootFields(copy).mftMirrorCluster) * sectorsPerCluster;
    };

    std::uint64_t mftSector = mftSectorOf(boot);
    ReadOne(session, mftSector, record);
    if (!StartsWith(record, "FILE")) {
        copies.LoadOther(boot);
        mftSector = mftSectorOf(boot);
        ReadOne(session, mftSector, record);
        if (!StartsWith(record, "FILE"))
            mftSector = 0;
    }

    std::uint64_t mirrorSector = mirrorSectorOf(boot);
    ReadOne(session, mirrorSector, record);
    if (!StartsWith(record, "FILE")) {
        copies.LoadOther(boot);
        mirrorSector = mirrorSectorOf(boot);
        ReadOne(session, mirrorSector, record);
        if (!StartsWith(record, "FILE"))
            mirrorSector = 0;
    }

    if (mftSector == 0 && mirrorSector == 0)
        return false;

    VolumeParams& params = session.decodedParams;
    params.sectorsPerCluster = sectorsPerCluster;
    params.cluster0Start = start;
    params.mftSector = mftSector;
    params.mftMirrorSector = mirrorSector;
    params.sectorsPerRecord = sectorsPerRecord;
    params.sectorsPerIndexRecord = NtfsSectorsPerIndexRecord(ReadNtfsBootFields(boot).clustersPerIndexRecord, sectorsPerCluster);
    return true;
}

}

bool HasBootSignature(const SectorBuffer& sector)
{
    return sector[510] == 0x55 && sector[511] == 0xAA;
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

std::uint32_t UnitsPerVolumeSector(std::uint16_t bytesPerSector)
{
    switch (bytesPerSector) {
    case 1024:
        return 2;
    case 2048:
        return 4;
    case 4096:
        return 8;
    default:
        return 1;
    }
}

bool IsValidFatClusterSize(std::uint64_t sectorsPerCluster)
{
    return sectorsPerCluster != 0 && sectorsPerCluster <= kMaxFatSectorsPerCluster
        && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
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

FatBootFields ReadFat16BootFields(const SectorBuffer& sector)
{
    ByteReader reader(sector);
    FatBootFields fields;
    fields.sectorsPerCluster = reader.U8(13);
    fields.reservedSectors = reader.U16(14);
    fields.rootEntries = reader.U16(17);
    fields.sectorsPerFat = reader.U16(22);
    std::uint32_t total16 = reader.U16(19);
    fields.totalSectors = total16 != 0 ? total16 : reader.U32(32);
    ScaleToUnits(fields, reader.U16(11));
    return fields;
}

FatBootFields ReadFat32BootFields(const SectorBuffer& sector)
{
    ByteReader reader(sector);
    FatBootFields fields;
    fields.sectorsPerCluster = reader.U8(13);
    fields.reservedSectors = reader.U16(14);
    fields.sectorsPerFat = reader.U32(36);
    fields.rootCluster = reader.U32(44);
    fields.totalSectors = reader.U32(32);
    ScaleToUnits(fields, reader.U16(11));
    return fields;
}

NtfsBootFields ReadNtfsBootFields(const SectorBuffer& sector)
{
    ByteReader reader(sector);
    NtfsBootFields fields;
    fields.sectorsPerCluster = reader.U8(13);
    fields.totalSectors = reader.U64(40);
    fields.mftCluster = reader.U32(48);
    fields.mftMirrorCluster = reader.U32(56);
    fields.clustersPerRecord = reader.U32(64);
    fields.clustersPerIndexRecord = reader.U32(68);
    return fields;
}

bool IsValidClusterSize(std::uint64_t sectorsPerCluster)
{
    return sectorsPerCluster != 0 && sectorsPerCluster <= 128 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
}

std::optional<std::uint32_t> NtfsSectorsPerRecord(std::uint32_t clustersPerRecord, std::uint32_t sectorsPerCluster)
{
    std::uint64_t sectors = 0;
    if (clustersPerRecord >= 0x80 && clustersPerRecord <= 0xFF) {
        // A negative byte gives the record size as 2^-n bytes (0xF6: 1024).
        unsigned shift = 256 - clustersPerRecord;
        if (shift < 9 || shift > 12)
            return std::nullopt;
        sectors = std::uint64_t { 1 } << (shift - 9);
    } else {
        sectors = static_cast<std::uint64_t>(clustersPerRecord) * sectorsPerCluster;
    }
    if (sectors == 2 || sectors == 4 || sectors == 6 || sectors == 8)
        return static_cast<std::uint32_t>(sectors);
    return std::nullopt;
}

bool DecodeBootSector(ScanContext& session)
{
    session.results.folderTable.Clear();
    session.results.mftRecordTable.Clear();
    session.results.dirClusterTable.Clear();
    // A decode that fails leaves no parameters of an earlier volume behind.
    session.decodedParams = VolumeParams {};
    return DecodeVolumeBoot(session);
}

bool DecodeVolumeBoot(ScanContext& session)
{
    const FsKind fs = session.target.fileSystem;
    if (fs == FsKind::Fat12)
        return DecodeFat12(session);
    if (fs == FsKind::Fat16)
        return DecodeFat16(session);
    if (fs == FsKind::Fat32)
        return DecodeFat32(session);
    if (fs == FsKind::Ntfs)
        return DecodeNtfs(session);
    if (fs == FsKind::ExFat)
        return DecodeExfatVolume(session);
    return false;
}

}
