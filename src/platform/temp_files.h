#pragma once

// The temporary copies that the Open action of the file list leaves in the
// temporary folder ("QTC" + a running number, then "." + the extension when
// the name had one) are deleted when a page or the program closes.

#include <cstddef>
#include <string>

namespace stelvoran {

// True for a name the Open action gives its copies: "QTC", one or more
// digits, and optionally "." followed by an extension without '/'.
bool IsTemporaryOpenName(const std::string& name);

struct TemporaryCleanup {
    std::size_t deleted { 0 }; // files removed
    std::size_t failed { 0 };  // our files that could not be removed
};

// Deletes the Open action's copies directly in `folder`: regular files
// whose name passes IsTemporaryOpenName and that the current user owns.
// Other files, sub-folders and symbolic links (whatever they point to) are
// left alone, and sub-folders are not entered. A folder that cannot be
// opened deletes nothing.
TemporaryCleanup DeleteTemporaryOpenFiles(const std::string& folder);

// The same in the temporary folder ($TMPDIR, else /tmp).
TemporaryCleanup DeleteTemporaryOpenFiles();

}
