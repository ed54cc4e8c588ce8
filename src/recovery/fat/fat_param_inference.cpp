// Inferring the parameters of a FAT volume whose boot sector is unusable:
// the first FAT is found by its signature, and the cluster size and the data
// area by two subdirectory clusters whose "." entries name their clusters.

#include "recovery/fat/boot_sector.h"

#include "formats/fat/fat_bpb.h"
#include "formats/fat/fat_dir_start.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"
#include "io/byte_reader.h"
#include "io/checked_sum.h"

#include <cstdio>
#include <vector>

namespace stelvoran {

namespace {

// Windows in which the first FAT's signature is looked for, relative to the
// volume start.
constexpr std::uint64_t kFat16ReservedFrom = 0, kFat16ReservedTo = 10;
constexpr std::uint64_t kFat32ReservedFrom = 30, kFat32ReservedTo = 60;
// Assumed reserved sectors when no signature is found.
constexpr std::uint32_t kFat16DefaultReserved = 1, kFat32DefaultReserved = 32;
// Assumed FAT16 root directory: 512 entries.
constexpr std::uint32_t kFat16AssumedRootSectors = 32;
// Sectors read per chunk while looking for directory clusters.
constexpr std::size_t kChunkSectors = 512;

std::uint32_t DotCluster(const std::uint8_t* sector, bool withHighWord)
{
    ByteReader reader(Bytes(sector, 64));
    std::uint32_t low = reader.U16(26);
    std::uint32_t high = withHighWord ? reader.U16(20) : 0;
    return (high << 16) | low;
}

}

bool InferFatParams(ScanContext& session, Page& page)
{
    const ScanTarget& target = session.target;
    const bool fat32 = target.fileSystem == FsKind::Fat32;
    if (!fat32 && target.fileSystem != FsKind::Fat16)
        return false;
    DeviceHandle device = session.reader.OpenDevice(target.devicePath);
    if (!device.IsValid())
        return false;

    const std::uint64_t start = target.startSector;
    const std::uint64_t end = target.endSector;
    VolumeParams& params = session.decodedParams;

    // The first FAT begins with F8 FF; the last match in the window wins.
    std::uint32_t reserved = 0;
    {
        std::uint64_t from = start + (fat32 ? kFat32ReservedFrom : kFat16ReservedFrom);
        std::uint64_t to = start + (fat32 ? kFat32ReservedTo : kFat16ReservedTo);
        std::vector<std::uint8_t> window(static_cast<std::size_t>(to - from) * kSectorSize);
        device.ReadAt(from, window);
        for (std::uint64_t s = from; s < to; ++s) {
            const std::uint8_t* sector = window.data() + (s - from) * kSectorSize;
            if (sector[0] == 0xF8 && sector[1] == 0xFF)
                reserved = static_cast<std::uint32_t>(s - start);
        }
    }
    if (reserved == 0)
        reserved = fat32 ? kFat32DefaultReserved : kFat16DefaultReserved;
    if (fat32) {
        params.rootSectors = 0;
        params.rootStart = 2;
    } else {
        params.rootSectors = kFat16AssumedRootSectors;
    }

    page.SetText(TextRole::Status, "Calculating Partition Params: ");
    page.SetText(TextRole::CurrentSector, "0");
    char text[64];
    std::snprintf(text, sizeof text, "/ %llu", static_cast<unsigned long long>(end));
    page.SetText(TextRole::EndSector, text);
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, start, end, 1, kSectorSize);

    bool haveReference = false;
    std::uint64_t s1 = 0;
    std::uint32_t c1 = 0;
    std::vector<std::uint8_t> chunk(kChunkSectors * kSectorSize);
    for (std::uint64_t first = start; first < end; first += kChunkSectors) {
        if (page.StopRequested())
            return false;
        std::uint64_t count = std::min<std::uint64_t>(kChunkSectors, end - first);
        std::span<std::uint8_t> view(chunk.data(), static_cast<std::size_t>(count) * kSectorSize);
        device.ReadAt(first, view);
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(first));
        page.SetText(TextRole::CurrentSector, text);

        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t s2 = first + i;
            StepProgress(bar, start, end, s2);
            const std::uint8_t* sector = view.data() + i * kSectorSize;
            if (!IsDirectoryStart(Bytes(sector, kSectorSize)))
                continue;
            if (!haveReference) {
                std::uint32_t c = DotCluster(sector, true);
                if (c >= 2 && c <= 0xFFFFFFFE) {
                    haveReference = true;
                    s1 = s2;
                    c1 = c;
                }
                continue;
            }
            std::uint32_t c2 = DotCluster(sector, fat32);
            if (c2 == c1)
                continue;
            auto divisor = static_cast<std::uint32_t>(c2 - c1);
            std::uint64_t distance = s2 - s1;
            if (distance % divisor != 0)
                continue;
            std::uint64_t q = distance / divisor;
            if (!(c2 < s2 && c2 < s1) || !IsValidClusterSize(q))
                continue;
            if (s1 - c1 * q != s2 - c2 * q)
                continue;

            // Sectors between the reserved area and the data area hold the two
            // FATs (and for FAT16 the assumed root directory). A pair that
            // puts the data area before them gives no FAT size.
            std::int64_t fatArea = static_cast<std::int64_t>(s1) - static_cast<std::int64_t>((c1 - 2ull) * q)
                - static_cast<std::int64_t>(start) - reserved - (fat32 ? 0 : kFat16AssumedRootSectors);
            const std::uint32_t sectorsPerFat = fatArea > 0 ? static_cast<std::uint32_t>(fatArea / 2) : 0;
            // FAT positions are kept in 32 bits: a volume whose FATs lie past
            // sector 2^32 - 1 cannot be described and is refused.
            auto firstFat = Fit32(CheckedSum({ start, reserved }));
            auto secondFat = Fit32(CheckedSum({ start, reserved, sectorsPerFat }));
            auto rootStart = Fit32(CheckedSum({ start, reserved, sectorsPerFat, sectorsPerFat }));
            if (!firstFat || !secondFat || (!fat32 && !rootStart))
                return false;
            params.cluster0Start = s1 - c1 * q;
            params.sectorsPerCluster = static_cast<std::uint32_t>(q);
            params.sectorsPerFat = sectorsPerFat;
            params.reserveSectors = reserved;
            params.firstFat = *firstFat;
            params.secondFat = *secondFat;
            if (!fat32)
                params.rootStart = *rootStart;
            return true;
        }
    }
    return false;
}

}
