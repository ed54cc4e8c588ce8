// The medium check of a recovery log over a fuzzed medium: the first bytes
// choose the logged file system and parameters, the rest is the device. The
// boot-sector comparison and the folder comparison (FAT "." entries, NTFS
// record numbers through the MFT's runs) must end on any bytes.

#include "memory_image.h"

#include "app/logs/log_volume_check.h"
#include "results/result_stores.h"
#include "app/session.h"
#include "io/byte_reader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    constexpr std::size_t kHead = 40;
    if (size < kHead)
        return 0;
    std::vector<std::uint8_t> head(data, data + kHead);
    fuzz::MemoryImage image(data + kHead, size - kHead);
    if (!image.Valid())
        return 0;

    static const FsKind kSystems[] = { FsKind::Fat16, FsKind::Fat32, FsKind::Ntfs };
    LoggedVolume logged;
    logged.devicePath = image.Path();
    logged.fileSystem = kSystems[head[0] % 3];
    logged.startSector = head[1] % 64;
    logged.endSector = logged.startSector + (size - kHead) / 512;
    VolumeParams params;
    params.sectorsPerCluster = head[2];
    params.firstFat = head[3];
    params.secondFat = head[4];
    params.cluster0Start = *ReadU32(head, 5);
    params.mftSector = head[9];
    params.mftMirrorSector = head[10];
    params.sectorsPerRecord = head[11] % 10;
    params.fileSystem = logged.fileSystem;
    logged.decoded = (head[12] & 1) != 0 ? params : VolumeParams {};
    logged.scan = params;

    Session session;
    session.drives.listHardware = false;
    LoggedBootMatches(session, logged);
    // A few folders named by the head's numbers.
    ResultStores& results = session.results;
    TreeHandle root = results.resultTree.InsertItem(kNoItem, "Root", 0, 0);
    for (std::size_t i = 0; i < 6; ++i)
        AddFolderNode(results, root, "F" + std::to_string(i), *ReadU32(head, 13 + 4 * i), 0, 0, 0, 0, 0);
    LoggedFoldersMatch(session, logged, (head[37] & 1) != 0);
    return 0;
}
