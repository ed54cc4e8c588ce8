// Reads fuzzed bytes as a FAT of each width: single entries (FAT12 ones
// straddling sectors), the plan of a deleted file's clusters over them, and
// the check that a cluster continues a lost folder.

#include "formats/fat/fat_table.h"
#include "memory_image.h"
#include "recovery/fat/fat_directory.h"
#include "io/sector_reader.h"

#include <fcntl.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 4)
        return 0;
    fuzz::MemoryImage image(data + 4, size - 4);
    if (!image.Valid())
        return 0;
    const int fd = ::open(image.Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DeviceHandle device(fd, 0, size - 4);
    static const FsKind kSystems[] = { FsKind::Fat12, FsKind::Fat16, FsKind::Fat32 };
    VolumeParams params;
    params.fileSystem = kSystems[data[0] % 3];
    params.sectorsPerFat = data[1] % 16;
    FatTable table(params, device, data[1] & 0x80 ? 0 : 1);
    const std::uint32_t first = data[2];
    for (std::uint32_t cluster = 0; cluster < 300; ++cluster)
        (void)table.Entry(first + cluster);
    (void)PlanUnchainedClusters(table, first, data[3] % 64, 2 + (data[3] * 7u) % 400);

    FatVolumeLimits limits { 1000, 1u << 20 };
    Bytes bytes(data + 4, size - 4);
    (void)ContinuesLostFolder(bytes, (data[0] & 1) != 0, limits);
    return 0;
}
