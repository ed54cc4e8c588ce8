#include "recovery/fat/boot_sector.h"

#include "formats/fat/fat_bpb.h"
#include "formats/ntfs/ntfs_boot.h"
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
// the volume; targets give their end either as the 512-byte unit just past the
// volume (partition tables) or as the last unit itself (GPT), so both are
// tried, and for a volume of larger sectors the unit where its last sector
// begins, when the copy found there names that sector size.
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
        const std::uint64_t start = m_session.target.startSector;
        const std::uint64_t end = m_session.target.endSector;
        for (std::uint32_t units : { 1u, 2u, 4u, 8u }) {
            // The unit where the last sector begins for an end past the
            // volume, then for an end on its last unit.
            for (std::uint64_t back : { std::uint64_t { units }, std::uint64_t { units } - 1 }) {
                if (end < back || end - back <= start)
                    continue;
                ReadOne(m_session, end - back, buffer);
                if (HasBootSignature(buffer)
                    && (units == 1 || (ByteReader(buffer).Matches(3, "NTFS") && ReadNtfsBootFields(buffer).UnitsPerSector() == units)))
                    return true;
            }
        }
        return false;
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
    // Positions are kept in 512-byte units: a cluster of the volume's own
    // sectors is this many of them.
    auto record = NtfsSectorsPerRecord(fields.clustersPerRecord, fields.UnitsPerCluster());
    if (!record)
        return false;
    sectorsPerCluster = fields.UnitsPerCluster();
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
