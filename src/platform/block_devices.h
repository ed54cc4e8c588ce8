#pragma once

// The machine's block devices as sysfs describes them: whole disks with their
// removable flag, size, vendor, model, revision, serial, bus and geometry,
// and their partitions with device numbers and mount points.
//
// The roots are constructor arguments so that tests can list a fake sysfs
// tree, fake device nodes (image files) and a fake mount table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stelvoran {

struct BlockPartition {
    std::string name;          // "sdb1"
    std::uint32_t number { 0 };
    std::uint64_t startSector { 0 };
    std::uint64_t sectorCount { 0 };
    std::string majorMinor;    // "8:17"
    std::string mountPoint;    // empty when not mounted
};

struct BlockDisk {
    std::string name;          // "sdb"
    std::string devNode;       // "/dev/sdb"
    bool removable { false };
    std::uint64_t sectorCount { 0 };
    std::string vendor, model, revision, serial;
    std::string bus;           // the bus-type name: "USB", "SATA", "SCSI", ...
    bool busIsUsb { false };
    std::uint32_t heads { 255 };
    std::uint32_t sectorsPerTrack { 63 };
    std::vector<BlockPartition> partitions;
};

// Bus-type names by the bus-type number of the storage query; numbers above
// 13 are treated like 13 (no name).
std::string BusTypeName(unsigned busType);

class BlockDeviceSource {
public:
    explicit BlockDeviceSource(std::string sysfsRoot = "/sys", std::string devRoot = "/dev",
        std::string mountInfo = "/proc/self/mountinfo");

    // Whole disks in device-name order (loop, RAM, device-mapper and optical
    // devices are left out: they are not disks a card or stick appears as).
    std::vector<BlockDisk> ListDisks() const;

    // Free bytes of the file system mounted at `mountPoint`.
    static std::optional<std::uint64_t> FreeBytes(const std::string& mountPoint);
    static std::optional<std::uint64_t> TotalBytes(const std::string& mountPoint);

    // A disk is listed when it holds removable media or sits on USB.
    static bool IsListed(const BlockDisk& disk) { return disk.removable || disk.busIsUsb; }

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
    std::string m_mountInfo;
};

}
