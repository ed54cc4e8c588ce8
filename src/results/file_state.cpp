/*
 * Gives each file state the text the lists show and sorts the states into groups: every state but
 * Unknown and Live counts as deleted, and only the two overwritten states count as overwritten.
 * Unknown yields empty text.
 */
#include "results/file_state.h"

namespace stelvoran {

std::string_view FileStateText(FileState state)
{
    switch (state) {
    case FileState::Live:
        return "live";
    case FileState::Deleted:
        return "deleted, recoverable";
    case FileState::DeletedIncomplete:
        return "deleted, possibly incomplete";
    case FileState::Overwritten:
        return "deleted, overwritten";
    case FileState::PossiblyOverwritten:
        return "deleted, possibly overwritten";
    case FileState::Unknown:
        break;
    }
    return {};
}

bool IsDeletedState(FileState state)
{
    return state != FileState::Unknown && state != FileState::Live;
}

bool IsOverwrittenState(FileState state)
{
    return state == FileState::Overwritten || state == FileState::PossiblyOverwritten;
}

}
