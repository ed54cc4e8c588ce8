#pragma once

// Decoding the boot sector of a FAT16, FAT32 or NTFS volume into its
// parameters, checked against the volume's own structures, with the backup
// copy as a fallback; and inferring FAT parameters when no boot sector is
// usable.

namespace stelvoran {

class ScanContext;
class Page;

// Decodes the boot sector at the target's start sector (and its backup) for
// the target's file system. On success the session's decoded parameters hold
// the volume's values. Empties the folder, file-record and directory-cluster
// tables first, so every decode starts them afresh.
bool DecodeBootSector(ScanContext& session);
// The same decode, leaving the result tables alone (a recovery log's medium
// check reads the volume before it restores anything).
bool DecodeVolumeBoot(ScanContext& session);

// Fallback for FAT16 and FAT32: finds the first FAT by its signature and the
// cluster size and data area from two directory clusters. Shows progress on
// the page and stops early when the page asks.
bool InferFatParams(ScanContext& session, Page& page);

}
