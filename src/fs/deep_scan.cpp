// Dispatch of the Deep scan by the target's file system.

#include "fs/deep_scan.h"

#include "fs/exfat_deep_scan.h"
#include "fs/fat_deep_scan.h"
#include "fs/ntfs_deep_scan.h"
#include "fs/basic_scan.h"
#include "results/session.h"

namespace stelvoran {

void RunDeepScan(Session& session, Page& page)
{
    // Damage recorded by an earlier scan is cleared first, so the report at the end covers only
    // this scan's reads.
    session.readDamage.Clear();
    const std::string& fileSystem = session.target.fileSystem;
    // A file system name other than the five listed runs no scan, yet read damage is still
    // reported.
    if (fileSystem == "NTFS")
        RunNtfsDeepScan(session, page);
    else if (fileSystem == "FAT12" || fileSystem == "FAT16" || fileSystem == "FAT32")
        RunFatDeepScan(session, page);
    else if (fileSystem == "exFAT")
        RunExfatDeepScan(session, page);
    ReportReadDamage(session, page);
}

}
