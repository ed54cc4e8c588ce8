/*
 * Matches the disk or logical drive named in a recovery log against the session's current device
 * lists. SplitIdentity cuts a disk identity into its body and its trailing number. CheckLoggedDisk
 * uses it to compare whole strings first and then bodies alone. CheckLoggedDrive does the same
 * with a "path|sectors" key. A match found only in the second pass counts only after the user
 * agrees on the page, and no match leaves the outcome Missing.
 */
#include "app/logs/log_medium.h"

#include "platform/format_size.h"
#include "platform/page.h"
#include "results/result_table.h"
#include "app/session.h"

namespace stelvoran {

namespace {

std::string WithoutBars(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c != '|')
            result += c;
    }
    return result;
}

// The disk number at the end of an identity, or -1 when it is no number.
int IdentityNumber(const std::string& number)
{
    // More than three digits is refused, so ParseUnsigned sees at most 999 and the cast to int
    // cannot overflow. An empty or non-digit number gives -1, which both callers skip.
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return static_cast<int>(ParseUnsigned(number));
}

}

IdentityParts SplitIdentity(const std::string& identity)
{
    std::string trimmed = Trim(identity);
    auto bar = trimmed.rfind('|');
    if (bar == std::string::npos)
        return { trimmed, {} };
    // Example: "model||cap||sec||3" has its last bar just before "3". head is "model||cap||sec||",
    // its final "||" is cut off, and the result is identity "model||cap||sec" with number "3".
    std::string head = trimmed.substr(0, bar + 1);
    // Everything before the final "||".
    auto pair = head.rfind("||");
    std::string part = pair == std::string::npos ? head : head.substr(0, pair);
    return { Trim(part), Trim(WithoutBars(trimmed.substr(bar + 1))) };
}

MediumCheck CheckLoggedDisk(const Session& session, Page& page, const std::string& loggedIdentity)
{
    MediumCheck check;
    const std::string logged = Trim(loggedIdentity);
    const auto& identities = session.drives.identityList;
    for (const auto& entry : identities) {
        // First pass: an entry equal to the logged identity (both trimmed) with an in-range number
        // is the same disk under the same number, so no question is asked.
        if (Trim(entry) != logged)
            continue;
        int number = IdentityNumber(SplitIdentity(entry).number);
        if (number < 0 || number >= kMaxDisks)
            continue;
        check.outcome = MediumCheck::Outcome::Same;
        check.diskNumber = number;
        return check;
    }
    // Second pass: only the part before the number must match, so the first entry with the same
    // body and any valid number is offered.
    IdentityParts loggedParts = SplitIdentity(logged);
    for (const auto& entry : identities) {
        IdentityParts parts = SplitIdentity(entry);
        int number = IdentityNumber(parts.number);
        if (parts.identity != loggedParts.identity || number < 0 || number >= kMaxDisks)
            continue;
        std::string question = "Original Media connection order on Disk number '" + loggedParts.number
            + "' has been replaced with media of disk number '" + parts.number
            + "' since you saved the selected recovery Log.\n\nDo you want to continue?";
        // Declining ends the check as Declined; accepting returns that entry's current number for
        // reading.
        if (!page.AskYesNo(question, "Message", MessageIcon::Question)) {
            check.outcome = MediumCheck::Outcome::Declined;
            return check;
        }
        check.outcome = MediumCheck::Outcome::Replaced;
        check.diskNumber = number;
        return check;
    }
    // Nothing matched: the outcome stays Missing and diskNumber stays -1.
    return check;
}

MediumCheck CheckLoggedDrive(const Session& session, Page& page, const std::string& loggedPath,
    std::uint64_t loggedSectors)
{
    MediumCheck check;
    const std::string sectors = std::to_string(loggedSectors);
    // Logical-drive entries are compared as "path|sectors". For example, a logged path P with 1000
    // sectors must equal "P|1000" exactly.
    const std::string key = loggedPath + "|" + sectors;
    const auto& drives = session.drives.logicalDriveList;
    for (const auto& entry : drives) {
        if (entry == key) {
            check.outcome = MediumCheck::Outcome::Same;
            check.drivePath = loggedPath;
            return check;
        }
    }
    for (const auto& entry : drives) {
        auto bar = entry.rfind('|');
        // Second pass matches the trimmed sector count after the last '|' alone, so a drive of the
        // same size under any path is offered. Entries without a bar are skipped.
        if (bar == std::string::npos || Trim(entry.substr(bar + 1)) != sectors)
            continue;
        std::string path = entry.substr(0, bar);
        std::string question = "Original Media connection order on Drive letter '" + loggedPath
            + "' has been replaced with media of drive letter '" + path
            + "' since you saved the selected recovery Log.\n\nDo you want to continue?";
        if (!page.AskYesNo(question, "Message", MessageIcon::Question)) {
            check.outcome = MediumCheck::Outcome::Declined;
            return check;
        }
        check.outcome = MediumCheck::Outcome::Replaced;
        check.drivePath = path;
        return check;
    }
    return check;
}

}
