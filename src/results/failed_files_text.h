#pragma once

// The files a save could not write, named for a message: the first few with
// their reasons, then how many more there are.

#include "results/file_outcome.h"

#include <cstddef>
#include <string>
#include <vector>

namespace stelvoran {

// Files named before "and N more.": enough to act on, few enough for a
// message box.
inline constexpr std::size_t kFailedFilesNamed = 5;

// "Not written:\n<path>: <reason>\n...\nand N more." over the outcomes that
// failed (a reason given); "" when none did.
std::string FailedFilesText(const std::vector<FileOutcome>& outcomes, std::size_t named = kFailedFilesNamed);

}
