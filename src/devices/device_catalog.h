#pragma once

// The catalog of readable devices: physical disks (attached images now, block
// devices later) and the logical drives on them.
//
// Engines name devices by the system's raw paths, "\\.\PhysicalDrive%d" for a
// disk and "\\.\X:" for a logical drive. The catalog resolves such a path to
// the Linux file that holds it, with the byte range of the device inside that
// file. An absolute Linux path ("/...") resolves to itself, so tools and
// tests can also read a file directly.

#include "io/device_resolver.h"
#include "platform/block_devices.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

struct PhysicalDisk {
    int number { 0 };
    std::string devicePath;    // "\\.\PhysicalDrive%d"
    std::string file;          // image file or block device
    std::uint64_t sectorCount { 0 }; // 512-byte units
    std::uint32_t sectorBytes { 512 }; // the disk's own sector, its partition tables' unit
    bool isImage { false };
    bool removable { false };
    std::string vendor, model, revision, serial, bus;
    std::uint32_t heads { 255 };
    std::uint32_t sectorsPerTrack { 63 };
    std::uint64_t cylinders { 0 };
    // Why the probe of its partitions and volumes may be incomplete (a read
    // failed); empty when every read succeeded.
    std::string probeError;
};

struct LogicalDrive {
    char letter { 'D' };
    std::string devicePath;    // "\\.\X:"
    std::string file;          // file that holds the volume
    std::uint64_t fileOffset { 0 }; // byte offset of the volume inside `file`
    int disk { -1 };           // number of the physical disk that holds it
    std::uint32_t partitionNumber { 0 }; // 1-based; 0 for a bare volume
    std::uint64_t startSector { 0 };     // first sector on the disk
    std::uint64_t endSector { 0 };       // sector just past the volume on the disk
    std::string label;
    std::string fileSystem;    // "FAT16", "FAT32", "NTFS", or what the probe named
    std::string serial;
    std::string uuid;
    std::string mountPoint;    // where the volume is mounted, if it is
};

class DeviceCatalog final : public DeviceResolver {
public:
    // Attaches a raw image as the next physical disk and lists its volumes.
    // On failure returns false and puts a one-line reason in `error`.
    bool AttachImage(const std::string& path, std::string* error = nullptr);

    // Replaces the machine's disks (attached images stay) with the removable
    // and USB disks that `source` lists; their volumes become logical drives.
    // Internal fixed disks are never taken in.
    void RefreshBlockDevices(const BlockDeviceSource& source);

    std::vector<PhysicalDisk> Disks() const;
    std::vector<LogicalDrive> Drives() const;
    std::optional<PhysicalDisk> Disk(int number) const;
    std::optional<LogicalDrive> Drive(char letter) const;

    std::optional<ResolvedDevice> Resolve(std::string_view devicePath) const override;

    static std::string DiskPath(int number);
    static std::string DrivePath(char letter);

private:
    int NextDiskNumberLocked() const;
    char NextLetterLocked() const;

    mutable std::mutex m_mutex;
    std::vector<PhysicalDisk> m_disks;
    std::vector<LogicalDrive> m_drives;
};

}
