#pragma once

// Upper case for ASCII letters only: file types and signature texts are
// compared without regard to case, whatever the user's locale.

#include <string>
#include <string_view>

namespace stelvoran {

inline std::string AsciiUpper(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}
