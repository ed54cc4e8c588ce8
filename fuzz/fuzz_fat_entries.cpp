// Decodes fuzzed bytes as FAT directory sectors: every entry's short name,
// long name (walking back into the preceding fuzzed sectors), shown name and
// name check, as the scan and the listing do.

#include "recovery/fat/fat_entries.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    Bytes device(data, size);
    const std::uint64_t sectors = size / 512;
    SectorFetch fetch = [&](std::uint64_t sector, std::span<std::uint8_t> buffer) {
        if (sector >= sectors || buffer.size() != 512)
            return false;
        std::memcpy(buffer.data(), data + sector * 512, 512);
        return true;
    };
    for (std::uint64_t sector = 0; sector < sectors; ++sector) {
        Bytes buffer = device.subspan(sector * 512, 512);
        for (std::size_t offset = 0; offset < 512; offset += 32) {
            Bytes entry = buffer.subspan(offset, 32);
            ShortName shortName = DecodeShortName(entry);
            bool valid = IsValidFileName(shortName.text);
            std::string longName = CollectLongName(buffer, offset, sector, fetch);
            std::string name = DisplayName(shortName.text, longName);
            (void)IsValidFileName(name);
            (void)EntryFirstCluster(entry, valid);
        }
    }
    // A buffer that is not a whole sector, and an entry offset past its end.
    Bytes tail = device.subspan(sectors * 512);
    (void)DecodeShortName(tail);
    (void)CollectLongName(tail, tail.size() + 64, sectors, fetch);
    return 0;
}
