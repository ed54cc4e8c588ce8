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
    // Damage recorded by an earlier scan is cleared first, so the report at the end covers only
    // this scan's reads.
    session.readDamage.Clear();
    const FsKind fileSystem = session.target.fileSystem;
    // A file system not listed here runs no scan at all, but the damage report below still runs.
    if (fileSystem == FsKind::Ntfs)
        RunNtfsDeepScan(session, page);
    else if (fileSystem == FsKind::Fat12 || fileSystem == FsKind::Fat16 || fileSystem == FsKind::Fat32)
        RunFatDeepScan(session, page);
    else if (fileSystem == FsKind::ExFat)
        RunExfatDeepScan(session, page);
    ReportReadDamage(session, page);
}

}
