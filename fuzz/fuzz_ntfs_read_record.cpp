// The NTFS Deep scan over fuzzed input: the first 4096 bytes go to the record
// decoder, the record test and the bitmap note on their own, then the whole
// input is swept as a small image (records anywhere, one across the first
// block's end, parents in any order), the folders placed and the files
// listed.

#include "recovery/ntfs/ntfs_deep_bitmap.h"
#include "recovery/ntfs/ntfs_deep_scan.h"
#include "memory_image.h"
#include "platform/recording_page.h"
#include "recovery/listing/folder_listing.h"
#include "app/session.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    // An exact-size copy, so the sanitizer sees any access past the record.
    std::vector<std::uint8_t> record(data, data + std::min<std::size_t>(size, kDeepMaxRecordBytes));
    IsDeepRecordStart(record);
    if (auto found = ReadRecordAt(record, true)) {
        // The bitmap note reads the MFT's own first run from records 0.
        DeepBitmapNote note(0, UINT64_MAX);
        note.Consider(*found, record, found->self == 0 ? 0 : 6 * 2);
        note.BitmapRecordSector(1);
    }

    // Images up to a few blocks.
    if (size > 4 * kDeepBlockSectors * 512)
        return 0;
    fuzz::MemoryImage image(data, size);
    if (!image.Valid())
        return 0;
    Session session;
    session.target.devicePath = image.Path();
    session.target.selectionKind = SelectionKind::Logical;
    session.target.fileSystem = FsKind::Ntfs;
    session.target.modeName = "Deep Search";
    session.target.rangeEnd = session.target.endSector = (size + 511) / 512;
    RecordingPage page;
    RunNtfsDeepScan(session, page);
    for (const FolderNode& node : session.results.folderNodes) {
        FileList list;
        ListingContext context { session, list };
        ListFolderContents(context, node.item);
    }
    return 0;
}
