// Walks fuzzed bytes as a disk: the MBR, the EBR chain and the GPT entries,
// recording partitions in the drive tree.

#include "memory_image.h"
#include "platform/recording_page.h"
#include "results/session.h"
#include "storage/device_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    fuzz::MemoryImage image(data, size);
    if (!image.Valid() || size < 512)
        return 0;
    Session session;
    session.drives.listHardware = false;
    if (!session.catalog.AttachImage(image.Path()))
        return 0;
    RecordingPage page;
    RefreshDriveTree(session, page);
    return 0;
}
