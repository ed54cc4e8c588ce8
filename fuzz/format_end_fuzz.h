#pragma once

// Shared body of the format-end fuzz targets: the input is fed to one walker
// in pieces whose sizes come from the input's first byte, and the walker's
// answers must hold together: an end never past the bytes fed, a candidate
// never past them either, and a settled verdict that never changes.

#include "formats/file_ends/format_end.h"

#include <cstdlib>

namespace stelvoran::fuzz {

inline int FeedWalker(std::unique_ptr<FormatEndWalker> walker, const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t step = 1 + data[0] * 37u;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    std::uint64_t fed = 0;
    EndVerdict settled;
    while (!bytes.empty()) {
        std::size_t piece = std::min(step, bytes.size());
        EndVerdict verdict = walker->Feed(bytes.first(piece));
        fed += piece;
        if (settled.state != EndState::NeedMore && (verdict.state != settled.state || verdict.at != settled.at))
            std::abort();
        if (verdict.state != EndState::NeedMore) {
            if (verdict.at > fed)
                std::abort();
            settled = verdict;
        }
        if (auto candidate = walker->Candidate(); candidate && *candidate > fed)
            std::abort();
        bytes = bytes.subspan(piece);
    }
    return 0;
}

}
