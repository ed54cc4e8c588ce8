/*
 * RunNtfsBasicScan here takes the session and page and leaves both unchanged.
 */
#include "fs/ntfs_basic_scan.h"

#include "platform/page.h"
#include "results/session.h"

namespace stelvoran {

void RunNtfsBasicScan(Session& session, Page& page)
{
    (void)session;
    (void)page;
}

}
