#pragma once

// `carve --kind photo --thumbnails DIR`: each carved picture's thumbnail,
// made by the desktop's thumbnail code, written as DIR/<carved name>.png.
// That code lives in a module beside the program, loaded on first use; a
// build without the desktop libraries has no module and no thumbnails.

#include "recovery/carving/carving_scan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace stelvoran::cli {

class ThumbnailWriter {
public:
    // False when the thumbnail module is missing or cannot be loaded.
    static bool Available();

    explicit ThumbnailWriter(std::string folder);
    ~ThumbnailWriter();

    // Hands each finished picture to the thumbnail maker.
    PhotoHandler Handler();
    // Waits for the last thumbnails; returns how many could not be written.
    std::uint64_t Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
