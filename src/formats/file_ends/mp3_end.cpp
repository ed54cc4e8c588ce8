// MP3 (MPEG audio): an optional ID3v2 tag, then frames back to back, each
// with its length from its header; frames must keep the first frame's
// version, layer and sample rate. The file ends after the last frame, or
// after an ID3v1 tag ("TAG", 128 bytes) that follows it.

#include "formats/file_ends/format_end.h"
#include "io/byte_reader.h"

#include <array>

namespace stelvoran {

namespace {

// The header bits that every frame of one stream shares: sync, version,
// layer, sample rate.
constexpr std::uint32_t kStreamMask = 0xFFFE0C00u;

// The length in bytes of the frame whose header is `header`, or 0 when it is
// no frame header.
std::uint32_t FrameLength(std::uint32_t header)
{
    static constexpr std::array<std::array<std::uint16_t, 15>, 5> kKbps = { {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG-1 layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },    // MPEG-1 layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },     // MPEG-1 layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },    // MPEG-2/2.5 layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },         // MPEG-2/2.5 layers II, III
    } };
    static constexpr std::array<std::uint32_t, 3> kRates = { 44100, 48000, 32000 };
    if ((header & 0xFFE00000u) != 0xFFE00000u)
        return 0;
    const std::uint32_t version = (header >> 19) & 3; // 0: 2.5, 2: 2, 3: 1
    const std::uint32_t layer = (header >> 17) & 3;   // 1: III, 2: II, 3: I
    const std::uint32_t bitrateIndex = (header >> 12) & 15;
    const std::uint32_t rateIndex = (header >> 10) & 3;
    const std::uint32_t padding = (header >> 9) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0; // reserved values, or a free bitrate whose length no header tells
    const bool mpeg1 = version == 3;
    const std::size_t table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const std::uint32_t bitrate = kKbps[table][bitrateIndex] * 1000u;
    std::uint32_t rate = kRates[rateIndex];
    if (version == 2)
        rate /= 2;
    else if (version == 0)
        rate /= 4;
    if (layer == 3)
        return (12 * bitrate / rate + padding) * 4;
    if (layer == 1 && !mpeg1)
        return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

class Mp3EndWalker final : public RecordWalker {
public:
    Mp3EndWalker()
        : RecordWalker(10)
    {
    }

private:
    void OnRecord(std::uint64_t offset, std::span<const std::uint8_t> bytes) override
    {
        ByteReader r(bytes);
        if (offset == 0 && r.Matches(0, "ID3")) {
            // Tag size: four bytes of seven bits each; a footer adds 10.
            std::uint64_t size = 0;
            for (std::size_t i = 6; i < 10; ++i) {
                if (bytes[i] & 0x80) {
                    Break(0);
                    return;
                }
                size = (size << 7) | bytes[i];
            }
            if (bytes[5] & 0x10)
                size += 10;
            Want(10 + size, 4);
            return;
        }
        const std::uint32_t header = r.U32BE(0);
        const std::uint32_t length = FrameLength(header);
        const bool sameStream = m_frames == 0 || (header & kStreamMask) == (m_first & kStreamMask);
        if (length < 4 || !sameStream) {
            AfterFrames(offset, r);
            return;
        }
        if (m_frames++ == 0)
            m_first = header;
        m_candidate = offset + length;
        Want(offset + length, 4);
    }

    // Bytes after the last frame: an ID3v1 tag, or the end.
    void AfterFrames(std::uint64_t offset, ByteReader& r)
    {
        if (m_frames == 0) {
            Break(offset);
            return;
        }
        if (r.Matches(0, "TAG")) {
            m_candidate.reset();
            EndAt(offset + 128);
            return;
        }
        End(offset);
    }

    std::uint64_t m_frames { 0 };
    std::uint32_t m_first { 0 };
};

}

std::unique_ptr<FormatEndWalker> MakeMp3EndWalker()
{
    return std::make_unique<Mp3EndWalker>();
}

}
