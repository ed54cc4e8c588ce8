#pragma once

// The page interface: how an engine talks to the search page that started it.
//
// A page shows texts in named roles, progress bars, messages and questions,
// and the system's dialogs. The desktop program implements it with its
// widgets, the command line with stderr and flags, and tests with a recorder
// (recording_page.h). Engines never see anything else of a front end.

#include "platform/progress_bar.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace stelvoran {

// Named texts of a page that engines set.
enum class TextRole {
    Status,          // the main status line ("Searching Folders...", ...)
    StatusDetail,    // a second line under the status
    CurrentSector,   // the sector a sweep has reached
    EndSector,       // "/ %llu" beside the current sector
    TotalSectors,
    RangeStart,
    RangeEnd,
    Pass,            // carving pass name
    Counter,         // folders or files found so far
    CurrentFolder,   // folder being listed or saved
    SaveFileName,    // file shown in the saving window
    SaveBytes,       // "written / size Bytes" in the saving window
    SaveCount,       // files saved so far in the saving window
    PartitionSearch, // result text of the lost-partition search
    SaveFolderCount, // folders saved so far in the saving window
    Count_,          // number of roles; keep last
};

// Progress bars of a page.
enum class BarRole {
    Main,        // the page's scan progress
    Wait,        // the please-wait window
    Search,      // the partition search
    Listing,     // the populate window while a folder is listed
    SaveFile,    // the current file in the saving window
    SaveTotal,   // the whole save (its work is the bytes to write)
    SaveFolders, // the folders of the save
    Count_,
};

enum class MessageIcon { Information, Warning, Error, Question };

// The collision window: a target file exists already.
struct CollisionQuestion {
    std::string path;          // "File Name" field
    std::string proposedPath;  // "New File Name" field
};

enum class CollisionAnswer : int {
    Overwrite = 0,
    Skip = 1,
    OverwriteAll = 2,
    SkipAll = 3,       // also the answer after Cancel
    Rename = 4,
    RenameAll = 5,
};

struct CollisionReply {
    CollisionAnswer answer { CollisionAnswer::Skip };
    bool cancelled { false }; // Cancel: skip this and all later files, stop the save
    std::string path;         // the edited path to overwrite or to rename to
};

// The media-removed dialog of a running scan.
enum class MediaRemovedAnswer { CancelSearching, Retry, RetryAlways };

class Page {
public:
    virtual ~Page() = default;

    virtual void SetText(TextRole role, std::string_view text) = 0;
    virtual ProgressBar& Bar(BarRole role) = 0;

    // A modal message box; caption "Message" with the information icon unless
    // told otherwise.
    virtual void ShowMessage(std::string_view text, std::string_view caption = "Message",
        MessageIcon icon = MessageIcon::Information) = 0;
    // A yes/no question; true for yes.
    virtual bool AskYesNo(std::string_view text, std::string_view caption = "Message",
        MessageIcon icon = MessageIcon::Question) = 0;

    virtual CollisionReply AskCollision(const CollisionQuestion& question) = 0;
    virtual MediaRemovedAnswer AskMediaRemoved() = 0;
    // Whole-disk dialog: true to search the entire drive as one partition.
    virtual bool AskWholeDisk() = 0;
    // No-device dialog: true when the user asked to retry the listing.
    virtual bool AskNoDevice() = 0;
    // The nothing-found window of a Basic (deep = false) or Deep scan.
    virtual void ShowNothingFound(bool deep) = 0;

    // Polled by engines between reads: the user pressed Stop.
    virtual bool StopRequested() const = 0;
};

}
