// Decodes fuzzed bytes as a GPT disk: the header at sector 1 against a few
// disk sizes, then one pass over the entry array it describes. The array
// must stay within the bounds the decoder promises.

#include "memory_image.h"

#include "formats/mbr_gpt/gpt_entries.h"
#include "io/sector_reader.h"

#include <cstdlib>
#include <fcntl.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 2 * kSectorSize)
        return 0;
    Bytes header(data + kSectorSize, kSectorSize);
    const std::uint64_t diskSectors = size / kSectorSize;
    for (std::uint64_t disk : { std::uint64_t { 0 }, diskSectors, std::uint64_t { 1 } << 32 }) {
        auto array = DecodeGptHeader(header, disk);
        if (!array)
            continue;
        if (array->count > kMaxGptEntries || array->entrySize < 128 || array->entrySize > kMaxGptEntrySize
            || array->firstSector < 2 || (disk != 0 && array->firstSector >= disk))
            std::abort();
        if (disk != 0 && array->count * array->entrySize > (disk - array->firstSector) * kSectorSize)
            std::abort();
    }
    fuzz::MemoryImage image(data, size);
    if (!image.Valid())
        return 0;
    int fd = ::open(image.Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DeviceHandle device(fd, 0, size);
    std::uint64_t visited = 0;
    const GptEntryArray array = LocateGptEntries(device, diskSectors);
    ForEachGptEntry(device, array, [&](Bytes entry) {
        if (entry.size() != array.entrySize)
            std::abort();
        ++visited;
        return true;
    });
    if (visited > array.count)
        std::abort();
    return 0;
}
