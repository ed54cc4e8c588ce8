/*
 * Defines RunBasicScan, whose body leaves the session and page untouched.
 */
#include "fs/basic_scan.h"

#include "platform/page.h"
#include "results/session.h"

namespace stelvoran {

void RunBasicScan(Session&, Page&) { }

}
