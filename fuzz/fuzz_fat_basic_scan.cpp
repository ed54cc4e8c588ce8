// Runs the whole FAT Basic scan over a fuzzed volume: boot sector decoding or
// inference, the directory sweep, linking, root naming and the tree build.

#include "recovery/basic_scan.h"
#include "memory_image.h"
#include "platform/recording_page.h"
#include "app/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 1)
        return 0;
    fuzz::MemoryImage image(data + 1, size - 1);
    if (!image.Valid())
        return 0;
    Session session;
    session.target.devicePath = image.Path();
    session.target.fileSystem = (data[0] & 1) ? FsKind::Fat32 : FsKind::Fat16;
    session.target.modeName = "Basic Search";
    session.target.endSector = (size - 1) / 512;
    RecordingPage page;
    RunBasicScan(session, page);
    return 0;
}
