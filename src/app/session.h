#pragma once

// The state one run of the program shares between its pages and engines:
// the engines' context, and what only the front ends use (the copies Open
// makes). The desktop program's main window owns one;
// each command of the command line owns one; tests make as many as they need.

#include "platform/temp_files.h"
#include "results/scan_context.h"

#include <cstdint>

namespace stelvoran {

class Session : public ScanContext {
public:
    Session() = default;

    // Running number of the "QTC" temporary copies made by Open, and the
    // private folder that holds them (removed when the run ends).
    std::uint64_t temporaryFileCounter { 0 };
    PrivateTempFolder openCopies;
};

}
