#include "devices/volume_probe.h"

#include "platform/unique_fd.h"
#include "platform/error_text.h"
#include "formats/mbr_gpt/disk_sector_size.h"
#include "formats/mbr_gpt/gpt_entries.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <optional>
#include <span>
#include <vector>

namespace stelvoran {

namespace {

struct ProbeDeleter {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
using ProbePtr = std::unique_ptr<blkid_struct_probe, ProbeDeleter>;

std::string LookupTag(blkid_probe probe, const char* name)
{
    const char* value = nullptr;
    std::size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || value == nullptr)
        return {};
    // libblkid counts the terminating NUL in the length.
    std::string text(value, length);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The first sector of a volume or disk: when it cannot be read, no probe can
// tell what the device holds, and the reason is worth telling.
std::string FirstSectorError(int fd, std::uint64_t offset)
{
    std::uint8_t sector[512];
    ssize_t got = -1;
    do {
        got = ::pread(fd, sector, sizeof sector, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got >= 0)
        return {};
    return "sector " + std::to_string(offset / 512) + " could not be read: " + ErrorText(errno);
}

// Probes the file system in [offset, offset + size) of an open file. False
// when the probe failed (libblkid reports read errors so).
bool ProbeFileSystem(int fd, std::uint64_t offset, std::uint64_t size, ProbedVolume& volume)
{
    ProbePtr probe(blkid_new_probe());
    if (!probe)
        return true;
    if (blkid_probe_set_device(probe.get(), fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(size)) != 0)
        return true;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(probe.get(), 0);
    const int probed = blkid_do_safeprobe(probe.get());
    if (probed != 0)
        return probed != -1;
    volume.fileSystem = NormaliseProbedFsName(LookupTag(probe.get(), "TYPE"), LookupTag(probe.get(), "VERSION"));
    volume.label = LookupTag(probe.get(), "LABEL");
    volume.uuid = LookupTag(probe.get(), "UUID");
    return true;
}

}

std::string NormaliseProbedFsName(const std::string& type, const std::string& version)
{
    if (type == "vfat" || type == "msdos") {
        if (version == "FAT32")
            return "FAT32";
        if (version == "FAT16")
            return "FAT16";
        if (version == "FAT12")
            return "FAT12";
        return "FAT";
    }
    if (type == "ntfs")
        return "NTFS";
    return type;
}

namespace {

// Reads exactly buffer.size() bytes at `offset`; false on a short or failed read.
bool ReadExactly(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Tables longer than this (2 MiB of 128-byte entries) are walked here in
// chunks rather than read whole into memory by the partition library.
constexpr std::uint32_t kLibraryGptEntries = 16384;

// The GPT array a header describes, when its header claims more entries than
// fit where the scheme puts them (before the first usable sector, inside the
// disk), or more than kLibraryGptEntries. The partition library would read
// and allocate all it claims (a gigabyte for 8 million entries), so such a
// table is walked here instead.
std::optional<GptEntryArray> OversizedGptArray(int fd, std::uint64_t sectors, std::uint32_t sectorBytes,
    bool& oversized)
{
    oversized = false;
    std::array<std::uint8_t, 512> header {};
    if (!ReadExactly(fd, sectorBytes, header) || !ByteReader(header).Matches(0, "EFI PART"))
        return std::nullopt;
    auto array = DecodeGptHeader(header, sectors / UnitsPerDiskSector(sectorBytes), sectorBytes);
    const std::uint32_t claimed = ByteReader(header).U32(80);
    oversized = !array || array->count < claimed || claimed > kLibraryGptEntries;
    return array;
}

// The used entries of a bounded GPT array, read in one pass of large chunks.
void WalkGptVolumes(int fd, const GptEntryArray& array, ProbedDevice& result)
{
    constexpr std::size_t kChunkBytes = 256 * 1024;
    std::vector<std::uint8_t> chunk(kChunkBytes);
    const std::uint64_t total = std::min(array.count, kMaxGptEntries) * array.entrySize;
    const std::uint64_t units = UnitsPerDiskSector(array.sectorBytes);
    // Sectors past this lie beyond any disk (and their products would wrap).
    constexpr std::uint64_t kLbaLimit = UINT64_MAX / 8192;
    if (array.firstSector >= kLbaLimit)
        return;
    std::uint64_t used = 0;
    std::uint32_t number = 0;
    for (std::uint64_t done = 0; done < total; done += chunk.size()) {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, total - done)));
        if (!ReadExactly(fd, array.firstSector * array.sectorBytes + done, chunk))
            return;
        for (std::size_t offset = 0; offset + array.entrySize <= chunk.size(); offset += array.entrySize) {
            ++number;
            Bytes entry(chunk.data() + offset, array.entrySize);
            const GptEntry decoded = DecodeGptEntry(entry);
            if (decoded.IsUnused())
                continue;
            // Each used entry costs a probe: a bounded number of them.
            if (++used > kMaxGptUsedEntries)
                return;
            if (decoded.lastLba < decoded.firstLba || decoded.firstLba >= kLbaLimit)
                continue;
            // In 512-byte units, as every position is kept.
            const std::uint64_t first = decoded.firstLba * units;
            const std::uint64_t last = (std::min(decoded.lastLba, kLbaLimit) + 1) * units - 1;
            if (first >= result.sectorCount)
                continue;
            ProbedVolume volume;
            volume.partitionNumber = number;
            volume.startSector = first;
            volume.sectorCount = std::min(last, result.sectorCount - 1) - first + 1;
            ProbeFileSystem(fd, first * 512, volume.sectorCount * 512, volume);
            result.volumes.push_back(volume);
        }
    }
}

}

std::uint32_t DiskSectorBytesOf(int fd)
{
    // A block device knows its logical sector size; an image file is asked
    // through its tables.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISBLK(status.st_mode)) {
        int size = 0;
        if (::ioctl(fd, BLKSSZGET, &size) == 0 && size > 0)
            return UnitsPerDiskSector(static_cast<std::uint32_t>(size)) * 512;
        return 512;
    }
    return DetectDiskSectorBytes([fd](std::uint64_t byteOffset, std::span<std::uint8_t> buffer) {
        return ReadExactly(fd, byteOffset, buffer);
    });
}

ProbedDevice ProbeDevice(const std::string& path)
{
    ProbedDevice result;
    const UniqueFd device(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!device.IsValid())
        return result;
    const int fd = device.Get();

    ProbePtr probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0)
        return result;
    result.opened = true;
    auto bytes = static_cast<std::uint64_t>(blkid_probe_get_size(probe.get()));
    result.sectorCount = bytes / 512;
    result.sectorBytes = DiskSectorBytesOf(fd);
    // The partition library counts the tables in this size and still gives
    // starts and sizes in 512-byte units.
    if (result.sectorBytes != 512)
        blkid_probe_set_sectorsize(probe.get(), result.sectorBytes);

    bool oversized = false;
    auto gpt = OversizedGptArray(fd, result.sectorCount, result.sectorBytes, oversized);
    if (oversized && gpt) {
        result.hasPartitionTable = true;
        WalkGptVolumes(fd, *gpt, result);
        return result;
    }

    blkid_probe_enable_partitions(probe.get(), 1);
    blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS);
    blkid_probe_enable_superblocks(probe.get(), 0);
    blkid_partlist list = nullptr;
    result.readError = FirstSectorError(fd, 0);
    const int probed = blkid_do_safeprobe(probe.get());
    if (probed == 0)
        list = blkid_probe_get_partitions(probe.get());
    else if (probed == -1 && result.readError.empty())
        result.readError = "the partition table could not be probed";
    int count = list ? blkid_partlist_numof_partitions(list) : 0;
    if (count > 0) {
        result.hasPartitionTable = true;
        for (int i = 0; i < count; ++i) {
            blkid_partition part = blkid_partlist_get_partition(list, i);
            if (!part)
                continue;
            // Extended-partition containers hold no volume of their own.
            if (blkid_partition_is_extended(part))
                continue;
            ProbedVolume volume;
            volume.partitionNumber = static_cast<std::uint32_t>(blkid_partition_get_partno(part));
            auto start = blkid_partition_get_start(part);
            auto size = blkid_partition_get_size(part);
            if (start < 0 || size <= 0)
                continue;
            volume.startSector = static_cast<std::uint64_t>(start);
            volume.sectorCount = static_cast<std::uint64_t>(size);
            if (volume.startSector >= result.sectorCount)
                continue;
            if (!ProbeFileSystem(fd, volume.startSector * 512, volume.sectorCount * 512, volume)
                && result.readError.empty()) {
                result.readError = FirstSectorError(fd, volume.startSector * 512);
                if (result.readError.empty())
                    result.readError = "partition " + std::to_string(volume.partitionNumber) + " could not be probed";
            }
            result.volumes.push_back(volume);
        }
        return result;
    }

    // No partition table: the device may hold one bare volume.
    ProbedVolume whole;
    whole.sectorCount = result.sectorCount;
    if (!ProbeFileSystem(fd, 0, bytes, whole) && result.readError.empty())
        result.readError = "the volume could not be probed";
    if (!whole.fileSystem.empty())
        result.volumes.push_back(whole);
    return result;
}

}
