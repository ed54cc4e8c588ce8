#include "cli/volume_notes.h"

#include "app/session.h"
#include "io/byte_reader.h"
#include "results/fs_names.h"
#include "formats/fs_recognition.h"

#include <array>
#include <vector>

namespace stelvoran::cli {

namespace {

constexpr std::string_view kReadableNames = "FAT12, FAT16, FAT32, exFAT and NTFS";

struct VolumeFacts {
    std::string fileSystem;         // recognised or listed name; empty when none
    std::uint32_t sectorBytes { 0 }; // FAT and NTFS: the boot sector's sector size
};

// The logical drive that begins where the target's volume begins, on the
// target's disk.
std::optional<LogicalDrive> TargetDrive(const Session& session)
{
    const ScanTarget& target = session.target;
    for (const LogicalDrive& drive : session.catalog.Drives()) {
        if (drive.startSector == target.startSector && drive.disk == static_cast<int>(target.driveIndex))
            return drive;
    }
    return std::nullopt;
}

VolumeFacts ReadFacts(Session& session)
{
    VolumeFacts facts;
    const ScanTarget& target = session.target;
    std::array<std::uint8_t, 512> first {};
    if (session.reader.ReadSectors(target.devicePath, target.startSector, first)) {
        const FsKind kind = RecogniseFileSystem(first);
        facts.fileSystem = FsKindText(kind);
        if (IsFatKind(kind) || kind == FsKind::Ntfs)
            facts.sectorBytes = ByteReader(first).U16(11);
    }
    // A name the boot sector does not bear out (a partition type, say) is
    // not repeated; one the drive list's probe found (ext4) is.
    if (facts.fileSystem.empty()) {
        if (auto drive = TargetDrive(session)) {
            if (!IsKnownFsKind(FsKindOrUnknown(drive->fileSystem)))
                facts.fileSystem = drive->fileSystem;
        }
    }
    return facts;
}

std::string Article(const std::string& name)
{
    // "an" before a vowel sound: exFAT, ext4, NTFS ("en-tee"), FAT ("eff").
    const char first = name.empty() ? 'x' : name.front();
    return std::string_view("aeiouAEHILMNORSX").find(first) != std::string_view::npos ? "an " : "a ";
}

// "D:" for a drive, else "Partition N" or "The disk".
std::string TargetName(const Session& session)
{
    const ScanTarget& target = session.target;
    if (auto drive = TargetDrive(session))
        return std::string(1, drive->letter) + ":";
    if (target.partitionNumber > 0)
        return "Partition " + std::to_string(target.partitionNumber);
    return "The disk";
}

// The sector sizes the Basic Search's FAT and NTFS decoders read: 512 to
// 4,096 bytes.
bool BasicReadsSectorSize(std::uint32_t bytes)
{
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}
}

std::string DescribeTargetVolume(Session& session)
{
    VolumeFacts facts = ReadFacts(session);
    if (facts.fileSystem.empty())
        return "no volume this program recognises";
    std::string text = Article(facts.fileSystem) + facts.fileSystem + " volume";
    if (facts.sectorBytes != 0 && facts.sectorBytes != 512)
        text += " with " + std::to_string(facts.sectorBytes) + "-byte sectors";
    return text;
}

std::optional<std::string> BasicSearchRefusal(Session& session)
{
    if (session.target.selectionKind == SelectionKind::HardDisk && session.target.partitionNumber == 0)
        return std::nullopt;
    VolumeFacts facts = ReadFacts(session);
    if (facts.fileSystem.empty() || IsKnownFsKind(FsKindOrUnknown(facts.fileSystem)))
        return std::nullopt;
    return TargetName(session) + " holds " + DescribeTargetVolume(session) + ", which Basic Search does not read (it reads "
        + std::string(kReadableNames) + " volumes); Signature Search can still find files by their contents.";
}

std::string NothingFoundNote(Session& session, bool deep)
{
    const std::string search = deep ? "Deep Search" : "Basic Search";
    if (deep)
        return search + " found nothing to recover in this range.";
    VolumeFacts facts = ReadFacts(session);
    if (facts.sectorBytes != 0 && !BasicReadsSectorSize(facts.sectorBytes))
        return TargetName(session) + " holds " + DescribeTargetVolume(session)
            + ", which Basic Search does not read (it reads volumes of 512 to 4,096-byte sectors).";
    return search + " found nothing to recover on " + TargetName(session) + " (" + DescribeTargetVolume(session) + ").";
}

}
