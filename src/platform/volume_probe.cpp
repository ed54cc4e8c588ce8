/*
 * Reads what libblkid can tell about a device or image file. ProbeDevice opens it read-only, takes
 * its size in 512-byte sectors and its partition table, and runs ProbeFileSystem on the byte range
 * of each partition that is not an extended container to fill in file-system name, label and UUID.
 * Without a partition table the whole device is probed as one volume.
 */
#include "platform/volume_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace stelvoran {

namespace {

// Lets ProbePtr free the probe on every return path.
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
    // Drops every trailing NUL, so a 5-byte value "ABCD\0" becomes "ABCD".
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Probes the file system in [offset, offset + size) of an open file.
void ProbeFileSystem(int fd, std::uint64_t offset, std::uint64_t size, ProbedVolume& volume)
{
    ProbePtr probe(blkid_new_probe());
    if (!probe)
        return;
    // Confines the probe to [offset, offset + size), so only a superblock inside this partition is
    // found.
    if (blkid_probe_set_device(probe.get(), fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(size)) != 0)
        return;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(probe.get(), 0);
    // Any result other than 0 returns with `volume`'s file system, label and UUID left as they
    // were.
    if (blkid_do_safeprobe(probe.get()) != 0)
        return;
    volume.fileSystem = NormaliseProbedFsName(LookupTag(probe.get(), "TYPE"), LookupTag(probe.get(), "VERSION"));
    volume.label = LookupTag(probe.get(), "LABEL");
    volume.uuid = LookupTag(probe.get(), "UUID");
}

}

// "vfat" or "msdos" with VERSION "FAT16" gives "FAT16", and with a VERSION other than FAT32, FAT16
// or FAT12 just "FAT"; "ntfs" gives "NTFS"; any other type is returned unchanged.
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

ProbedDevice ProbeDevice(const std::string& path)
{
    ProbedDevice result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    // Declared before the probe, so on every return the probe is freed first and the descriptor it
    // reads is closed after it.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };

    ProbePtr probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0)
        return result;
    result.opened = true;
    auto bytes = static_cast<std::uint64_t>(blkid_probe_get_size(probe.get()));
    // Whole 512-byte sectors: a 1,000,000,000-byte image gives 1,953,125.
    result.sectorCount = bytes / 512;

    blkid_probe_enable_partitions(probe.get(), 1);
    blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS);
    blkid_probe_enable_superblocks(probe.get(), 0);
    blkid_partlist list = nullptr;
    if (blkid_do_safeprobe(probe.get()) == 0)
        list = blkid_probe_get_partitions(probe.get());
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
            // A partition starting at or past the device's sector count is not listed.
            if (volume.startSector >= result.sectorCount)
                continue;
            // libblkid gives start and size in 512-byte sectors, so they are turned into bytes
            // here; the volume is listed even when no file system was recognised in it.
            ProbeFileSystem(fd, volume.startSector * 512, volume.sectorCount * 512, volume);
            result.volumes.push_back(volume);
        }
        return result;
    }

    // No partition table: the device may hold one bare volume.
    ProbedVolume whole;
    whole.sectorCount = result.sectorCount;
    ProbeFileSystem(fd, 0, bytes, whole);
    if (!whole.fileSystem.empty())
        result.volumes.push_back(whole);
    return result;
}

}
