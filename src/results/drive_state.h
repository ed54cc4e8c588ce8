#pragma once

// What device discovery, the partition-table walk and the lost-partition
// search keep for the run: the drive tree of the open page with the records
// its items carry, the per-disk partition list, the disk, identity and
// logical-drive lists, the current disk's figures, the properties list and
// range fields of the page, and the state of a running partition search.

#include "platform/block_devices.h"
#include "io/fs_kind.h"
#include "results/tree_model.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stelvoran {

// Disk numbers 0 to 25 and at most 26 partitions per disk.
inline constexpr int kMaxDisks = 26;
inline constexpr int kMaxPartitions = 26;
// Disk numbers that the listing probes (0 to 24).
inline constexpr int kProbedDisks = 25;

// Images of the drive tree's items.
inline constexpr int kImageComputer = 0;
inline constexpr int kImageLogicalGroup = 1;
inline constexpr int kImageVolume = 2; // partitions and logical drives
inline constexpr int kImageDisk = 3;   // "Physical Drives" and the disks

// Colour of partitions that a search found (dark green).
inline constexpr std::uint32_t kFoundColour = 0x008000;

// The page a listing or a search works for.
enum class PageKind { Basic, Deep, Photo, Signature, Video };
const char* ModeName(PageKind kind);

// The record a disk or logical-drive item of the drive tree carries.
struct DeviceEntry {
    bool isDisk { false };
    std::string label;
    std::string parentKind;     // media text of a disk, "Logical Drives" for a drive
    std::string modeName;
    // Logical drive
    std::string startText;
    std::string sectorsText;
    std::string fileSystemName;
    std::string volume;         // "E:"
    std::string volumeLabel;
    std::string sizeText;
    std::string freeText;
    std::string serialText;
    std::uint64_t driveMegabytes { 0 };
    std::uint64_t totalBytes { 0 };
    std::int32_t diskNumber { 0 };
    std::int32_t onDynamicDisk { 0 };
    std::uint64_t volumeStartSector { 0 };
    std::uint64_t volumeEndSector { 0 };
    // Disk
    std::string diskNumberText;
    std::string diskName;       // "Disk1"
    std::string model;
    std::string sizeAndMedia;
    std::array<std::string, 13> properties;
    std::uint64_t sizeMegabytes { 0 };
    // Geometry of a disk as numbers (the properties hold them as text).
    std::uint64_t cylinders { 0 };
    std::uint32_t heads { 0 };
    std::uint32_t sectorsPerTrack { 0 };
    std::uint64_t sectorCount { 0 };
    std::string devicePath;     // "\\.\PhysicalDrive%d" or "\\.\X:"
};

struct PartitionRecord {
    TreeHandle item { kNoItem };
    std::uint64_t start { 0 };
    std::uint64_t end { 0 };   // MBR/EBR: first sector after; GPT: last sector
    std::int32_t index { 0 };
    bool found { false };      // added by a partition search
};

// One row of the per-disk partition list.
struct DiskPartitions {
    std::int32_t count { 0 };
    std::array<std::string, kMaxPartitions> names;
    std::array<PartitionRecord, kMaxPartitions> records;
};

struct PropertyRow {
    std::string label;
    std::string value;
};

// The four number fields under the range slider: "Min", "Start Sector",
// "End Sector", "Max" (texts, as the user may edit the middle two).
struct RangeFields {
    std::string min, start, end, max;
};

// A disk that the listing found without partitions, for the automatic search.
struct SearchQueueEntry {
    std::uint64_t cylinders { 0 };
    std::uint32_t heads { 0 };
    std::uint32_t sectorsPerTrack { 0 };
    TreeHandle item { kNoItem };
    std::uint64_t sectorCount { 0 };
    std::string path;
    int diskNumber { 0 };
};

// Figures of the current disk that the disk probe reads.
struct CurrentDiskFigures {
    std::string capacityText;
    std::uint64_t cylinders { 0 };
    std::uint32_t heads { 0 };
    std::uint32_t sectorsPerTrack { 0 };
    std::string model;
};

struct DriveState {
    // The drive tree of the open page and the group items under "My Computer".
    TreeModel tree;
    TreeHandle myComputer { kNoItem };
    TreeHandle physicalDrives { kNoItem };
    TreeHandle logicalDrives { kNoItem };
    TreeHandle selectedItem { kNoItem };
    // Records of the disk and drive items; an item's data is its index + 1.
    std::vector<DeviceEntry> entries;
    // The page the drive tree belongs to.
    PageKind page { PageKind::Basic };
    // Where the machine's block devices are listed from; tests point it at a
    // fake sysfs. Off: only attached images are listed.
    BlockDeviceSource hardware;
    bool listHardware { true };

    // Per-disk partition list and the per-disk device paths.
    std::array<DiskPartitions, kMaxDisks> partitions;
    std::array<std::string, kMaxDisks> diskPaths;
    TreeHandle firstPartitionItem { kNoItem };
    // (disk number, media text) of every disk the listing probed.
    std::vector<std::pair<std::string, std::string>> diskList;
    std::vector<std::string> identityList;
    std::string currentIdentity;
    // "\\.\X:|%lld" per listed drive.
    std::vector<std::string> logicalDriveList;
    std::string currentLogicalDrivePath;
    int currentDiskIndex { 0 };
    std::uint64_t currentDiskSectors { 0 };
    std::uint64_t currentDiskMegabytes { 0 };
    CurrentDiskFigures figures;
    std::vector<SearchQueueEntry> searchQueue;
    // ListLogicalDrives ran for this entry into a mode.
    bool logicalDrivesListed { false };
    std::atomic<bool> listing { false };

    // The page's properties list, range fields, Deep file-system choice
    // (FAT12, FAT16, FAT32, exFAT, NTFS, or Unknown when none is chosen) and
    // the selection's name.
    std::vector<PropertyRow> properties;
    // Rows of the list when "Physical Drives" is selected: "No.", "Disk
    // number", "Name", "Value".
    std::vector<std::array<std::string, 4>> diskRows;
    RangeFields range;
    // Written by the partition search's worker and the page's choice box
    // (which is disabled while a search runs).
    std::atomic<FsKind> fsChoice { FsKind::Unknown };
    std::string selectionName;
    std::string recognisedKey;

    // Lost-partition search: kind (5 from a Search More Partitions button),
    // running flag, finds of the running search, validation mode.
    int searchKind { 0 };
    std::atomic<bool> searchRunning { false };
    std::atomic<bool> searchStop { false }; // the user stopped the search
    std::atomic<std::uint32_t> foundCount { 0 };
    bool validationMode { false };
    bool validationDecoded { false };
    bool recognisedAdded { false };
    TreeHandle lastRecognisedItem { kNoItem };
    bool startedWithLog { false };
};

}
