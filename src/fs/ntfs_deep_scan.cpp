// The NTFS Deep scan (to come).

#include "fs/ntfs_deep_scan.h"

namespace stelvoran {

void RunNtfsDeepScan(Session&, Page&)
{
}

}
