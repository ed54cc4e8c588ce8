#pragma once

// Where the Deep sweep finds a volume's cluster bitmap ($Bitmap, record 6):
// among the records it reads, the MFT's own record (record 0) whose first
// data run points back at the sector it was found in is the volume's MFT,
// and record 6 lies six records after it. The states of deleted files found
// by the sweep are then judged against that bitmap, as the Basic search
// judges them.

#include "io/byte_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace stelvoran {

struct DeepRecord;

class DeepBitmapNote {
public:
    // Records outside [volumeStart, volumeEnd) belong to no MFT of the volume.
    DeepBitmapNote(std::uint64_t volumeStart, std::uint64_t volumeEnd);

    // Keeps what the in-use records 0 and 6 that `record` (decoded from
    // `bytes`, fix-ups not applied) tells; other records are passed over.
    void Consider(const DeepRecord& record, Bytes bytes, std::uint64_t sector);

    // The sector of the bitmap record: six records after the first record 0
    // whose MFT starts, by its own first run, at its own sector when a
    // cluster is `sectorsPerCluster` sectors, with an in-use record 6 found
    // there. Nothing when no record 0 checks out.
    std::optional<std::uint64_t> BitmapRecordSector(std::uint32_t sectorsPerCluster) const;

private:
    struct MftStart {
        std::uint64_t sector;
        std::uint64_t firstCluster; // the MFT's first cluster by its first run
        std::uint32_t recordSectors;
    };

    std::uint64_t m_start;
    std::uint64_t m_end;
    std::vector<MftStart> m_mftStarts;
    std::vector<std::uint64_t> m_bitmapSectors;
};

}
