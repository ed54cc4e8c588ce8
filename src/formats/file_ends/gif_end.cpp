// GIF: the header and logical screen, the colour tables, then extension and
// image blocks with their sub-blocks up to the trailer (0x3B). Every frame of
// an animation is such a block, so an animation ends after its last frame.

#include "formats/file_ends/format_end.h"

#include <cstring>

namespace stelvoran {

namespace {

class GifEndWalker final : public RecordWalker {
public:
    GifEndWalker()
        : RecordWalker(13)
    {
    }

private:
    enum class Expect { Header, Introducer, ImageDescriptor, SubBlock };

    // A colour table's size from a packed field: 3 * 2^(n+1) bytes when its
    // flag is set.
    static std::uint64_t ColourTable(std::uint8_t packed)
    {
        return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0;
    }

    void OnRecord(std::uint64_t offset, std::span<const std::uint8_t> bytes) override
    {
        switch (m_expect) {
        case Expect::Header:
            if (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0) {
                Break(0);
                return;
            }
            m_expect = Expect::Introducer;
            Want(13 + ColourTable(bytes[10]), 1);
            return;
        case Expect::Introducer:
            if (bytes[0] == 0x3B) {
                End(offset + 1);
            } else if (bytes[0] == 0x21) {
                m_expect = Expect::SubBlock; // skip the label
                Want(offset + 2, 1);
            } else if (bytes[0] == 0x2C) {
                m_expect = Expect::ImageDescriptor;
                Want(offset + 1, 9);
            } else {
                Break(offset);
            }
            return;
        case Expect::ImageDescriptor:
            // Local colour table, then the LZW code size byte, then sub-blocks.
            m_expect = Expect::SubBlock;
            Want(offset + 9 + ColourTable(bytes[8]) + 1, 1);
            return;
        case Expect::SubBlock:
            if (bytes[0] == 0) {
                m_expect = Expect::Introducer;
                Want(offset + 1, 1);
            } else {
                Want(offset + 1 + bytes[0], 1);
            }
            return;
        }
    }

    Expect m_expect { Expect::Header };
};

}

std::unique_ptr<FormatEndWalker> MakeGifEndWalker()
{
    return std::make_unique<GifEndWalker>();
}

}
