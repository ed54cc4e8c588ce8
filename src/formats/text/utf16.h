#pragma once

// UTF-16 (as found in FAT long names and NTFS names) to UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stelvoran {

// Converts UTF-16 code units to UTF-8. A surrogate without its partner
// becomes U+FFFD; a 0x0000 unit is kept (callers cut names at it first).
std::string Utf16ToUtf8(std::span<const std::uint16_t> units);

// Decodes one code point of UTF-8 text at `offset` and advances it. Malformed
// or overlong sequences give U+FFFD, advance by one byte and set *malformed
// (when given); false at the end.
bool NextCodePoint(std::string_view text, std::size_t& offset, char32_t& codePoint, bool* malformed = nullptr);

}
