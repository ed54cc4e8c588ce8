// Loads fuzzed bytes as a recovery log on the Basic or the Deep page (the
// first byte chooses) into a session that lists one disk and two drives, so
// that well-formed heads pass the medium check and reach the tree and the
// tables. Every question is answered yes; a log that loads is written
// again (to /dev/null).

#include "platform/recording_page.h"
#include "app/logs/recovery_log.h"
#include "app/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 1)
        return 0;
    Session session;
    DriveState& drives = session.drives;
    drives.listHardware = false;
    drives.physicalDrives = drives.tree.InsertItem(kNoItem, "Physical Drives");
    drives.identityList = { "Disk image||1.00 MB||2048||0", "Disk image||1.00 MB||2048||3" };
    drives.logicalDriveList = { "\\\\.\\D:|2048", "\\\\.\\E:|4096" };

    RecordingPage page;
    page.defaultYesNo = true;
    const LogMode mode = (data[0] & 1) != 0 ? LogMode::Deep : LogMode::Basic;
    if (LoadRecoveryLogBytes(session, page, std::span<const std::uint8_t>(data + 1, size - 1), mode)
        == LogLoadResult::Loaded) {
        // Whatever loaded can be written again.
        SaveRecoveryLog(session, page, "/dev/null", mode);
    }
    return 0;
}
