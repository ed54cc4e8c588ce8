#pragma once

// A saved file whose bytes are not known to be its own: the save wrote what
// it could, but part of it rests on an assumption. Each such file is named
// in the save summary with the reason, so the user knows which files to
// check.

#include <cstdint>
#include <string>
#include <string_view>

namespace stelvoran {

enum class GuessReason {
    ContiguousFallback, // no cluster chain describes the file: clusters assumed to follow each other
    ChainCutShort,      // the chain ends (or loops) before the file's size: saved as far as the chain goes
    SizeClamped,        // the recorded size is larger than the volume: cut to what the volume can hold
};

struct SaveGuess {
    std::string path;   // the file written
    GuessReason reason { GuessReason::ContiguousFallback };
    std::uint64_t recordedSize { 0 }; // the size the entry or record claims
    std::uint64_t savedSize { 0 };    // the bytes written
};

// One word for the JSON summary: "contiguous", "chain-cut-short", "size-clamped".
constexpr std::string_view GuessReasonWord(GuessReason reason)
{
    switch (reason) {
    case GuessReason::ContiguousFallback:
        return "contiguous";
    case GuessReason::ChainCutShort:
        return "chain-cut-short";
    case GuessReason::SizeClamped:
        return "size-clamped";
    }
    return "contiguous";
}

// The summary's sentence for a guess, after the file's path.
inline std::string GuessReasonText(const SaveGuess& guess)
{
    switch (guess.reason) {
    case GuessReason::ContiguousFallback:
        return "no cluster chain describes it; its clusters were assumed to follow each other";
    case GuessReason::ChainCutShort:
        return "its cluster chain ends before its size; saved " + std::to_string(guess.savedSize) + " of "
            + std::to_string(guess.recordedSize) + " bytes, as far as the chain goes";
    case GuessReason::SizeClamped:
        return "its recorded size of " + std::to_string(guess.recordedSize)
            + " bytes is more than the volume holds; saved " + std::to_string(guess.savedSize) + " bytes";
    }
    return {};
}

}
