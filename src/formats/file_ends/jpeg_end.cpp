// JPEG: markers and their segments from SOI, the entropy-coded data after
// each SOS, up to EOI. Segments are skipped by their lengths, so a thumbnail
// inside an APP segment is never taken for the picture's end. Pictures stored
// back to back (a multi-picture file) are followed while the bytes after an
// EOI start another SOI.

#include "formats/file_ends/format_end.h"

#include <cstring>

namespace stelvoran {

namespace {

class JpegEndWalker final : public FormatEndWalker {
    enum class State { Start, MarkerFF, MarkerCode, Length1, Length2, Skip, Entropy, EntropyFF, Peek };

    void Consume(std::span<const std::uint8_t> bytes) override
    {
        std::size_t i = 0;
        const std::size_t n = bytes.size();
        while (i < n && !Settled()) {
            const std::uint64_t pos = m_fed + i;
            const std::uint8_t b = bytes[i];
            switch (m_state) {
            case State::Start:
                // FF D8 at the first two bytes.
                if ((pos == 0 && b != 0xFF) || (pos == 1 && b != 0xD8)) {
                    Break(0);
                    break;
                }
                ++i;
                if (pos == 1)
                    m_state = State::MarkerFF;
                break;
            case State::MarkerFF:
                if (b != 0xFF) {
                    Break(pos);
                    break;
                }
                m_markerAt = pos;
                m_state = State::MarkerCode;
                ++i;
                break;
            case State::MarkerCode:
                ++i;
                if (b == 0xFF)
                    break; // fill byte before a marker
                Marker(b, pos + 1);
                break;
            case State::Length1:
                m_length = static_cast<std::uint32_t>(b) << 8;
                m_state = State::Length2;
                ++i;
                break;
            case State::Length2:
                m_length |= b;
                ++i;
                if (m_length < 2) {
                    Break(m_markerAt);
                    break;
                }
                m_skip = m_length - 2;
                m_state = m_skip > 0 ? State::Skip : AfterSegment();
                break;
            case State::Skip: {
                std::uint64_t take = std::min<std::uint64_t>(m_skip, n - i);
                m_skip -= take;
                i += static_cast<std::size_t>(take);
                if (m_skip == 0)
                    m_state = AfterSegment();
                break;
            }
            case State::Entropy: {
                const void* ff = std::memchr(bytes.data() + i, 0xFF, n - i);
                if (!ff) {
                    i = n;
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - bytes.data());
                m_markerAt = m_fed + i;
                m_state = State::EntropyFF;
                ++i;
                break;
            }
            case State::EntropyFF:
                ++i;
                if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
                    m_state = State::Entropy; // stuffed byte or restart marker
                } else if (b == 0xFF) {
                    m_markerAt = pos; // fill byte: the marker starts here
                } else {
                    Marker(b, pos + 1);
                }
                break;
            case State::Peek:
                // After EOI: another picture follows only when FF D8 FF does.
                {
                    static constexpr std::uint8_t kSoi[3] = { 0xFF, 0xD8, 0xFF };
                    std::uint64_t index = pos - *m_candidate;
                    if (b != kSoi[index]) {
                        End(*m_candidate);
                        break;
                    }
                    ++i;
                    if (index == 2) {
                        m_candidate.reset();
                        m_markerAt = pos;
                        m_sos = false;
                        m_state = State::MarkerCode;
                    }
                }
                break;
            }
        }
        m_fed += i;
    }

    // A marker's code; `next` is the offset after it.
    void Marker(std::uint8_t code, std::uint64_t next)
    {
        if (code == 0xD9) {
            m_candidate = next;
            m_state = State::Peek;
            return;
        }
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            m_state = State::MarkerFF; // stands alone, no length
            return;
        }
        if (code == 0xD8 || code < 0xC0) {
            Break(m_markerAt); // a second SOI or a reserved code: not this picture
            return;
        }
        m_sos = code == 0xDA;
        m_state = State::Length1;
    }

    State AfterSegment() const { return m_sos ? State::Entropy : State::MarkerFF; }

    State m_state { State::Start };
    std::uint64_t m_markerAt { 0 };
    std::uint32_t m_length { 0 };
    std::uint64_t m_skip { 0 };
    bool m_sos { false };
};

}

std::unique_ptr<FormatEndWalker> MakeJpegEndWalker()
{
    return std::make_unique<JpegEndWalker>();
}

}
