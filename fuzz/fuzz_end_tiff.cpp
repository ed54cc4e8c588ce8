// The Tiff end walker over fuzzed bytes fed in pieces.

#include "format_end_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return stelvoran::fuzz::FeedWalker(stelvoran::MakeTiffEndWalker(), data, size);
}
