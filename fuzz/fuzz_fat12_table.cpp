// Reads fuzzed bytes as a FAT12 table: every entry, and the chain from every
// cluster with a bound, as listing and saving follow them.

#include "formats/fat/fat12_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    Bytes table(data, size);
    for (std::uint32_t cluster = 0; cluster < kFat12MaxEntries + 2; ++cluster)
        (void)Fat12Entry(table, cluster);
    for (std::uint32_t cluster = 0; cluster < 64; ++cluster)
        (void)FollowFat12Chain(table, cluster, kFat12MaxEntries);
    return 0;
}
