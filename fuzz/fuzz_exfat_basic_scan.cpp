// Runs the exFAT Basic scan over a fuzzed volume (boot region, FAT and
// directory tree), then lists every folder it found and plans every file's
// clusters as the save would.

#include "recovery/basic_scan.h"
#include "memory_image.h"
#include "platform/recording_page.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "app/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    fuzz::MemoryImage image(data, size);
    if (!image.Valid())
        return 0;
    Session session;
    session.target.devicePath = image.Path();
    session.target.fileSystem = FsKind::ExFat;
    session.target.modeName = "Basic Search";
    session.target.endSector = size / 512;
    RecordingPage page;
    RunBasicScan(session, page);
    FileList list;
    ListingContext context { session, list, nullptr, false };
    for (const auto& entry : session.results.resultTree.PreOrder())
        ListFolderContents(context, entry.first);
    return 0;
}
