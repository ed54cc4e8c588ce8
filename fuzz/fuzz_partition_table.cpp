// Walks fuzzed bytes as a disk: the MBR, the EBR chain and the GPT entries,
// recording partitions in the drive tree. The bytes are the start of a
// 64 MiB disk (the rest reads as zeros), so that entries pass the walk's
// end-of-disk margin.

#include "platform/recording_page.h"
#include "app/session.h"
#include "drives/device_discovery.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    constexpr off_t kDiskBytes = 64 << 20;
    if (size < 512 || size > static_cast<std::size_t>(kDiskBytes))
        return 0;
    int fd = memfd_create("fuzz-disk", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    bool written = ::write(fd, data, size) == static_cast<ssize_t>(size) && ::ftruncate(fd, kDiskBytes) == 0;
    if (written) {
        Session session;
        session.drives.listHardware = false;
        if (session.catalog.AttachImage("/proc/self/fd/" + std::to_string(fd))) {
            RecordingPage page;
            RefreshDriveTree(session, page);
        }
    }
    ::close(fd);
    return 0;
}
