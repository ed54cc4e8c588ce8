/*
 * Makes text safe to print on a terminal: IsControlAt recognises one control character (a single
 * byte, or a two-byte C1 sequence) at a position, and EscapeForTerminal steps through the text
 * with it, escaping control bytes and doubling backslashes.
 */
#include "platform/terminal_text.h"

namespace stelvoran {

bool IsControlAt(std::string_view text, std::size_t i, std::size_t& length)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
        length = 1;
        return true;
    }
    // A C2 as the very last byte is not a control.
    if (byte == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F) {
            length = 2;
            return true;
        }
    }
    return false;
}

std::string EscapeForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        if (IsControlAt(text, i, length)) {
            for (std::size_t k = 0; k < length; ++k) {
                const auto byte = static_cast<unsigned char>(text[i + k]);
                out += '\\';
                // Three octal digits, high first: ESC (27) gives \033, and C2 9B gives \302\233.
                out += static_cast<char>('0' + ((byte >> 6) & 7));
                out += static_cast<char>('0' + ((byte >> 3) & 7));
                out += static_cast<char>('0' + (byte & 7));
            }
        } else if (text[i] == '\\') {
            out += "\\\\";
        } else {
            out += text[i];
        }
        i += length;
    }
    return out;
}

}
