#include "app/logs/log_volume_check.h"

#include "recovery/fat/boot_sector.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "formats/ntfs/ntfs_record.h"
#include "app/session.h"
#include "io/byte_reader.h"

#include <array>
#include <optional>

namespace stelvoran {

namespace {

using Sector = std::array<std::uint8_t, 512>;

// The numbers a log stores of a set of parameters (its file-system name is
// not among them).
bool SameNumbers(const VolumeParams& a, const VolumeParams& b)
{
    VolumeParams left = a;
    VolumeParams right = b;
    left.fileSystem = FsKind::None;
    right.fileSystem = FsKind::None;
    return left == right;
}

bool AllZero(const VolumeParams& params)
{
    return SameNumbers(params, VolumeParams {});
}

bool ReadOne(const Session& session, const std::string& path, std::uint64_t sector, Sector& buffer)
{
    return session.reader.ReadSectors(path, sector, buffer);
}

// A FAT copy begins with the media byte 0xF8.
bool FatCopyAt(const Session& session, const std::string& path, std::uint64_t sector)
{
    Sector buffer {};
    return sector != 0 && ReadOne(session, path, sector, buffer) && buffer[0] == 0xF8;
}

bool MftRecordAt(const Session& session, const std::string& path, std::uint64_t sector)
{
    Sector buffer {};
    return sector != 0 && ReadOne(session, path, sector, buffer) && HasFileSignature(buffer);
}

// Decodes the boot sector at the logged start without touching the
// session's target, parameters or result tables.
bool DecodeLoggedBoot(Session& session, const LoggedVolume& logged, VolumeParams& decoded)
{
    const ScanTarget savedTarget = session.target;
    const VolumeParams savedParams = session.decodedParams;
    session.target.devicePath = logged.devicePath;
    session.target.fileSystem = logged.fileSystem;
    session.target.startSector = logged.startSector;
    session.target.endSector = logged.endSector;
    session.decodedParams = VolumeParams {};
    bool ok = DecodeVolumeBoot(session);
    decoded = session.decodedParams;
    session.target = savedTarget;
    session.decodedParams = savedParams;
    return ok;
}

// A FAT folder's first cluster begins with "." naming that cluster and "..".
bool FatFolderAt(const Session& session, const LoggedVolume& logged, const FolderNode& node)
{
    if (node.self < 2 || logged.scan.sectorsPerCluster == 0)
        return false;
    Sector buffer {};
    if (!ReadOne(session, logged.devicePath, logged.scan.ClusterSector(node.self), buffer))
        return false;
    ByteReader reader(buffer);
    if (!reader.Matches(0, ".          ") || !reader.Matches(32, "..         ") || (reader.U8(11) & 0x10) == 0)
        return false;
    const std::uint32_t cluster = (static_cast<std::uint32_t>(reader.U16(20)) << 16) | reader.U16(26);
    // FAT16 keeps no high half; on FAT32 it is part of the number.
    const std::uint32_t self = logged.scan.fileSystem == FsKind::Fat32 ? node.self : node.self & 0xFFFF;
    return (logged.scan.fileSystem == FsKind::Fat32 ? cluster : cluster & 0xFFFF) == self;
}

// An exFAT folder keeps no "." entry: its first cluster must begin with a
// file entry set (File 0x85, or 0x05 when deleted, then its stream extension
// 0xC0 or 0x40). A cluster of zeros is an empty folder, or a freshly
// formatted medium: it tells nothing either way.
std::optional<bool> ExfatFolderAt(const Session& session, const LoggedVolume& logged, const FolderNode& node)
{
    if (node.self < 2 || logged.scan.sectorsPerCluster == 0)
        return false;
    Sector buffer {};
    if (!ReadOne(session, logged.devicePath, logged.scan.ClusterSector(node.self), buffer))
        return false;
    const std::uint8_t first = buffer[0];
    if (first == 0x00)
        return std::nullopt;
    const std::uint8_t second = buffer[32];
    return (first == 0x85 || first == 0x05) && (second == 0xC0 || second == 0x40);
}

// An NTFS folder's record (NTFS 3.1 records carry their own number at 0x2C).
bool NtfsFolderAt(const Session& session, const LoggedVolume& logged, const MftLayout& layout, const FolderNode& node)
{
    auto sector = RecordSector(layout.runs, node.self, layout.recordSectors);
    Sector buffer {};
    if (!sector || !ReadOne(session, logged.devicePath, *sector, buffer))
        return false;
    auto header = ReadRecordHeader(buffer);
    if (!header || header->usaOffset < 0x30)
        return false;
    return ByteReader(buffer).U32(0x2C) == node.self;
}

}

bool LoggedBootMatches(Session& session, const LoggedVolume& logged)
{
    if (!session.reader.CanOpenDevice(logged.devicePath))
        return true;
    VolumeParams now;
    if (DecodeLoggedBoot(session, logged, now))
        return SameNumbers(now, logged.decoded);
    if (AllZero(logged.decoded))
        return true;
    // The log's parameters did not come from this boot sector as it reads
    // now: the structures they point at must still be there.
    if (logged.fileSystem == FsKind::Ntfs)
        return MftRecordAt(session, logged.devicePath, logged.decoded.mftSector)
            || MftRecordAt(session, logged.devicePath, logged.decoded.mftMirrorSector);
    // Inferred parameters find the first FAT by its start; the second's
    // place is an estimate.
    return FatCopyAt(session, logged.devicePath, logged.decoded.firstFat);
}

bool LoggedFoldersMatch(Session& session, const LoggedVolume& logged, bool deep)
{
    if (!session.reader.CanOpenDevice(logged.devicePath))
        return true;
    // A Deep result holds folders of volumes that are gone (formatted over,
    // or with their own geometry): only its boot sector is compared.
    if (deep)
        return true;
    const bool ntfs = logged.scan.fileSystem == FsKind::Ntfs;
    const bool exfat = logged.scan.fileSystem == FsKind::ExFat;
    MftLayout layout;
    if (ntfs) {
        layout = LoadMftRuns(session.reader, logged.devicePath, logged.scan);
        if (layout.runs.empty())
            return true;
    }
    std::size_t checked = 0;
    std::size_t matched = 0;
    std::size_t read = 0;
    for (const FolderNode& node : session.results.folderNodes) {
        // Folders that tell nothing (empty exFAT folders) are passed over, so
        // the reads are bounded on their own.
        if (checked >= kFoldersChecked || read >= 4 * kFoldersChecked)
            break;
        // Deleted folders may have been overwritten since; the miscellaneous
        // folder is the scan's own.
        if (node.deleted != 0 || node.self == 0 || node.self == kMiscellaneousSelf || node.item == kNoItem)
            continue;
        // NTFS records below 16 are the volume's own files.
        if (ntfs && node.self < 16)
            continue;
        ++read;
        std::optional<bool> found = ntfs ? NtfsFolderAt(session, logged, layout, node)
            : exfat                      ? ExfatFolderAt(session, logged, node)
                                         : FatFolderAt(session, logged, node);
        if (!found)
            continue;
        ++checked;
        if (*found)
            ++matched;
    }
    return checked == 0 || matched * 2 > checked;
}

}
