#pragma once

// The content check of a file just saved: the written file is read back
// (read-only, a piece at a time) and its own structure checked, so a file
// whose recovered bytes do not hold together is reported damaged.

#include "formats/file_ends/content_check.h"

#include <string>

namespace stelvoran {

// Checks the saved file at `path`; NotChecked for kinds without a check and
// for a path that cannot be opened. With `nameClaims`, a file whose name
// gives a checked kind (photo.jpg) but whose bytes start like none is
// damaged: set for files whose bytes were found by assumption (a deleted
// entry, a lost chain), where other data in their place is the likely cause.
// A live file's bytes are its own whatever its name says.
ContentVerdict CheckSavedFile(const std::string& path, bool nameClaims);

// The same check of a saved file whose whole content is still in memory
// (`bytes`, exactly what was written to `path`), without reading it back.
ContentVerdict CheckHeldFile(Bytes bytes, const std::string& path, bool nameClaims);

}
