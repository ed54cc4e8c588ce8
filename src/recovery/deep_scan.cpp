// Dispatch of the Deep scan by the target's file system.

#include "recovery/deep_scan.h"

#include "recovery/exfat/exfat_deep_scan.h"
#include "recovery/fat/fat_deep_scan.h"
#include "recovery/ntfs/ntfs_deep_scan.h"
#include "recovery/basic_scan.h"
#include "results/scan_context.h"

namespace stelvoran {

void RunDeepScan(ScanContext& session, Page& page)
{
    session.readDamage.Clear();
    const std::string& fileSystem = session.target.fileSystem;
    if (fileSystem == "NTFS")
        RunNtfsDeepScan(session, page);
    else if (fileSystem == "FAT12" || fileSystem == "FAT16" || fileSystem == "FAT32")
        RunFatDeepScan(session, page);
    else if (fileSystem == "exFAT")
        RunExfatDeepScan(session, page);
    ReportReadDamage(session, page);
}

}
