#pragma once

// The Deep page's range scan of a logical drive: every sector of the drive
// is tested for an NTFS, FAT16 or FAT32 boot sector, and each new one becomes
// a row of the recognised-partition table and a "Recognised" item under the
// drive.

#include "results/tree_model.h"
#include "io/byte_reader.h"
#include "io/fs_kind.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace stelvoran {

class ScanContext;
class Page;

// Sectors read at a time (512 KiB).
inline constexpr std::uint32_t kRangeScanChunk = 1024;

// A boot sector the range scan accepts at sector `start` of a range ending
// at `end`: its file system, size and the boot-sector figures of its row
// (the cells "SPF" to "secondFAT", in column order).
struct RecognisedBoot {
    FsKind fileSystem { FsKind::None };
    std::uint64_t sectors { 0 };
    std::array<std::string, 8> figures;
    std::uint16_t backupSector { 0 }; // FAT32: where the volume keeps its boot-sector copy
};

// The range scan's tests: 0x55 0xAA, then "NTFS" at 3, "16" at 57, "32" at
// 85. The size is lowered so the volume ends inside the range.
std::optional<RecognisedBoot> RecogniseRangeSector(Bytes sector, std::uint64_t start, std::uint64_t end);

// Scans the drive of `driveItem` (a logical drive of the drive tree) from
// sector 0 to its sector count, on the calling thread. Stops between reads
// when the user stops the search; rows added by then stay.
void ScanDriveRange(ScanContext& session, Page& page, TreeHandle driveItem);

}
