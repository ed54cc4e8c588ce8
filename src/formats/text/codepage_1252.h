#pragma once

// Windows-1252, the code page in which 8-bit names on FAT volumes are read.

#include <cstdint>
#include <string>

namespace stelvoran {

// The Unicode code point of a Windows-1252 byte. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control
// of the same value, as the platform's own conversion does.
char32_t Cp1252ToCodePoint(std::uint8_t byte);

// Appends a code point to UTF-8 text; code points that Unicode does not allow
// (surrogates, above U+10FFFF) become U+FFFD.
void AppendUtf8(std::string& text, char32_t codePoint);

// A run of Windows-1252 bytes as UTF-8.
std::string Cp1252ToUtf8(const std::uint8_t* bytes, std::size_t count);

}
