// The content check over fuzzed files: the first byte picks the name the
// file claims (none, or one of the checked kinds); the rest is the file. The
// check must settle without reading outside the file, and a damaged verdict
// always says why.

#include "formats/file_ends/content_check.h"

#include <array>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size < 1)
        return 0;
    static constexpr std::array<std::string_view, 8> kNames = { "", "jpg", "png", "gif", "pdf", "docx", "mp4", "txt" };
    const std::string_view extension = kNames[data[0] % kNames.size()];
    MemoryContentSource source(Bytes(data + 1, size - 1));
    const ContentVerdict verdict = CheckContent(source, extension);
    if (verdict.state == ContentState::Damaged && verdict.reason.empty())
        std::abort();
    return 0;
}
