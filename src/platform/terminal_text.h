#pragma once

// Names from damaged or hostile media may hold control characters that a
// terminal would obey (ESC starts an escape sequence, BEL rings). Before such
// a name is printed as text, its control characters are shown escaped.

#include <string>
#include <string_view>

namespace stelvoran {

// True for the UTF-8 sequence at `text[i]` being a control character: a byte
// below 0x20, 0x7F, or a C1 control (U+0080 to U+009F, bytes C2 80 to C2 9F).
// `length` is set to the sequence's bytes when it is one.
bool IsControlAt(std::string_view text, std::size_t i, std::size_t& length);

// `text` with each byte of a control character written as a backslash and
// three octal digits ("\033"), and a backslash as "\\", so the printed text
// names every byte unambiguously; all else is kept.
std::string EscapeForTerminal(std::string_view text);

}
