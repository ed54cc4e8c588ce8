// Follows cluster chains through a fuzzed FAT. The first bytes choose FAT16
// or FAT32, the FAT's place and size and the first cluster; the rest is the
// device. Every chain must end, without repeats, within the FAT's entries.

#include "recovery/fat/fat_chain.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 10)
        return 0;
    const bool fat32 = data[0] & 1;
    VolumeParams params;
    params.firstFat = data[1] % 4;
    params.sectorsPerFat = ReadU32(Bytes(data, size), 2).value_or(0);
    const std::uint32_t first = ReadU32(Bytes(data, size), 6).value_or(0);
    const std::uint8_t* device = data + 10;
    const std::uint64_t sectors = (size - 10) / 512;
    SectorFetch fetch = [&](std::uint64_t sector, std::span<std::uint8_t> buffer) {
        if (sector >= sectors || buffer.size() != 512)
            return false;
        std::memcpy(buffer.data(), device + sector * 512, 512);
        return true;
    };
    std::vector<std::uint32_t> chain = FollowFatChain(params, fat32, first, fetch, nullptr);
    std::unordered_set<std::uint32_t> seen(chain.begin(), chain.end());
    if (seen.size() != chain.size() || chain.empty() || chain.front() != first)
        std::abort();
    // A chain ends within the entries the fuzzed sectors can hold.
    if (chain.size() > sectors * 256 + 1)
        std::abort();
    return 0;
}
