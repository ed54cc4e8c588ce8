#pragma once

// The Open action of the file list: a file is saved to the run's private
// temporary folder as "QTC" + a running number and handed to the desktop's
// opener; a folder row names the tree item to select instead.

#include "recovery/listing/file_list.h"
#include "results/tree_model.h"

#include <functional>
#include <string>

namespace stelvoran {

class Session;
class Page;

// Hands a path to the desktop (true when it was handed over). Injected so
// that tests never launch anything.
using FileOpener = std::function<bool(const std::string& path)>;

// Starts "xdg-open PATH" without a shell and returns at once, whether or not
// the opener waits for the viewer to close. True when it started.
bool OpenWithXdg(const std::string& path);

// $TMPDIR, else /tmp: where the private folder of the copies is made.
std::string TemporaryFolder();

struct OpenOutcome {
    TreeHandle selectItem { kNoItem }; // a folder row: the item to select
    std::string openedPath;            // a file: the temporary copy handed over
};

// Opens one row of the list. A copy that could not be made shows "Does not
// exist.".
OpenOutcome OpenFromList(Session& session, Page& page, const FileList& list, std::size_t row,
    const FileOpener& opener);

}
