/*
 * Lists the whole disks of a sysfs tree. Each entry under block/ is dropped by name prefix or when
 * its canonical path lies under the virtual devices. The rest are filled from attribute files,
 * with the bus guessed from the canonical path, the serial taken from the nearest ancestor folder
 * and the geometry read by ioctl on the device node. A disk's partitions are its subfolders that
 * hold a "partition" file, and they are matched to mount points by major:minor from the mountinfo
 * file. A read that fails yields an empty or zero field, not an error.
 */
#include "platform/block_devices.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace stelvoran {

namespace fs = std::filesystem;

namespace {

// Bus-type numbers of the storage query that the sysfs device path maps onto.
enum BusType : unsigned { kBusUnknown = 0, kBusScsi = 1, kBusUsb = 7, kBusSata = 11, kBusSd = 12, kBusNvme = 17 };

// First line of a small sysfs attribute, trimmed; empty when absent.
std::string ReadAttribute(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    // A missing or empty file yields empty text, which callers treat as unknown.
    if (!in || !std::getline(in, line))
        return {};
    auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

std::uint64_t ReadNumber(const fs::path& path)
{
    std::string text = ReadAttribute(path);
    std::uint64_t value = 0;
    // Only plain decimal digits are accepted: a sign, a blank or any other character makes the
    // whole value 0, and empty text also gives 0.
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        // A sysfs size beyond 64 bits is garbage; treat it as unknown.
        if (value > (UINT64_MAX - 9) / 10)
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The order decides when a path holds several markers: a path that contains both "/usb" and
// "/host" is classed as USB.
unsigned BusFromDevicePath(const std::string& path)
{
    if (path.find("/usb") != std::string::npos)
        return kBusUsb;
    if (path.find("/nvme") != std::string::npos)
        return kBusNvme;
    if (path.find("/mmc") != std::string::npos)
        return kBusSd;
    if (path.find("/ata") != std::string::npos)
        return kBusSata;
    if (path.find("/host") != std::string::npos)
        return kBusScsi;
    return kBusUnknown;
}

// A serial number from the device's own folder, else from the nearest
// ancestor that has one (a USB device keeps it a few levels up).
std::string FindSerial(const fs::path& deviceDir)
{
    std::error_code error;
    // Resolving symlinks first makes parent_path walk the real device hierarchy instead of the
    // link's folder.
    fs::path dir = fs::canonical(deviceDir, error);
    if (error)
        return {};
    // Stops after 8 levels or at the root, which has no relative path.
    for (int depth = 0; depth < 8 && dir.has_relative_path(); ++depth) {
        std::string serial = ReadAttribute(dir / "serial");
        if (!serial.empty())
            return serial;
        dir = dir.parent_path();
    }
    return {};
}

// Octal escapes of a mountinfo field ("\040" for a blank).
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash starts an escape only when exactly three octal digits follow it; otherwise
        // it is copied as it stands.
        bool octal = text[i] == '\\';
        if (octal) {
            for (std::size_t k = 1; k <= 3; ++k)
                octal = octal && i + k < text.size() && text[i + k] >= '0' && text[i + k] <= '7';
        }
        if (octal) {
            int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            // Three octal digits reach 511, so the value is masked to one byte; "\040" gives 32.
            out.push_back(static_cast<char>(value & 0xFF));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// major:minor -> mount point, from a mountinfo file.
std::vector<std::pair<std::string, std::string>> ReadMounts(const std::string& mountInfo)
{
    std::vector<std::pair<std::string, std::string>> mounts;
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // The fields are mount ID, parent ID, major:minor, root and mount point; a line with fewer
        // is skipped.
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        mounts.emplace_back(device, Unescape(mountPoint));
    }
    return mounts;
}

void ReadGeometry(const std::string& devNode, BlockDisk& disk)
{
    int fd = ::open(devNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    hd_geometry geometry {};
    // A failed ioctl or a zero head or sector count keeps the BlockDisk defaults of 255 heads and
    // 63 sectors per track.
    if (::ioctl(fd, HDIO_GETGEO, &geometry) == 0 && geometry.heads != 0 && geometry.sectors != 0) {
        disk.heads = geometry.heads;
        disk.sectorsPerTrack = geometry.sectors;
    }
    ::close(fd);
}

bool IsSkippedName(const std::string& name)
{
    // Matching is by prefix, so "loop0", "dm-1" and "sr0" are all skipped.
    for (const char* prefix : { "loop", "ram", "zram", "dm-", "sr", "md", "nbd", "fd" }) {
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

}

std::string BusTypeName(unsigned busType)
{
    static const char* const kNames[] = { "UNKNOWN", "SCSI", "ATAPI", "ATA", "IEEE 1394", "SSA", "FIBRE", "USB",
        "RAID", "iSCSI", "SAS", "SATA", "Reserved", "" };
    // The table holds 14 names, so any number above 13 lands on the empty last one; 7 gives "USB".
    return kNames[std::min(busType, 13u)];
}

BlockDeviceSource::BlockDeviceSource(std::string sysfsRoot, std::string devRoot, std::string mountInfo)
    : m_sysfsRoot(std::move(sysfsRoot))
    , m_devRoot(std::move(devRoot))
    , m_mountInfo(std::move(mountInfo))
{
}

std::vector<BlockDisk> BlockDeviceSource::ListDisks() const
{
    std::vector<BlockDisk> disks;
    std::error_code error;
    fs::path blockDir = fs::path(m_sysfsRoot) / "block";
    std::vector<std::string> names;
    // The first error ends the listing, so an unreadable block folder gives no disks; sorting
    // makes the result independent of directory order.
    for (fs::directory_iterator it(blockDir, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    auto mounts = ReadMounts(m_mountInfo);

    for (const auto& name : names) {
        if (IsSkippedName(name))
            continue;
        fs::path dir = blockDir / name;
        std::string real = fs::canonical(dir, error).string();
        // When canonical fails the link path is used as it stands, and the error is cleared so it
        // does not carry into the next call.
        if (error) {
            error.clear();
            real = dir.string();
        }
        if (real.find("/devices/virtual/") != std::string::npos)
            continue;
        BlockDisk disk;
        disk.name = name;
        disk.devNode = (fs::path(m_devRoot) / name).string();
        disk.sectorCount = ReadNumber(dir / "size"); // always in 512-byte units
        unsigned bus = BusFromDevicePath(real);
        disk.bus = BusTypeName(bus);
        disk.busIsUsb = bus == kBusUsb;
        // Memory cards in a built-in reader report removable 0, yet are the
        // removable media this system is for.
        disk.removable = ReadAttribute(dir / "removable") == "1" || bus == kBusSd;
        disk.vendor = ReadAttribute(dir / "device" / "vendor");
        disk.model = ReadAttribute(dir / "device" / "model");
        // A device without a model attribute falls back to its name attribute.
        if (disk.model.empty())
            disk.model = ReadAttribute(dir / "device" / "name");
        disk.revision = ReadAttribute(dir / "device" / "rev");
        disk.serial = FindSerial(dir / "device");
        ReadGeometry(disk.devNode, disk);

        std::vector<std::string> children;
        // Only subfolders holding a "partition" file count as partitions.
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            if (fs::exists(it->path() / "partition"))
                children.push_back(it->path().filename().string());
        }
        // Reset so that a failed listing of this disk leaves it without partitions but does not
        // stop the disks after it.
        error.clear();
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            BlockPartition part;
            part.name = child;
            // An unreadable or non-numeric attribute gives partition number 0.
            part.number = static_cast<std::uint32_t>(ReadNumber(dir / child / "partition"));
            part.startSector = ReadNumber(dir / child / "start");
            part.sectorCount = ReadNumber(dir / child / "size");
            part.majorMinor = ReadAttribute(dir / child / "dev");
            // The first mount of this major:minor wins; an empty major:minor never matches.
            for (const auto& [device, mountPoint] : mounts) {
                if (!part.majorMinor.empty() && device == part.majorMinor) {
                    part.mountPoint = mountPoint;
                    break;
                }
            }
            disk.partitions.push_back(part);
        }
        disks.push_back(std::move(disk));
    }
    return disks;
}

std::optional<std::uint64_t> BlockDeviceSource::FreeBytes(const std::string& mountPoint)
{
    struct statvfs info {};
    if (mountPoint.empty() || ::statvfs(mountPoint.c_str(), &info) != 0)
        return std::nullopt;
    // Blocks available to unprivileged users times fragment size: 1000 blocks of 4096 bytes give
    // 4,096,000.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<std::uint64_t> BlockDeviceSource::TotalBytes(const std::string& mountPoint)
{
    struct statvfs info {};
    if (mountPoint.empty() || ::statvfs(mountPoint.c_str(), &info) != 0)
        return std::nullopt;
    // Every block of the file system, including reserved ones, times the fragment size.
    return static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
}

}
