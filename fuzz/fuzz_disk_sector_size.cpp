// Tells the sector size of fuzzed bytes taken as the start of a disk: a GPT
// header at byte 512, 1,024, 2,048 or 4,096, else an MBR whose first
// partition's boot sector is looked for at each size. The answer is always
// one of the sizes a disk may have.

#include "formats/mbr_gpt/disk_sector_size.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    auto read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        // Bytes past the input read as zeros, as a sparse image's do.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t { 0 });
        if (offset >= size)
            return true;
        const std::size_t from = static_cast<std::size_t>(offset);
        std::copy_n(data + from, std::min(buffer.size(), size - from), buffer.begin());
        return true;
    };
    const std::uint32_t bytes = DetectDiskSectorBytes(read);
    if (std::find(std::begin(kDiskSectorSizes), std::end(kDiskSectorSizes), bytes) == std::end(kDiskSectorSizes))
        std::abort();
    return 0;
}
