/*
 * Turns byte counts into the size texts of the lists and trims their padding.
 */
#include "platform/format_size.h"

#include <cstdio>

namespace stelvoran {

std::string FormatSize(std::uint64_t bytes)
{
    char text[64];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%u Byte", static_cast<unsigned>(bytes));
        return text;
    }
    static constexpr char kUnits[] = "KMGTPEZY";
    std::uint64_t value = bytes;
    int divisions = 0;
    // Divides by 1024, rounding to nearest, until the value is below 1024 of the next unit:
    // 3,145,728 bytes becomes 3072, printed as 3.00 MB.
    while (value >= 1048576) {
        if (divisions == 8)
            return "Unknown Size";
        value = (value + 512) >> 10;
        ++divisions;
    }
    std::snprintf(text, sizeof text, "%6.2f %cB", static_cast<double>(value) / 1024.0, kUnits[divisions]);
    return text;
}

std::string Trim(const std::string& text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    // All-whitespace text gives an empty string.
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}
