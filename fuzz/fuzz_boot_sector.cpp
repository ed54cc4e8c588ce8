// Decodes fuzzed bytes as the start of a FAT16, FAT32 or NTFS volume, and
// runs the FAT parameter inference over them.

#include "recovery/fat/boot_sector.h"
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
    static const FsKind kSystems[] = { FsKind::Fat16, FsKind::Fat32, FsKind::Ntfs };
    Session session;
    session.target.devicePath = image.Path();
    session.target.fileSystem = kSystems[data[0] % 3];
    session.target.startSector = 0;
    session.target.endSector = (size - 1) / 512;
    if (!DecodeBootSector(session) && session.target.fileSystem != FsKind::Ntfs) {
        RecordingPage page;
        InferFatParams(session, page);
    }
    return 0;
}
