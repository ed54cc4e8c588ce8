#pragma once

// The recovery log (".QTF"): everything needed to show and save a Basic or
// Deep scan's results again without scanning: the scan target, both sets of
// volume parameters, the folder tree with each folder's node, and the tables
// that listing and saving read. Written and read in one pass.

#include <cstdint>
#include <span>
#include <string>

namespace stelvoran {

class Session;
class Page;

// Which page wrote, or is loading, a log.
enum class LogMode : int { Basic = 1, Deep = 2 };

// How a load ended.
enum class LogLoadResult {
    Loaded,        // the results are restored; browsing and saving work as after a scan
    NotOpened,     // the file could not be opened (nothing shown)
    Invalid,       // wrong magic, bad mode, truncated or corrupted (message shown)
    MediaMissing,  // the logged disk or drive is not attached (message shown)
    Declined,      // the user answered No to a question
    SwitchToBasic, // a Basic log on the Deep page and the user chose to switch
    SwitchToDeep,  // a Deep log on the Basic page and the user chose to switch
};

// Writes the session's current results to `path` (created or truncated).
// Reports success or the write error's text through the page; true when the
// whole file was written.
bool SaveRecoveryLog(Session& session, Page& page, const std::string& path, LogMode mode);

// Loads the log at `path` into the session for a page of `pageMode`: checks
// the medium against the attached devices (asking through the page when it
// is there under another number or letter), then restores the target, the
// volume parameters, the tree and the tables.
LogLoadResult LoadRecoveryLog(Session& session, Page& page, const std::string& path, LogMode pageMode);
// The same over the bytes of a log held in memory.
LogLoadResult LoadRecoveryLogBytes(Session& session, Page& page, std::span<const std::uint8_t> bytes, LogMode pageMode);

// Reads the head of a log given at start-up. Returns the mode of the page
// that should load it, or 0 after showing the invalid-log message; -1 when
// the file cannot be opened.
int CheckStartupLog(const std::string& path, Page& page);

}
