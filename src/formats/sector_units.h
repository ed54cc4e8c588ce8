#pragma once

// Positions on a device are counted in 512-byte units; a FAT or NTFS volume
// may declare larger sectors.

#include <cstdint>

namespace stelvoran {

// 512-byte units per volume sector for a sector size field: 2, 4 or 8 for
// 1,024, 2,048 and 4,096 bytes, else 1.
constexpr std::uint32_t UnitsPerVolumeSector(std::uint32_t bytesPerSector)
{
    switch (bytesPerSector) {
    case 1024:
        return 2;
    case 2048:
        return 4;
    case 4096:
        return 8;
    default:
        return 1;
    }
}

}
