#pragma once

// The Open action's temporary copies live in one private folder per run,
// made on first use under the temporary folder ($TMPDIR, else /tmp) by
// mkdtemp: its name cannot be guessed and only this user may enter it
// (mode 0700). Nothing another user plants in the shared temporary folder is
// ever opened, followed or deleted. The folder goes, with what it holds,
// when the run ends.

#include <cstddef>
#include <mutex>
#include <string>

namespace stelvoran {

// $TMPDIR, else /tmp.
std::string TemporaryFolderPath();

struct TemporaryCleanup {
    std::size_t deleted { 0 }; // entries removed from the folder
    std::size_t failed { 0 };  // entries (or the folder itself) that could not be removed
};

// The private folder of one run. Safe to use from the worker that makes the
// copies and from the thread that ends the run.
class PrivateTempFolder {
public:
    PrivateTempFolder() = default;
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // The folder's path, made now ("stelvoran-XXXXXX", mode 0700, in
    // TemporaryFolderPath()) when this is the first use; empty when it
    // cannot be made.
    std::string Path();
    // The path when the folder was made, else empty; makes nothing.
    std::string Existing() const;

    // Deletes what the folder holds (files and links, never followed; a
    // sub-folder a viewer made, with its contents) and then the folder. A
    // later Path() makes a new one.
    TemporaryCleanup Remove();

private:
    mutable std::mutex m_mutex;
    std::string m_path;
};

}
