// The boot-sector tests of the lost-partition search on fuzzed sectors: the
// disk probe's and the range scan's tests on every 512-byte piece, and a
// whole disk probe of a 64 MiB disk whose head-1, head-0 and 1 MiB probe
// sectors of cylinder 0 hold the first piece.

#include "platform/recording_page.h"
#include "app/session.h"
#include "drives/device_discovery.h"
#include "recovery/partitions/partition_search.h"
#include "recovery/partitions/range_scan.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    for (std::size_t offset = 0; offset + 512 <= size; offset += 512) {
        Bytes sector(data + offset, 512);
        ProbeBootSector(sector);
        RecogniseRangeSector(sector, offset / 512, 1u << 20);
    }
    if (size < 512)
        return 0;
    int fd = memfd_create("fuzz-probe", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    bool ready = ::ftruncate(fd, 64 << 20) == 0;
    for (off_t sector : { 0, 63, 2048, 16065 })
        ready = ready && ::pwrite(fd, data, 512, sector * 512) == 512;
    if (ready) {
        Session session;
        session.drives.listHardware = false;
        session.drives.page = PageKind::Deep;
        if (session.catalog.AttachImage("/proc/self/fd/" + std::to_string(fd))) {
            RecordingPage page;
            RefreshDriveTree(session, page);
            RunAutomaticSearch(session, page);
            session.drives.searchKind = kSearchKindButton;
            ProbeDisk(session, page, CurrentDiskRequest(session, DiskItem(session, 0)));
        }
    }
    ::close(fd);
    return 0;
}
