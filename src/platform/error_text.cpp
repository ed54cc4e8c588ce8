#include "platform/error_text.h"

#include <cstring>

namespace stelvoran {

namespace {

// strerror_r comes in two forms: the GNU one returns the text (which may or
// may not lie in the buffer), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] std::string FromResult(const char* text, const char*)
{
    return text ? std::string(text) : std::string();
}

[[maybe_unused]] std::string FromResult(int result, const char* buffer)
{
    return result == 0 ? std::string(buffer) : std::string();
}

}

std::string ErrorText(int errorNumber)
{
    char buffer[256] = {};
    std::string text = FromResult(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
    if (text.empty())
        text = "Unknown error " + std::to_string(errorNumber);
    return text;
}

}
