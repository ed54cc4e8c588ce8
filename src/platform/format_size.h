#pragma once

// Size texts and the labels of disks and drives as the drive tree shows them.

#include "platform/device_catalog.h"

#include <cstdint>
#include <string>

namespace stelvoran {

// "%u Byte" below 1,024 bytes, else "%6.2f %cB" with the letters "KMGTPEZY"
// (padded to six characters; callers trim), or "Unknown Size".
std::string FormatSize(std::uint64_t bytes);
std::string Trim(const std::string& text);

// "Removable Media (Disk1 - 7.45 GB)"
std::string DiskLabel(const PhysicalDisk& disk);
// "E:\ (7.45 GB - CARD - FAT32)"
std::string DriveLabel(const LogicalDrive& drive);

}
