/*
 * Converts Windows-1252 bytes to UTF-8 in two steps. Cp1252ToCodePoint maps one byte to its code
 * point, AppendUtf8 encodes one code point, and Cp1252ToUtf8 chains the two over a run of bytes.
 * Only the 32 bytes from 0x80 to 0x9F need the table; every other byte's value is already its code
 * point.
 */
#include "formats/text/codepage_1252.h"

#include <array>

namespace stelvoran {

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page equals
// Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

}

char32_t Cp1252ToCodePoint(std::uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

void AppendUtf8(std::string& text, char32_t codePoint)
{
    // Code points that cannot be encoded are replaced first, so the branches below always get a
    // value they can encode in one to four bytes.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        codePoint = 0xFFFD;
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string Cp1252ToUtf8(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    // Each input byte produces at least one output byte, so count is a lower bound on the result's
    // size.
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        AppendUtf8(text, Cp1252ToCodePoint(bytes[i]));
    return text;
}

}
