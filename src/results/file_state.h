#pragma once

// What became of a file or folder that a scan found: still there, deleted
// with its clusters free, or deleted with some of its clusters since given to
// other files. The listings work it out from the volume's allocation (the FAT,
// the NTFS cluster bitmap); both front ends show the texts kept here.

#include <cstdint>
#include <string_view>

namespace stelvoran {

enum class FileState : std::uint8_t {
    Unknown,             // not worked out (carved files, rows of no file system)
    Live,                // the file system still holds it
    Deleted,             // deleted; the clusters it needs are all free
    DeletedIncomplete,   // deleted; other files hold clusters inside its run, or its run cannot be told
    Overwritten,         // deleted; its first cluster now belongs to another file
    PossiblyOverwritten, // deleted; clusters of its runs are marked in use again
};

// The state as the lists show it ("deleted, recoverable"); empty for Unknown.
std::string_view FileStateText(FileState state);

// True for every deleted state.
bool IsDeletedState(FileState state);

// True for the states whose content is at least partly lost or in doubt
// because other files took its clusters.
bool IsOverwrittenState(FileState state);

}
