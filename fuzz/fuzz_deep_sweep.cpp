// The FAT Deep scan over a fuzzed image in memory: the sweep's per-sector
// tests (boot candidates, directory starts), the volume assignment over the
// rows they give, the root check of the first candidate, and the tree build
// of every volume. The first byte picks the file system and whether the
// assignment also runs on its own over the raw rows.

#include "recovery/assign_volumes.h"
#include "recovery/deep_scan.h"
#include "recovery/fat/fat_deep_scan.h"
#include "memory_image.h"
#include "platform/recording_page.h"
#include "app/session.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 1)
        return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;

    // The per-sector tests and the assignment on their own.
    std::vector<DirStart> rows;
    std::vector<BootCandidate> candidates;
    for (std::size_t offset = 0; offset + 512 <= bodySize; offset += 512) {
        Bytes sector(body + offset, 512);
        const std::uint64_t number = offset / 512;
        if (auto boot = DecodeBootCandidate(sector, number))
            candidates.push_back({ boot->cluster0Start, boot->totalSectors, boot->sectorsPerCluster });
        if (auto dir = DecodeDirStart(sector, number))
            rows.push_back({ dir->sector, dir->self, true });
    }
    AssignDirStarts(rows, candidates, (control & 2) != 0);

    // The whole scan over the image.
    fuzz::MemoryImage image(body, bodySize);
    if (!image.Valid())
        return 0;
    Session session;
    session.target.devicePath = image.Path();
    session.target.fileSystem = (control & 1) ? FsKind::Fat32 : FsKind::Fat16;
    session.target.modeName = "Deep Search";
    session.target.endSector = bodySize / 512;
    RecordingPage page;
    RunDeepScan(session, page);
    if (session.results.bootSectorTable.RowCount() > 0) {
        LoadScanParamsFromRow(session, page, session.results.bootSectorTable, 0);
        CheckCandidateRoot(session);
    }
    return 0;
}
