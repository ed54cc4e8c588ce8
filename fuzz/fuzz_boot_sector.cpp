// Decodes fuzzed bytes as the boot sector of a FAT or NTFS volume through
// every pure reader the scans build on: the validated BPB, the FAT16 and
// FAT32 fields in 512-byte sectors and the positions they give, the FAT12
// cluster count, the NTFS fields and record size, and the file-system name.
// The first byte places the volume on the disk.

#include "formats/fat/fat_bpb.h"
#include "formats/fs_recognition.h"
#include "formats/ntfs/ntfs_boot.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 1)
        return 0;
    // Starts from sector 0 to past 2^32, where 32-bit positions end.
    static const std::uint64_t kStarts[] = { 0, 63, 2048, UINT32_MAX - 8, std::uint64_t { 1 } << 40 };
    const std::uint64_t start = kStarts[data[0] % 5];
    Bytes sector(data + 1, size - 1);

    (void)DecodeFatBpb(sector);
    for (bool fat32 : { false, true }) {
        const FatBootFields fields = fat32 ? ReadFat32BootFields(sector) : ReadFat16BootFields(sector);
        if (auto layout = FatLayoutFromFields(start, fields, fat32)) {
            // Positions kept in 32 bits lie where the fields put them.
            if (layout->firstFat != start + fields.reservedSectors)
                std::abort();
        }
    }
    if (auto clusters = FatClusterCount(sector); clusters && *clusters > UINT32_MAX)
        std::abort();
    const NtfsBootFields ntfs = ReadNtfsBootFields(sector);
    if (IsValidClusterSize(ntfs.sectorsPerCluster))
        (void)NtfsSectorsPerRecord(ntfs.clustersPerRecord, ntfs.sectorsPerCluster);
    (void)RecogniseFileSystem(sector);
    return 0;
}
