#include "formats/fat/fat_dir_start.h"

namespace stelvoran {

bool IsDirectoryStart(Bytes sector, std::optional<DotClusterCheck> check)
{
    ByteReader reader(sector);
    if (!reader.Matches(0, ". ") || !reader.Matches(32, ".. "))
        return false;
    if (!check)
        return true;
    // The first cluster: the low word at 26, and on FAT32 the high word at 20.
    const std::uint32_t low = reader.U16(26);
    const std::uint32_t high = check->fat32 ? reader.U16(20) : 0;
    return ((high << 16) | low) == check->cluster;
}

}
