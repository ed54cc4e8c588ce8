// Dispatch of the Deep scan by file system (FAT parts still to come).

#include "fs/deep_scan.h"

#include "fs/ntfs_deep_scan.h"
#include "results/session.h"

namespace stelvoran {

void RunDeepScan(Session& session, Page& page)
{
    if (session.target.fileSystem == "NTFS")
        RunNtfsDeepScan(session, page);
}

}
