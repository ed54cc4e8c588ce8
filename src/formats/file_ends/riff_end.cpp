// RIFF (WAV, AVI, WebP): the RIFF chunk's size, with the chunks inside it
// walked so that a broken chunk header breaks the file there. An AVI of more
// than one RIFF part goes on while the next part ("RIFF" ... "AVIX") follows.

#include "formats/file_ends/format_end.h"
#include "io/byte_reader.h"

#include <cstring>

namespace stelvoran {

namespace {

bool PrintableId(std::span<const std::uint8_t> id)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    }
    return true;
}

class RiffEndWalker final : public RecordWalker {
public:
    RiffEndWalker()
        : RecordWalker(12)
    {
    }

private:
    enum class Expect { Riff, Chunk, NextPart };

    void OnRecord(std::uint64_t offset, std::span<const std::uint8_t> bytes) override
    {
        ByteReader r(bytes);
        switch (m_expect) {
        case Expect::NextPart:
            if (!r.Matches(0, "RIFF") || !r.Matches(8, "AVIX")) {
                End(offset);
                return;
            }
            m_candidate.reset();
            [[fallthrough]];
        case Expect::Riff: {
            if (!r.Matches(0, "RIFF")) {
                Break(offset);
                return;
            }
            const std::uint32_t size = r.U32(4);
            // 0 and 0xFFFFFFFF are what streaming writers leave when they
            // cannot go back to fill the size in.
            if (size < 4 || size == 0xFFFFFFFFu) {
                if (offset == 0)
                    GiveUp();
                else
                    End(offset);
                return;
            }
            m_avi = r.Matches(8, "AVI ") || r.Matches(8, "AVIX");
            m_riffEnd = offset + 8 + size;
            m_expect = Expect::Chunk;
            NextChunk(offset + 12);
            return;
        }
        case Expect::Chunk: {
            if (!PrintableId(bytes)) {
                Break(offset);
                return;
            }
            const std::uint64_t size = r.U32(4);
            NextChunk(offset + 8 + size + (size & 1));
            return;
        }
        }
    }

    // The next chunk inside the RIFF chunk, or the RIFF chunk's end.
    void NextChunk(std::uint64_t at)
    {
        if (at + 8 <= m_riffEnd) {
            Want(at, 8);
            return;
        }
        // A last chunk whose size passes the RIFF size: the RIFF size rules.
        if (m_avi) {
            m_expect = Expect::NextPart;
            if (m_riffEnd < m_fed) {
                End(m_riffEnd);
                return;
            }
            m_candidate = m_riffEnd;
            Want(m_riffEnd, 12);
            return;
        }
        EndAt(m_riffEnd);
    }

    Expect m_expect { Expect::Riff };
    std::uint64_t m_riffEnd { 0 };
    bool m_avi { false };
};

}

std::unique_ptr<FormatEndWalker> MakeRiffEndWalker()
{
    return std::make_unique<RiffEndWalker>();
}

}
