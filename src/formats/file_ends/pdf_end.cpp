// PDF: the file ends after a "%%EOF" line unless what follows goes on as PDF
// (an incremental update: an object or a cross-reference section).
// When the carve's bytes run out first, the last "%%EOF" seen is the end.

#include "formats/file_ends/format_end.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace stelvoran {

namespace {

// How far past a "%%EOF" line we look to tell whether the PDF goes on.
constexpr std::size_t kPeekBytes = 48;

bool IsSpace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool IsDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

// A state machine that keeps its place across Consume calls: Scan hunts for "%%EOF", Eol1 and Eol2
// take one line end after it (LF, CR or CRLF), and Peek gathers up to kPeekBytes that follow and
// asks GoesOn whether the PDF continues.
class PdfEndWalker final : public FormatEndWalker {
    enum class State { Scan, Eol1, Eol2, Peek };
    // Unsure means the peeked bytes so far still fit the start of "xref" or of "<number> <number>
    // obj", so more bytes are needed.
    enum class Goes { On, Ends, Unsure };

    void Consume(std::span<const std::uint8_t> bytes) override
    {
        // Process gets the file offset of bytes[0] so that a candidate end can be given as a file
        // offset; m_fed moves on only afterwards.
        Process(bytes, m_fed);
        m_fed += bytes.size();
    }

    void Process(std::span<const std::uint8_t> bytes, std::uint64_t at)
    {
        static constexpr char kEof[] = "%%EOF";
        std::size_t i = 0;
        const std::size_t n = bytes.size();
        while (i < n && !Settled()) {
            const std::uint8_t b = bytes[i];
            switch (m_state) {
            case State::Scan:
                if (m_match == 0) {
                    // With no '%' left in this piece, no match can start here and m_match stays 0
                    // for the next piece.
                    const void* p = std::memchr(bytes.data() + i, '%', n - i);
                    if (!p)
                        return;
                    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - bytes.data()) + 1;
                    m_match = 1;
                    break;
                }
                if (b == static_cast<std::uint8_t>(kEof[m_match])) {
                    ++i;
                    if (++m_match == 5) {
                        m_match = 0;
                        m_state = State::Eol1;
                    }
                } else {
                    // "%%%EOF" still matches from its last two signs.
                    m_match = b != '%' ? 0 : m_match == 2 ? 2 : 1;
                    ++i;
                }
                break;
            case State::Eol1:
                // The line end is optional. For example, with "%%EOF" at offsets 100 to 104 and
                // CRLF at 105 and 106, the candidate is 107.
                if (b == '\r') {
                    ++i;
                    m_state = State::Eol2;
                } else {
                    if (b == '\n')
                        ++i;
                    StartPeek(at + i);
                }
                break;
            case State::Eol2:
                if (b == '\n')
                    ++i;
                // Because the state survives between calls, a CR and LF that arrive in different
                // pieces still count as one line end.
                StartPeek(at + i);
                break;
            case State::Peek: {
                // The peek can fill over several Consume calls, and GoesOn is asked again after
                // each piece.
                std::size_t take = std::min(kPeekBytes - m_peek.size(), n - i);
                m_peek.insert(m_peek.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                    bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
                i += take;
                Goes goes = GoesOn();
                // A full 48 bytes that still leave it open, for example all whitespace, count as
                // the end.
                if (goes == Goes::Unsure && m_peek.size() == kPeekBytes)
                    goes = Goes::Ends;
                if (goes == Goes::Ends) {
                    End(*m_candidate);
                } else if (goes == Goes::On) {
                    // Scan the looked-at bytes again: they may hold the next "%%EOF".
                    std::vector<std::uint8_t> again;
                    again.swap(m_peek);
                    m_state = State::Scan;
                    // The peeked bytes are scanned again from the candidate's offset before this
                    // loop goes on with the rest of the piece, so bytes are still seen in file
                    // order. m_candidate keeps the last "%%EOF" end.
                    Process(again, *m_candidate);
                }
                break;
            }
            }
        }
    }

    void StartPeek(std::uint64_t at)
    {
        m_candidate = at;
        m_peek.clear();
        m_state = State::Peek;
    }

    // Whether the bytes after a "%%EOF" line continue the PDF.
    Goes GoesOn() const
    {
        std::size_t i = 0;
        while (i < m_peek.size() && IsSpace(m_peek[i]))
            ++i;
        std::span<const std::uint8_t> rest(m_peek.data() + i, m_peek.size() - i);
        auto startsWith = [&rest](std::string_view text) {
            std::size_t k = 0;
            while (k < text.size() && k < rest.size() && rest[k] == static_cast<std::uint8_t>(text[k]))
                ++k;
            if (k == text.size())
                return Goes::On;
            // For example "xr" followed by nothing gives Unsure, while "xrf" gives Ends.
            return k == rest.size() ? Goes::Unsure : Goes::Ends;
        };
        if (rest.empty())
            return Goes::Unsure;
        if (rest[0] == 'x')
            return startsWith("xref");
        // "<number> <number> obj"
        std::size_t k = 0;
        // Each number needs 1 to 10 digits and then whitespace. An eleventh digit fails the space
        // test, so the result is Ends. "12 0 obj" gives On, "12 0 ob" gives Unsure, and "trailer"
        // gives Ends because it has no digits.
        for (int field = 0; field < 2; ++field) {
            std::size_t digits = 0;
            while (k < rest.size() && IsDigit(rest[k]) && digits < 10) {
                ++k;
                ++digits;
            }
            // Bytes that run out inside the digits may still be followed by more.
            if (k == rest.size())
                return Goes::Unsure;
            if (digits == 0 || !IsSpace(rest[k]))
                return Goes::Ends;
            while (k < rest.size() && IsSpace(rest[k]))
                ++k;
        }
        static constexpr std::string_view kObj = "obj";
        for (std::size_t j = 0; j < kObj.size(); ++j) {
            if (k + j >= rest.size())
                return Goes::Unsure;
            if (rest[k + j] != static_cast<std::uint8_t>(kObj[j]))
                return Goes::Ends;
        }
        return Goes::On;
    }

    State m_state { State::Scan };
    // How many bytes of "%%EOF" are matched so far. The count carries over between Consume calls.
    std::size_t m_match { 0 };
    // The bytes after the candidate end, at most kPeekBytes of them.
    std::vector<std::uint8_t> m_peek;
};

}

std::unique_ptr<FormatEndWalker> MakePdfEndWalker()
{
    return std::make_unique<PdfEndWalker>();
}

}
