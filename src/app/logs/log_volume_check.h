#pragma once

// Whether the disk or drive a recovery log is about to be read from holds the
// volume the log was saved from. A disk or drive matches the log by its size
// and number or letter alone, so another medium of the same size would pass;
// the volume itself is read and compared with what the log recorded.

#include "formats/volume_params.h"

#include <cstdint>
#include <string>

namespace stelvoran {

class Session;

// Both checks pass a medium that cannot be opened at all (gone since it was
// listed, or not readable by this user): there is nothing to compare, the
// results can still be browsed, and saving reports its own failures.

// The figures of a log that the checks compare.
struct LoggedVolume {
    std::string devicePath;   // where the log will be read from
    FsKind fileSystem { FsKind::None }; // the target's file system
    std::uint64_t startSector { 0 };
    std::uint64_t endSector { 0 };
    VolumeParams decoded;     // the boot sector's parameters at scan time (zeros when it did not decode)
    VolumeParams scan;        // the parameters the results are read with
};

// The boot sector at the logged start decodes as it did at scan time: to the
// same parameters, or, when it did not decode then, not now either. When it
// no longer decodes but the log holds parameters (inferred from the FATs, or
// a damaged boot sector), the first FAT or the MFT must still lie where the
// log says.
bool LoggedBootMatches(Session& session, const LoggedVolume& logged);

// After the tree of a Basic log is restored: the folders it names are where
// the log says. FAT: a live folder's cluster begins with its "." entry naming
// that cluster. NTFS: a live folder's MFT record carries its own number.
// Deep logs hold folders of volumes that are gone: true.
// Up to kFoldersChecked live folders are read; more than half of them must
// match. True when there is nothing to compare.
inline constexpr std::size_t kFoldersChecked = 16;
bool LoggedFoldersMatch(Session& session, const LoggedVolume& logged, bool deep);

}
