/*
 * Keeps the session's list of physical disks and logical drives and maps their device paths of the
 * form "\\.\PhysicalDriveN" and "\\.\X:" to a backing file or device node, with a byte offset and
 * length. Disk images join through AttachImage. Block devices join through RefreshBlockDevices,
 * which replaces every non-image disk and its drives on each call. Disk numbers and drive letters
 * are handed out from the current lists while m_mutex is held. Resolve turns a device path back
 * into the file, offset and length that readers open.
 */
#include "devices/device_catalog.h"

#include "devices/volume_probe.h"

#include <algorithm>
#include <cstdio>

namespace stelvoran {

namespace {

constexpr std::string_view kDiskPrefix = "\\\\.\\PhysicalDrive";
constexpr std::string_view kDrivePrefix = "\\\\.\\";
// Drive offsets and lengths are counted in 512-byte units here: a volume starting at sector 2048
// gets file offset 1,048,576.
constexpr std::uint64_t kSectorBytes = 512;

// Parses the disk number of "\\.\PhysicalDrive%d"; -1 if the path is not one.
int ParseDiskNumber(std::string_view path)
{
    if (!path.starts_with(kDiskPrefix) || path.size() == kDiskPrefix.size())
        return -1;
    int number = 0;
    for (char c : path.substr(kDiskPrefix.size())) {
        // The bound stops int overflow, because once the number passes 100000 the next digit is
        // refused; "12" parses to 12, and any non-digit gives -1.
        if (c < '0' || c > '9' || number > 100000)
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Parses the letter of "\\.\X:"; 0 if the path is not one.
char ParseDriveLetter(std::string_view path)
{
    // Only the prefix plus a letter and a colon is accepted, six characters in all; a lower-case
    // letter is returned upper-case.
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
    // The new disk's number is one past the highest in use, and the device path follows from it.
    disk.number = NextDiskNumberLocked();
    disk.devicePath = DiskPath(disk.number);
    disk.file = path;
    disk.sectorCount = probed.sectorCount;
    disk.sectorBytes = probed.sectorBytes;
    disk.isImage = true;
    disk.removable = true;
    disk.bus = "File";
    disk.model = "Disk image";
    disk.cylinders = probed.sectorCount / (static_cast<std::uint64_t>(disk.heads) * disk.sectorsPerTrack);
    // A read error during the probe does not refuse the image; it is kept on the disk, and the
    // caller reports it.
    disk.probeError = probed.readError;
    m_disks.push_back(disk);

    for (const auto& volume : probed.volumes) {
        char letter = NextLetterLocked();
        // Volumes past the last free letter are dropped silently, and the call still succeeds.
        if (letter == 0)
            break; // Drive letters run out; the disk itself stays readable.
        LogicalDrive drive;
        drive.letter = letter;
        drive.devicePath = DrivePath(letter);
        drive.file = path;
        drive.fileOffset = volume.startSector * kSectorBytes;
        drive.disk = disk.number;
        drive.partitionNumber = volume.partitionNumber;
        drive.startSector = volume.startSector;
        // The end is clamped so a volume claiming more sectors than the image holds cannot reach
        // past it.
        drive.endSector = volume.startSector + volume.sectorCount;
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

// Gaps are not reused: with disks 0 and 2 the next number is 3, and an empty list gives 0.
int DeviceCatalog::NextDiskNumberLocked() const
{
    int next = 0;
    for (const auto& disk : m_disks)
        next = std::max(next, disk.number + 1);
    return next;
}

// Letters start at D; 0 means all 23 letters from D to Z are taken.
char DeviceCatalog::NextLetterLocked() const
{
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        bool used = std::any_of(m_drives.begin(), m_drives.end(), [letter](const LogicalDrive& d) { return d.letter == letter; });
        if (!used)
            return letter;
    }
    return 0;
}

void DeviceCatalog::RefreshBlockDevices(const BlockDeviceSource& source)
{
    // Probe outside the lock: libblkid reads the devices.
    struct Found {
        BlockDisk disk;
        ProbedDevice probed;
    };
    std::vector<Found> found;
    for (auto& disk : source.ListDisks()) {
        // Disks the source does not list, and those reporting no sectors, are never probed or
        // added.
        if (!BlockDeviceSource::IsListed(disk) || disk.sectorCount == 0)
            continue;
        Found item { disk, ProbeDevice(disk.devNode) };
        found.push_back(std::move(item));
    }

    std::lock_guard lock(m_mutex);
    // The numbers of the disks about to go are gathered first, so their drives can be erased
    // before the disks themselves. Image disks keep their numbers and letters, and new block disks
    // are numbered after them.
    std::vector<int> dropped;
    for (const auto& disk : m_disks) {
        if (!disk.isImage)
            dropped.push_back(disk.number);
    }
    std::erase_if(m_drives, [&](const LogicalDrive& d) {
        return std::find(dropped.begin(), dropped.end(), d.disk) != dropped.end();
    });
    std::erase_if(m_disks, [](const PhysicalDisk& d) { return !d.isImage; });

    for (const auto& [block, probed] : found) {
        PhysicalDisk disk;
        disk.number = NextDiskNumberLocked();
        disk.devicePath = DiskPath(disk.number);
        disk.file = block.devNode;
        disk.sectorCount = block.sectorCount;
        // A device that could not be opened is given 512-byte sectors.
        disk.sectorBytes = probed.opened ? probed.sectorBytes : 512;
        disk.removable = block.removable;
        disk.vendor = block.vendor;
        disk.model = block.model;
        disk.revision = block.revision;
        disk.serial = block.serial;
        disk.bus = block.bus;
        disk.heads = block.heads;
        disk.sectorsPerTrack = block.sectorsPerTrack;
        disk.cylinders = block.sectorCount / (static_cast<std::uint64_t>(disk.heads) * disk.sectorsPerTrack);
        m_disks.push_back(disk);

        // Volumes as libblkid names them; when the device cannot be probed,
        // the partitions sysfs lists, without file-system names.
        std::vector<ProbedVolume> volumes = probed.volumes;
        // The sysfs partitions are used only when the probe failed, so they never duplicate probed
        // volumes.
        if (!probed.opened) {
            for (const auto& part : block.partitions) {
                ProbedVolume volume;
                volume.partitionNumber = part.number;
                volume.startSector = part.startSector;
                volume.sectorCount = part.sectorCount;
                volumes.push_back(volume);
            }
        }
        for (const auto& volume : volumes) {
            char letter = NextLetterLocked();
            if (letter == 0)
                break;
            LogicalDrive drive;
            drive.letter = letter;
            drive.devicePath = DrivePath(letter);
            drive.file = block.devNode;
            drive.fileOffset = volume.startSector * kSectorBytes;
            drive.disk = disk.number;
            drive.partitionNumber = volume.partitionNumber;
            drive.startSector = volume.startSector;
            drive.endSector = std::min(volume.startSector + volume.sectorCount, disk.sectorCount);
            drive.label = volume.label;
            drive.fileSystem = volume.fileSystem;
            drive.uuid = volume.uuid;
            drive.serial = volume.uuid;
            // The mount point comes from the sysfs partition with the same start sector; if
            // several match, the last one wins.
            for (const auto& part : block.partitions) {
                if (part.startSector == volume.startSector)
                    drive.mountPoint = part.mountPoint;
            }
            m_drives.push_back(drive);
        }
    }
}

// The lists are returned as copies taken under the lock, so callers can iterate them while another
// thread refreshes the catalog.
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

// Lookup ignores case, so 'e' finds drive E.
std::optional<LogicalDrive> DeviceCatalog::Drive(char letter) const
{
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
    // An absolute path is passed through as it is, with offset 0 and length 0.
    if (devicePath.starts_with("/"))
        return ResolvedDevice { std::string(devicePath), 0, 0 };
    if (int number = ParseDiskNumber(devicePath); number >= 0) {
        if (auto disk = Disk(number))
            return ResolvedDevice { disk->file, 0, disk->sectorCount * kSectorBytes };
        // A well-formed disk path with an unknown number yields nothing; it is never tried as a
        // drive letter.
        return std::nullopt;
    }
    if (char letter = ParseDriveLetter(devicePath)) {
        if (auto drive = Drive(letter)) {
            // The drive's sector range gives the length: start 2048 and end 4096 give offset
            // 1,048,576 and length 1,048,576.
            std::uint64_t length = (drive->endSector - drive->startSector) * kSectorBytes;
            return ResolvedDevice { drive->file, drive->fileOffset, length };
        }
    }
    return std::nullopt;
}

}
