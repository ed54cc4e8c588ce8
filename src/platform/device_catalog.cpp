/*
 * Keeps a mutex-guarded catalog of attached image files as numbered physical disks and lettered
 * logical drives, and turns device path strings into a file plus byte offset and length for the
 * reader. AttachImage probes an image outside the lock, then appends one disk and one drive per
 * probed volume. Resolve takes an absolute path as a whole file of unknown length, and a disk or
 * drive path as a window into the file that was attached for it.
 */
#include "platform/device_catalog.h"

#include "platform/volume_probe.h"

#include <cstdio>

namespace stelvoran {

namespace {

constexpr std::string_view kDiskPrefix = "\\\\.\\PhysicalDrive";
constexpr std::string_view kDrivePrefix = "\\\\.\\";
constexpr std::uint64_t kSectorBytes = 512;

// Parses the disk number of "\\.\PhysicalDrive%d"; -1 if the path is not one.
int ParseDiskNumber(std::string_view path)
{
    // A bare prefix without digits is refused, and the check above 100000 before each multiply
    // keeps the int from overflowing.
    if (!path.starts_with(kDiskPrefix) || path.size() == kDiskPrefix.size())
        return -1;
    int number = 0;
    for (char c : path.substr(kDiskPrefix.size())) {
        if (c < '0' || c > '9' || number > 100000)
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Parses the letter of "\\.\X:"; 0 if the path is not one.
char ParseDriveLetter(std::string_view path)
{
    // Exactly the prefix, one letter and a colon; a lowercase letter is taken as uppercase.
    if (path.size() != kDrivePrefix.size() + 2 || !path.starts_with(kDrivePrefix) || path.back() != ':')
        return 0;
    char letter = path[kDrivePrefix.size()];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    return (letter >= 'A' && letter <= 'Z') ? letter : 0;
}

}

std::string DeviceCatalog::DiskPath(int number)
{
    return std::string(kDiskPrefix) + std::to_string(number);
}

std::string DeviceCatalog::DrivePath(char letter)
{
    return std::string(kDrivePrefix) + letter + ":";
}

bool DeviceCatalog::AttachImage(const std::string& path, std::string* error)
{
    // Probing reads the file, so it runs before the lock is taken.
    ProbedDevice probed = ProbeDevice(path);
    if (!probed.opened) {
        if (error)
            *error = "cannot open image " + path;
        return false;
    }
    if (probed.sectorCount == 0) {
        if (error)
            *error = "image " + path + " holds no whole sector";
        return false;
    }

    std::lock_guard lock(m_mutex);
    PhysicalDisk disk;
    // The number is the disk count before the append, so the first image is disk 0.
    disk.number = static_cast<int>(m_disks.size());
    disk.devicePath = DiskPath(disk.number);
    disk.file = path;
    disk.sectorCount = probed.sectorCount;
    disk.isImage = true;
    disk.removable = true;
    disk.bus = "File";
    disk.model = "Disk image";
    // Uses whatever heads and sectors-per-track a PhysicalDisk starts with; at 255 and 63,
    // 1,000,000 sectors give 62 cylinders, dropping the remainder.
    disk.cylinders = probed.sectorCount / (static_cast<std::uint64_t>(disk.heads) * disk.sectorsPerTrack);
    m_disks.push_back(disk);

    for (const auto& volume : probed.volumes) {
        // Letters run from D in order of every drive catalogued so far, across all images, so the
        // third drive overall gets F.
        char letter = static_cast<char>('D' + m_drives.size());
        if (letter > 'Z')
            break; // Drive letters run out; the disk itself stays readable.
        LogicalDrive drive;
        drive.letter = letter;
        drive.devicePath = DrivePath(letter);
        drive.file = path;
        drive.fileOffset = volume.startSector * kSectorBytes;
        drive.disk = disk.number;
        drive.partitionNumber = volume.partitionNumber;
        drive.startSector = volume.startSector;
        drive.endSector = volume.startSector + volume.sectorCount;
        // Clipped to the disk's end, so a volume that claims more sectors than the image holds
        // stays inside it.
        if (drive.endSector > disk.sectorCount)
            drive.endSector = disk.sectorCount;
        drive.label = volume.label;
        drive.fileSystem = volume.fileSystem;
        drive.uuid = volume.uuid;
        drive.serial = volume.uuid;
        m_drives.push_back(drive);
    }
    return true;
}

std::vector<PhysicalDisk> DeviceCatalog::Disks() const
{
    std::lock_guard lock(m_mutex);
    return m_disks;
}

std::vector<LogicalDrive> DeviceCatalog::Drives() const
{
    std::lock_guard lock(m_mutex);
    return m_drives;
}

std::optional<PhysicalDisk> DeviceCatalog::Disk(int number) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& disk : m_disks) {
        if (disk.number == number)
            return disk;
    }
    return std::nullopt;
}

std::optional<LogicalDrive> DeviceCatalog::Drive(char letter) const
{
    // Letters match without regard to case.
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    std::lock_guard lock(m_mutex);
    for (const auto& drive : m_drives) {
        if (drive.letter == letter)
            return drive;
    }
    return std::nullopt;
}

std::optional<ResolvedDevice> DeviceCatalog::Resolve(std::string_view devicePath) const
{
    // An absolute path is read as a whole file; a length of 0 means the reader applies no limit.
    if (devicePath.starts_with("/"))
        return ResolvedDevice { std::string(devicePath), 0, 0 };
    if (int number = ParseDiskNumber(devicePath); number >= 0) {
        if (auto disk = Disk(number))
            return ResolvedDevice { disk->file, 0, disk->sectorCount * kSectorBytes };
        return std::nullopt;
    }
    if (char letter = ParseDriveLetter(devicePath)) {
        if (auto drive = Drive(letter)) {
            // The length is the drive's sector span times 512, starting at the volume's byte
            // offset in the file.
            std::uint64_t length = (drive->endSector - drive->startSector) * kSectorBytes;
            return ResolvedDevice { drive->file, drive->fileOffset, length };
        }
    }
    return std::nullopt;
}

}
