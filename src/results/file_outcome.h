#pragma once

// What a save's summary says of one file: why it could not be written, that
// some of its pieces could not be read and were written as zeros, or that its
// saved bytes fail their own format's check. Only files with something to
// report get one.

#include <cstdint>
#include <string>

namespace stelvoran {

struct FileOutcome {
    std::string path;                   // the file's path below the destination
    std::string error;                  // why it was not written (the system's text); empty when it was
    std::uint64_t unreadablePieces { 0 }; // pieces that could not be read, written as zeros
    std::string damage;                 // why its saved content is damaged; empty when it passed or was not checked
};

}
