#pragma once

// Device discovery: fills the page's drive tree with the removable and
// external disks (and their partitions) under "Physical Drives" and their
// volumes under "Logical Drives", both under "My Computer"; builds the
// records the items carry, the disk, identity and logical-drive lists, and
// the properties lists shown beside the tree.

#include "devices/device_catalog.h"
#include "results/tree_model.h"
#include "results/drive_state.h"

#include <array>
#include <string>

namespace stelvoran {

class ScanContext;
class Page;

// Labels of the thirteen disk property rows and the nine drive rows.
extern const std::array<const char*, 13> kDiskPropertyLabels;
extern const std::array<const char*, 9> kDrivePropertyLabels;

// "Removable Media", "External hard disk media" (fixed media on USB) or
// "Fixed hard disk media".
std::string MediaText(const PhysicalDisk& disk);
// The bus name the disk's listing shows (empty for an attached image).
std::string DiskBusName(const PhysicalDisk& disk);
// vendor (if any) + " " + product + " " + bus name + " Device", trimmed.
std::string DiskModelText(const PhysicalDisk& disk);
// model || capacity text || total sectors || disk number, trimmed.
std::string IdentityString(const PhysicalDisk& disk);
// A volume serial as the system shows it ("%X" of the 32-bit serial) from
// the file system's UUID text.
std::string VolumeSerialText(const std::string& uuid);

// The record an item of the drive tree carries, or null.
DeviceEntry* EntryOf(ScanContext& session, TreeHandle item);
const DeviceEntry* EntryOf(const ScanContext& session, TreeHandle item);

// Rebuilds the drive tree: the machine's disks (when enabled), the physical
// disks with their partitions, then the logical drives.
void RefreshDriveTree(ScanContext& session, Page& page);
void ListPhysicalDisks(ScanContext& session, Page& page);
// letters: "ALL" or a set of drive letters.
void ListLogicalDrives(ScanContext& session, const std::string& letters);
// Fills the disk number, the volume's range on it and the dynamic-disk mark.
void MapVolumeToDisk(ScanContext& session, DeviceEntry& entry, const LogicalDrive& drive);

// Refreshes the tree and, while it is empty, shows the no-device dialog
// (Retry lists again). True when at least one device is listed.
bool ListDevicesOrAsk(ScanContext& session, Page& page);
// True when the tree lists any disk or logical drive.
bool HasDevices(const ScanContext& session);

void ShowDiskProperties(ScanContext& session, TreeHandle diskItem);
void ShowDriveProperties(ScanContext& session, TreeHandle driveItem);
// Makes the disk item under `parentItem` whose label contains
// " (Disk%d - " current: its sector count, size, model and identity.
void LoadDiskFigures(ScanContext& session, int diskNumber, TreeHandle parentItem);

// The disk item of a disk number under "Physical Drives", or kNoItem.
TreeHandle DiskItem(const ScanContext& session, int diskNumber);
// The drive item of a letter under "Logical Drives", or kNoItem.
TreeHandle DriveItem(const ScanContext& session, char letter);

}
