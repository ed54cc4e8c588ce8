#pragma once

// Whether the disk or drive a recovery log was saved from is attached now:
// the same disk by its identity string, the same disk under another number,
// or a logical drive under another letter with the same size (both after a
// question), else it was moved or removed.

#include <cstdint>
#include <string>

namespace stelvoran {

class Session;
class Page;

struct MediumCheck {
    enum class Outcome { Same, Replaced, Declined, Missing };
    Outcome outcome { Outcome::Missing };
    // Disk: the number of the disk the log now reads. Drive: its path.
    int diskNumber { -1 };
    std::string drivePath;

    bool Usable() const { return outcome == Outcome::Same || outcome == Outcome::Replaced; }
};

// A disk identity string ("model||capacity||sectors||number") split at its
// last "|": the part before the final "||" and the number after it.
struct IdentityParts {
    std::string identity;
    std::string number;
};
IdentityParts SplitIdentity(const std::string& identity);

// Checks a logged disk identity against the session's identity list. A
// disk with the same identity under another number is offered to the user.
MediumCheck CheckLoggedDisk(const Session& session, Page& page, const std::string& loggedIdentity);

// Checks a logged drive path and size against the session's logical-drive
// list. A drive of the same size under another letter is offered.
MediumCheck CheckLoggedDrive(const Session& session, Page& page, const std::string& loggedPath,
    std::uint64_t loggedSectors);

}
