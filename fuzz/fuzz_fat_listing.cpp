// Lists fuzzed bytes as a small FAT volume: names subfolders from their
// parents' directories, lists every folder's files, and saves the first few
// listed files (to /dev/null) along their cluster chains.

#include "memory_image.h"
#include "platform/recording_page.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "results/result_stores.h"
#include "recovery/saving/save_files.h"
#include "app/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 2)
        return 0;
    fuzz::MemoryImage image(data + 1, size - 1);
    if (!image.Valid())
        return 0;
    const bool fat32 = (data[0] & 0x80) != 0;
    const std::uint32_t sectorsPerCluster = 1u << (data[0] & 0x07);

    Session session;
    session.target.devicePath = image.Path();
    session.target.endSector = (size - 1) / 512;
    VolumeParams& params = session.scanParams;
    params.fileSystem = fat32 ? FsKind::Fat32 : FsKind::Fat16;
    params.sectorsPerCluster = sectorsPerCluster;
    params.firstFat = 1;
    params.secondFat = 3;
    params.sectorsPerFat = 2;
    params.rootStart = fat32 ? 2 : 5;
    params.rootSectors = fat32 ? 0 : 2;
    params.cluster0Start = 7;

    // Root, two nested folders and the placeholder for unplaced ones.
    ResultStores& stores = session.results;
    TreeHandle first = AddFolderNode(stores, kNoItem, "DIR1", 3, 0, 0, 0, 0, 0);
    AddFolderNode(stores, first, "DIR2", 4, 3, 0, 0, 0, 0);
    AddFolderNode(stores, kNoItem, kMiscellaneousName, kMiscellaneousSelf, 0, 0, 0, 0, 0);

    RecordingPage page;
    SaveContext save(session, page, false);
    std::size_t saved = 0;
    for (const auto& [item, depth] : stores.resultTree.PreOrder()) {
        ExpandFolderItem(session, item);
        FileList list;
        ListingContext listing { session, list, &page };
        PopulateFolderList(listing, item);
        for (std::size_t row = 0; row < list.RowCount() && saved < 4; ++row) {
            if (list.IsFolderRow(row))
                continue;
            SaveRequest request;
            request.targetPath = "/dev/null";
            request.name = list.Cell(row, ListCol::Name);
            // Keep each run short: at most 64 KiB per file.
            request.size = std::min<std::uint64_t>(ParseUnsigned(list.Cell(row, ListCol::Size)), 65536);
            request.firstCluster = static_cast<std::uint32_t>(ParseUnsigned(list.Cell(row, ListCol::Debug1)) & 0xFFFFFFFF);
            request.checkCollision = false;
            SaveRecoveredFile(save, request);
            ++saved;
        }
        (void)FolderPath(stores.resultTree, item);
    }
    return 0;
}
