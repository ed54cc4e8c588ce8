// Decodes fuzzed bytes as the start of a 64 MiB disk (the rest reads as
// zeros): the MBR at sector 0, the EBR chain behind every extended entry,
// the GPT header at sector 1 and the entries of its array that lie in the
// bytes, and the file-system name of every partition's first sector. A chain
// must stay within its bounds: inside the disk, no EBR read twice.

#include "formats/fs_recognition.h"
#include "formats/mbr_gpt/gpt_entries.h"
#include "formats/mbr_gpt/mbr_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    constexpr std::uint64_t kDiskSectors = (64u << 20) / 512;
    if (size < 512)
        return 0;
    auto sectorAt = [&](std::uint64_t sector) {
        std::array<std::uint8_t, 512> bytes {};
        if (sector < size / 512)
            std::memcpy(bytes.data(), data + sector * 512, 512);
        return bytes;
    };
    auto name = [&](std::uint64_t sector) { (void)RecogniseFileSystem(sectorAt(sector)); };

    const MbrTable table = DecodeMbr(Bytes(data, 512));
    for (const MbrEntry& entry : table.entries) {
        if (entry.start < kDiskSectors)
            name(entry.start);
        if (!IsExtendedType(entry.type))
            continue;
        std::set<std::uint64_t> read;
        auto readSector = [&](std::uint64_t sector, std::span<std::uint8_t> buffer) {
            if (sector >= kDiskSectors || !read.insert(sector).second)
                std::abort();
            const auto bytes = sectorAt(sector);
            std::copy_n(bytes.begin(), std::min(buffer.size(), bytes.size()), buffer.begin());
        };
        for (const LogicalPartition& logical : DecodeEbrChain(readSector, entry.start, kDiskSectors)) {
            if (logical.start >= kDiskSectors || IsExtendedType(logical.entry.type) || logical.entry.type == 0)
                std::abort();
            name(logical.start);
        }
        if (read.size() > static_cast<std::size_t>(kMaxEbrChain))
            std::abort();
    }

    if (size < 1024)
        return 0;
    auto array = DecodeGptHeader(Bytes(data + 512, 512), kDiskSectors);
    const GptEntryArray place = array ? *array : GptEntryArray {};
    for (std::uint64_t i = 0; i < place.count; ++i) {
        const std::uint64_t offset = place.firstSector * 512 + i * place.entrySize;
        if (offset + place.entrySize > size)
            break;
        const GptEntry entry = DecodeGptEntry(Bytes(data + offset, place.entrySize));
        if (!entry.IsUnused() && entry.firstLba < kDiskSectors)
            name(entry.firstLba);
    }
    return 0;
}
