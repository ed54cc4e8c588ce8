/*
 * Converts between UTF-16 units and UTF-8 text in both directions. Utf16ToUtf8 joins surrogate
 * pairs and leaves the encoding to AppendUtf8 from the Windows-1252 module. NextCodePoint decodes
 * UTF-8 one validated code point at a time.
 */
#include "formats/text/utf16.h"

#include "formats/text/codepage_1252.h"

#include <string_view>

namespace stelvoran {

std::string Utf16ToUtf8(std::span<const std::uint16_t> units)
{
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        // A high surrogate joins only with a low surrogate directly after it. For example, D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            char32_t low = units[i + 1];
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
            continue;
        }
        // A lone surrogate is turned into U+FFFD by AppendUtf8.
        AppendUtf8(text, unit);
    }
    return text;
}

bool NextCodePoint(std::string_view text, std::size_t& offset, char32_t& codePoint, bool* malformed)
{
    auto bad = [&] {
        codePoint = 0xFFFD;
        ++offset;
        if (malformed)
            *malformed = true;
        return true;
    };
    if (offset >= text.size())
        return false;
    auto lead = static_cast<std::uint8_t>(text[offset]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        ++offset;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return bad();
    }
    // offset < size is known at this point, so the subtraction cannot wrap. A lead byte too close
    // to the end counts as malformed.
    if (text.size() - offset < length) {
        return bad();
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<std::uint8_t>(text[offset + i]);
        if ((next & 0xC0) != 0x80) {
            return bad();
        }
        value = (value << 6) | (next & 0x3F);
    }
    // This rejects overlong forms (C0 80 decodes to 0, which is below the minimum of 0x80), values
    // above U+10FFFF and encoded surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return bad();
    }
    codePoint = value;
    offset += length;
    return true;
}

}
