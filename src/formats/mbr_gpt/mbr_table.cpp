/*
 * Decodes the classic MBR partition table of one sector and follows the chain of extended boot
 * records through an extended partition. DecodeMbr gives the signature and the four entries, and
 * DecodeEbrChain applies it to each EBR in turn, gathering its logical partitions.
 */
#include "formats/mbr_gpt/mbr_table.h"

#include <set>

namespace stelvoran {

bool IsExtendedType(std::uint8_t type)
{
    return type == 0x05 || type == 0x0F;
}

MbrTable DecodeMbr(Bytes sector)
{
    ByteReader reader(sector);
    MbrTable table;
    table.signature = reader.U16(510);
    for (int i = 0; i < kMbrEntryCount; ++i) {
        const std::size_t offset = kMbrFirstEntry + kMbrEntrySize * static_cast<std::size_t>(i);
        MbrEntry& entry = table.entries[static_cast<std::size_t>(i)];
        entry.type = reader.U8(offset + 4);
        entry.start = reader.U32(offset + 8);
        entry.size = reader.U32(offset + 12);
    }
    return table;
}

std::vector<LogicalPartition> DecodeEbrChain(const ReadSectorFn& read, std::uint64_t chainBase,
    std::uint64_t diskSectors)
{
    std::vector<LogicalPartition> found;
    std::set<std::uint64_t> visited;
    std::array<std::uint8_t, 512> ebr {};
    // A link counts from chainBase, the extended partition's start, not from the current EBR, so
    // zero makes the first step read chainBase itself.
    std::uint64_t linkOffset = 0;
    for (int step = 0; step < kMaxEbrChain; ++step) {
        // 32-bit offset on a 64-bit base: the sum cannot wrap.
        const std::uint64_t ebrSector = chainBase + linkOffset;
        // A sector seen before ends the walk, so a looping chain stops, as does a link past the
        // disk.
        if (!visited.insert(ebrSector).second || ebrSector >= diskSectors)
            break;
        // Cleared first, so bytes the read leaves unfilled decode as zero: no entries and no link,
        // which ends the chain.
        ebr.fill(0);
        read(ebrSector, ebr);
        const MbrTable table = DecodeMbr(ebr);
        bool linked = false;
        for (const MbrEntry& entry : table.entries) {
            if (entry.type == 0)
                continue;
            if (IsExtendedType(entry.type)) {
                // When one EBR holds several extended entries, the last one wins.
                linkOffset = entry.start;
                linked = true;
                continue;
            }
            // A logical partition's start counts from its own EBR, unlike the link.
            const std::uint64_t start = ebrSector + entry.start;
            if (start >= diskSectors)
                continue;
            found.push_back({ ebrSector, entry, start });
        }
        if (!linked)
            break;
    }
    return found;
}

}
