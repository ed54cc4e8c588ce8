#pragma once

// The DiskPartitionTable rows that the Deep page appends before a scan: the
// partitions of what the scan covers, kept for the recovery log.

namespace stelvoran {

class ScanContext;

// Appends, for a disk, a partition of a disk or a logical drive mapped to
// its disk, one row per partition of that disk; for a found partition
// ("Recognised"), one row per found partition of the same drive. Rows are
// never cleared here: "Part" is the row's position in the table from 1.
// Uses the session's filled scan target.
void AppendDiskPartitionRows(ScanContext& session);

}
