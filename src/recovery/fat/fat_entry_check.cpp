#include "recovery/fat/fat_entry_check.h"

#include "recovery/fat/fat_chain.h"
#include "recovery/fat/fat_entries.h"
#include "results/scan_context.h"
#include "io/sector_reader.h"

#include <algorithm>
#include <string_view>

namespace stelvoran {

namespace {

// Attribute bits a short entry may carry: read-only, hidden, system, label,
// folder, archive.
constexpr std::uint8_t kKnownAttributes = 0x3F;
constexpr std::uint8_t kFolderAttribute = 0x10;
// The cluster numbers a FAT can address: 28 bits on FAT32, 16 on FAT16.
constexpr std::uint64_t kFat32ClusterMask = 0x0FFFFFFF;
constexpr std::uint32_t kMaxSectorsPerCluster = kMaxFatSectorsPerCluster;

bool IsForbiddenShortNameByte(std::uint8_t byte)
{
    return byte < 0x20 || std::string_view("\"*+,./:;<=>?[\\]|").find(static_cast<char>(byte)) != std::string_view::npos;
}

// One field of the 8.3 name (8 base bytes or 3 extension bytes). NUL bytes
// may pad the end of a field; a NUL followed by anything else is not a name.
bool IsShortNameField(Bytes field, bool base)
{
    bool padding = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const std::uint8_t byte = field[i];
        if (byte == 0x00) {
            padding = true;
            continue;
        }
        if (padding && byte != ' ')
            return false;
        if (base && i == 0 && (byte == kDeletedMarker || byte == kKanjiEscape))
            continue;
        if (IsForbiddenShortNameByte(byte))
            return false;
    }
    return true;
}

}

FatVolumeLimits FatLimitsFor(const ScanContext& session)
{
    // The range the user narrowed may end before the volume: take the
    // widest end known. A plain image file reports no length; then only the
    // FAT's size bounds the clusters.
    std::uint64_t sectors = std::max(session.target.endSector, session.target.rangeEnd);
    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    if (device.IsValid() && device.ByteLength() != 0)
        sectors = std::max(sectors, device.ByteLength() / kSectorSize);
    return FatLimitsFor(session.scanParams, sectors);
}

FatVolumeLimits FatLimitsFor(const VolumeParams& params, std::uint64_t volumeEndSector)
{
    FatVolumeLimits limits;
    const std::uint64_t spc = params.sectorsPerCluster;
    if (spc == 0 || spc > kMaxSectorsPerCluster)
        return limits;
    const bool fat32 = params.fileSystem == FsKind::Fat32;
    std::uint64_t formatLast = fat32 ? kLastFat32Cluster : kLastFat16Cluster;
    std::uint64_t last = formatLast;
    if (volumeEndSector != 0) {
        const std::uint64_t dataStart = params.ClusterSector(2);
        if (volumeEndSector <= dataStart)
            return limits;
        const std::uint64_t clusters = (volumeEndSector - dataStart) / spc;
        if (clusters == 0)
            return limits;
        last = clusters + 1;
    }
    if (params.sectorsPerFat != 0) {
        // One FAT sector holds 128 FAT32 or 256 FAT16 entries.
        const std::uint64_t fatEntries = static_cast<std::uint64_t>(params.sectorsPerFat) * (fat32 ? 128 : 256);
        if (fatEntries >= 3 && fatEntries - 1 < formatLast)
            formatLast = fatEntries - 1;
    }
    if (last > formatLast)
        last = formatLast;
    if (last < 2)
        return limits;
    limits.lastCluster = last;
    limits.dataBytes = (last - 1) * params.ClusterBytes();
    return limits;
}

bool IsPlausibleShortEntry(Bytes entry, bool fat32, const FatVolumeLimits& limits)
{
    if (entry.size() < kDirEntrySize)
        return false;
    const std::uint8_t attributes = entry[11];
    if ((attributes & ~kKnownAttributes) != 0)
        return false;
    if ((attributes & kVolumeLabelAttribute) != 0 && (attributes & kFolderAttribute) != 0)
        return false;
    // A name never starts with a space.
    if (entry[0] == ' ' || entry[0] == 0x00)
        return false;
    if (!IsShortNameField(entry.subspan(0, 8), true) || !IsShortNameField(entry.subspan(8, 3), false))
        return false;
    const std::uint64_t cluster = EntryFirstCluster(entry, fat32) & kFat32ClusterMask;
    if (cluster != 0 && (cluster < 2 || cluster > limits.lastCluster))
        return false;
    const std::uint64_t size = ReadU32(entry, 28).value_or(0);
    return size <= limits.dataBytes;
}

bool IsVolumeLabelEntry(Bytes entry, bool inRoot)
{
    return inRoot && entry.size() >= kDirEntrySize && entry[11] == kVolumeLabelAttribute;
}

}
