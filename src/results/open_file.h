#pragma once

// The Open action of the file list: a file is saved to the temporary folder
// as "QTC" + a running number and handed to the desktop's opener; a folder
// row names the tree item to select instead.

#include "results/file_list.h"
#include "results/tree_model.h"

#include <functional>
#include <string>

namespace stelvoran {

class Session;
class Page;

// Hands a path to the desktop (true when it was handed over). Injected so
// that tests never launch anything.
using FileOpener = std::function<bool(const std::string& path)>;

// Runs "xdg-open PATH" without a shell and without waiting for the viewer.
bool OpenWithXdg(const std::string& path);

// $TMPDIR, else /tmp.
std::string TemporaryFolder();

struct OpenOutcome {
    TreeHandle selectItem { kNoItem }; // a folder row: the item to select
    std::string openedPath;            // a file: the temporary copy handed over
};

// Opens one row of the list. A missing temporary copy shows "Does not exist.".
OpenOutcome OpenFromList(Session& session, Page& page, const FileList& list, std::size_t row,
    const FileOpener& opener);

}
