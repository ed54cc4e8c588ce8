/*
 * Each of these FAT folder steps leaves the session and page unchanged, and BuildFolderTree always
 * returns true.
 */
#include "fs/fat_basic_scan.h"

#include "platform/page.h"
#include "results/session.h"

namespace stelvoran {

void SweepDirectoryClusters(Session&, Page&) { }
void LinkFolderRows(Session&, Page&) { }
bool BuildFolderTree(Session&, Page&) { return true; }

}
