// The JPEG picture check: a sequential Huffman-coded picture (the kind most
// cameras and encoders write) is decoded as far as its Huffman codes, block
// by block, without computing a single pixel. Its frame header says how many
// blocks the picture holds; each scan must give exactly that many, with its
// restart markers in their places, and end right before a marker. Bytes from
// another file in the middle of the data break the codes or the count, so a
// picture whose end marker is in place but whose middle came from elsewhere
// is still found out. Progressive and arithmetic-coded pictures are left to
// the structure check.

#include "formats/file_ends/content_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace stelvoran {

namespace {

// ByteStream reads the source in pieces of this size, so memory stays fixed whatever the file's
// size.
constexpr std::size_t kStreamBytes = 64 * 1024;
// Frame limits: 1 to 4 components each with sampling factors 1 to 4, as the
// format allows for the pictures this check decodes.
constexpr std::size_t kMaxComponents = 4;
constexpr std::uint8_t kMaxSampling = 4;

// Reads the file from start to end through a small buffer.
class ByteStream {
public:
    // The buffer is allocated once; the source is held by reference and must outlive the stream.
    explicit ByteStream(ContentSource& source)
        : m_source(source)
        , m_buffer(kStreamBytes)
    {
    }

    // False once the buffer is drained and Refill cannot load more, at the source's end or on a
    // failed read; m_position is the file offset of the next byte.
    bool Next(std::uint8_t& byte)
    {
        if (m_at == m_have && !Refill())
            return false;
        byte = m_buffer[m_at++];
        ++m_position;
        return true;
    }

    // Goes through Next byte by byte, so a count past the file's end stops there and reports
    // false.
    bool Skip(std::uint64_t count)
    {
        for (; count > 0; --count) {
            std::uint8_t ignored = 0;
            if (!Next(ignored))
                return false;
        }
        return true;
    }

    std::uint64_t Position() const { return m_position; }

private:
    bool Refill()
    {
        // Loads at most one buffer from m_position: with a 100,000-byte source at position 65,536
        // it reads 34,464 bytes. A failed read empties the buffer so nothing stale is handed out.
        const std::uint64_t size = m_source.Size();
        if (m_position >= size)
            return false;
        m_have = static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), size - m_position));
        m_at = 0;
        if (!m_source.ReadAt(m_position, std::span(m_buffer.data(), m_have))) {
            m_have = 0;
            return false;
        }
        return true;
    }

    ContentSource& m_source;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_at { 0 };
    std::size_t m_have { 0 };
    std::uint64_t m_position { 0 };
};

// A Huffman table in canonical form: for each code length, the first and
// last code and where its symbols start.
struct HuffmanTable {
    bool defined { false };
    // The three arrays are indexed by code length 1 to 16; index 0 is unused, and maxCode is -1
    // for a length with no codes.
    std::array<std::int32_t, 17> minCode {};
    std::array<std::int32_t, 17> maxCode {};
    std::array<std::int32_t, 17> firstSymbol {};
    std::array<std::uint8_t, 256> symbols {};
};

// h and v are the sampling factors; scanned is set once any scan names the component, and Run
// requires it of all of them at the end marker.
struct Component {
    std::uint8_t id { 0 };
    std::uint8_t h { 1 };
    std::uint8_t v { 1 };
    bool scanned { false };
};

struct ScanComponent {
    // frameIndex points into m_frame; dc and ac point into the checker's m_tables.
    std::size_t frameIndex { 0 };
    const HuffmanTable* dc { nullptr };
    const HuffmanTable* ac { nullptr };
};

class JpegScanChecker {
public:
    explicit JpegScanChecker(ContentSource& source)
        : m_in(source)
    {
    }

    // A Consistent result carries the offset just after the end marker, a Broken one the offset
    // where reading stopped, and NotDecoded an offset of 0.
    JpegPictureCheck Run()
    {
        std::uint8_t a = 0, b = 0;
        if (!m_in.Next(a) || !m_in.Next(b) || a != 0xFF || b != 0xD8)
            return Broken("no start marker");
        for (;;) {
            std::uint8_t code = 0;
            if (!NextMarker(code))
                return Broken("the data stops before the end marker");
            if (code == 0xD9) {
                // An end marker counts only after a frame header and at least one scan.
                if (m_frame.empty() || m_scans == 0)
                    return Broken("the end marker comes before the picture's data");
                for (const Component& component : m_frame) {
                    if (!component.scanned)
                        return Broken("the picture ends before all its colour components");
                }
                return { JpegPictureCheck::State::Consistent, {}, m_in.Position() };
            }
            if ((code >= 0xD0 && code <= 0xD7) || code == 0x01)
                continue; // markers without a segment
            std::uint8_t high = 0, low = 0;
            if (!m_in.Next(high) || !m_in.Next(low))
                return Broken("a segment is cut short");
            // The length counts its own two bytes, so the body is length − 2 bytes and a value
            // below 2 is impossible.
            const std::size_t length = static_cast<std::size_t>(high << 8 | low);
            if (length < 2)
                return Broken("a segment has an impossible length");
            // Only sequential Huffman frames, Huffman tables, scans and the restart interval are
            // read; every other segment is skipped by its length.
            const bool wanted = code == 0xC0 || code == 0xC1 || code == 0xC4 || code == 0xDA || code == 0xDD;
            // Every other frame type (progressive, lossless, arithmetic) is not decoded here.
            if (code >= 0xC2 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
                return { JpegPictureCheck::State::NotDecoded, {}, 0 };
            if (!wanted) {
                if (!m_in.Skip(length - 2))
                    return Broken("a segment is cut short");
                continue;
            }
            // The body is read whole; its 16-bit length caps it at 65,533 bytes.
            std::vector<std::uint8_t> body(length - 2);
            for (std::uint8_t& byte : body) {
                if (!m_in.Next(byte))
                    return Broken("a segment is cut short");
            }
            std::optional<JpegPictureCheck> settled;
            switch (code) {
            case 0xC0:
            case 0xC1: settled = Frame(body); break;
            case 0xC4: settled = Tables(body); break;
            case 0xDD:
                if (body.size() < 2)
                    return Broken("the restart interval segment is too short");
                // The interval stays in force for later scans; 0 means no restart markers.
                m_restartInterval = static_cast<std::uint32_t>(body[0] << 8 | body[1]);
                break;
            case 0xDA: settled = Scan(body); break;
            default: break;
            }
            // nullopt means go on with the next marker; after a scan the stream must stand right
            // before the marker that follows its data.
            if (settled)
                return *settled;
        }
    }

private:
    JpegPictureCheck Broken(const std::string& what) const
    {
        return { JpegPictureCheck::State::Broken, what, m_in.Position() };
    }

    // The next marker's code, past any fill bytes.
    bool NextMarker(std::uint8_t& code)
    {
        std::uint8_t byte = 0;
        // The marker must start at once: any other byte, such as stray data after a scan, makes
        // Run report that the data stops. FF FF FF D9 gives D9.
        if (!m_in.Next(byte) || byte != 0xFF)
            return false;
        do {
            if (!m_in.Next(byte))
                return false;
        } while (byte == 0xFF);
        code = byte;
        return true;
    }

    std::optional<JpegPictureCheck> Frame(const std::vector<std::uint8_t>& body)
    {
        // A picture has one frame header; a second one breaks it.
        if (!m_frame.empty())
            return Broken("a second frame header");
        if (body.size() < 6)
            return Broken("the frame header is too short");
        m_precision = body[0];
        m_height = static_cast<std::uint32_t>(body[1] << 8 | body[2]);
        m_width = static_cast<std::uint32_t>(body[3] << 8 | body[4]);
        const std::size_t count = body[5];
        // A height of 0 is given later by a DNL marker; not decoded here.
        if (m_height == 0 || count == 0 || count > kMaxComponents || (m_precision != 8 && m_precision != 12))
            return JpegPictureCheck { JpegPictureCheck::State::NotDecoded, {}, 0 };
        if (m_width == 0 || body.size() < 6 + 3 * count)
            return Broken("the frame header is malformed");
        for (std::size_t i = 0; i < count; ++i) {
            Component component;
            component.id = body[6 + 3 * i];
            // High nibble horizontal, low nibble vertical: 0x21 is 2 by 1.
            component.h = static_cast<std::uint8_t>(body[7 + 3 * i] >> 4);
            component.v = static_cast<std::uint8_t>(body[7 + 3 * i] & 15);
            if (component.h < 1 || component.h > kMaxSampling || component.v < 1 || component.v > kMaxSampling)
                return Broken("the frame header has impossible sampling factors");
            // The largest factors fix the size of an MCU, used by DecodeScan.
            m_maxH = std::max(m_maxH, component.h);
            m_maxV = std::max(m_maxV, component.v);
            m_frame.push_back(component);
        }
        return std::nullopt;
    }

    std::optional<JpegPictureCheck> Tables(const std::vector<std::uint8_t>& body)
    {
        // One segment may hold several tables back to back, each a class/slot byte, 16 counts by
        // length, then its symbols; a slot defined again is replaced.
        std::size_t at = 0;
        while (at < body.size()) {
            const std::uint8_t kind = body[at] >> 4;
            const std::uint8_t slot = body[at] & 15;
            if (kind > 1 || slot > 3 || body.size() - at < 17)
                return Broken("a Huffman table is malformed");
            HuffmanTable& table = m_tables[kind][slot];
            table = {};
            std::size_t total = 0;
            std::int32_t code = 0;
            // Canonical codes: each length's codes run consecutively, and the next length starts
            // at (last + 1) shifted left. Counts 0, 1, 5 give length 2 the code 0 only and length
            // 3 the codes 2 to 6, its symbols from index 1.
            for (std::size_t length = 1; length <= 16; ++length) {
                const std::size_t count = body[at + length];
                table.firstSymbol[length] = static_cast<std::int32_t>(total);
                table.minCode[length] = code;
                table.maxCode[length] = count > 0 ? code + static_cast<std::int32_t>(count) - 1 : -1;
                code = (code + static_cast<std::int32_t>(count)) << 1;
                total += count;
            }
            // The symbol count must fit the 256-entry array and the bytes left in the segment.
            if (total > 256 || body.size() - at - 17 < total)
                return Broken("a Huffman table is malformed");
            std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at + 17), total, table.symbols.begin());
            table.defined = true;
            at += 17 + total;
        }
        return std::nullopt;
    }

    std::optional<JpegPictureCheck> Scan(const std::vector<std::uint8_t>& body)
    {
        if (m_frame.empty())
            return Broken("a scan comes before the frame header");
        // One count byte, two bytes per component and three trailing bytes, which are not read
        // further.
        if (body.empty() || body.size() < 1 + 2 * static_cast<std::size_t>(body[0]) + 3)
            return Broken("the scan header is malformed");
        const std::size_t count = body[0];
        if (count == 0 || count > m_frame.size())
            return Broken("the scan header is malformed");
        std::vector<ScanComponent> components;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t id = body[1 + 2 * i];
            const std::uint8_t dc = body[2 + 2 * i] >> 4;
            const std::uint8_t ac = body[2 + 2 * i] & 15;
            auto found = std::find_if(m_frame.begin(), m_frame.end(), [&](const Component& c) { return c.id == id; });
            if (found == m_frame.end())
                return Broken("the scan names a component the frame does not have");
            // Motion-JPEG frames leave out their tables and use the format's
            // defaults; such a picture is not decoded here.
            if (!m_tables[0][dc & 3].defined || !m_tables[1][ac & 3].defined)
                return JpegPictureCheck { JpegPictureCheck::State::NotDecoded, {}, 0 };
            // Marked before decoding, so the end-marker check sees every component a scan named.
            found->scanned = true;
            // Only the low two bits of each selector pick one of the four slots.
            components.push_back({ static_cast<std::size_t>(found - m_frame.begin()), &m_tables[0][dc & 3], &m_tables[1][ac & 3] });
        }
        ++m_scans;
        return DecodeScan(components);
    }

    // The blocks of one scan. A single-component scan covers that
    // component's own blocks; an interleaved one covers the frame in MCUs.
    std::optional<JpegPictureCheck> DecodeScan(const std::vector<ScanComponent>& components)
    {
        // Example with a 100 by 75 frame and maximum factors 2 by 2: a lone 1 by 1 component
        // covers 50 by 38 samples, (7) × (5) = 35 blocks; an interleaved scan covers ceil(100/16)
        // × ceil(75/16) = 35 MCUs.
        std::uint64_t units = 0;
        if (components.size() == 1) {
            const Component& c = m_frame[components[0].frameIndex];
            const std::uint64_t width = (static_cast<std::uint64_t>(m_width) * c.h + m_maxH - 1) / m_maxH;
            const std::uint64_t height = (static_cast<std::uint64_t>(m_height) * c.v + m_maxV - 1) / m_maxV;
            units = ((width + 7) / 8) * ((height + 7) / 8);
        } else {
            units = ((m_width + 8u * m_maxH - 1) / (8u * m_maxH)) * ((m_height + 8u * m_maxV - 1) / (8u * m_maxV));
        }
        // Each scan starts on a fresh byte.
        m_bits = 0;
        m_bitCount = 0;
        // The largest DC difference category is 11 for 8-bit samples and 15 for 12-bit ones.
        const unsigned maxCategory = m_precision == 8 ? 11 : 15;
        for (std::uint64_t unit = 0; unit < units; ++unit) {
            if (m_restartInterval != 0 && unit > 0 && unit % m_restartInterval == 0) {
                // Left-over bits are padding; the restart marker follows, numbered in turn.
                m_bitCount = 0;
                std::uint8_t code = 0;
                // Markers cycle D0 to D7: with an interval of 10, unit 10 expects D0, unit 20 D1,
                // and unit 90 D0 again.
                const std::uint8_t expected = static_cast<std::uint8_t>(0xD0 + (unit / m_restartInterval - 1) % 8);
                if (!NextMarker(code) || code != expected)
                    return BrokenAt(unit, units, "a restart marker is missing or out of turn");
            }
            for (const ScanComponent& component : components) {
                const Component& c = m_frame[component.frameIndex];
                // A single-component scan has one block per unit; an interleaved MCU has h × v
                // blocks of each component.
                const unsigned blocks = components.size() == 1 ? 1u : static_cast<unsigned>(c.h) * c.v;
                for (unsigned block = 0; block < blocks; ++block) {
                    if (!Block(*component.dc, *component.ac, maxCategory))
                        return BrokenAt(unit, units, m_markerHit ? "a marker interrupts the data" : "its codes break");
                }
            }
        }
        // The scan's data ends at a byte boundary, right before a marker.
        m_bitCount = 0;
        return std::nullopt;
    }

    JpegPictureCheck BrokenAt(std::uint64_t unit, std::uint64_t units, const char* what) const
    {
        return Broken(std::string("the picture data breaks at block group ") + std::to_string(unit) + " of "
            + std::to_string(units) + ": " + what);
    }

    // Decodes one 8 by 8 block's codes: the DC category and its extra bits, then run/size pairs up
    // to coefficient 63. Size 0 with run 15 skips 16 zeros; any other size 0 ends the block.
    bool Block(const HuffmanTable& dc, const HuffmanTable& ac, unsigned maxCategory)
    {
        int symbol = Decode(dc);
        if (symbol < 0 || static_cast<unsigned>(symbol) > maxCategory || !SkipBits(static_cast<unsigned>(symbol)))
            return false;
        for (unsigned k = 1; k < 64;) {
            symbol = Decode(ac);
            if (symbol < 0)
                return false;
            const unsigned run = static_cast<unsigned>(symbol) >> 4;
            const unsigned size = static_cast<unsigned>(symbol) & 15;
            if (size == 0) {
                if (run != 15)
                    break; // end of block
                k += 16;
                // Sixteen zeros may bring k to 64 exactly, but no further.
                if (k > 64)
                    return false;
                continue;
            }
            k += run;
            // An AC size may be at most one below the DC limit: 10 for 8-bit samples. A run past
            // coefficient 63 breaks the codes.
            if (k > 63 || size + 1 > maxCategory || !SkipBits(size))
                return false;
            ++k;
        }
        return true;
    }

    // Reads bits most significant first, one more per length, and returns the symbol once the code
    // falls in that length's range; -1 after 16 bits without a match or when the bits stop.
    int Decode(const HuffmanTable& table)
    {
        std::int32_t code = 0;
        for (std::size_t length = 1; length <= 16; ++length) {
            int bit = Bit();
            if (bit < 0)
                return -1;
            code = (code << 1) | bit;
            if (table.maxCode[length] >= 0 && code >= table.minCode[length] && code <= table.maxCode[length])
                return table.symbols[static_cast<std::size_t>(table.firstSymbol[length] + code - table.minCode[length])];
        }
        return -1;
    }

    bool SkipBits(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            if (Bit() < 0)
                return false;
        }
        return true;
    }

    // The next bit of the entropy-coded data; -1 at a marker or the file's end.
    int Bit()
    {
        if (m_bitCount == 0) {
            std::uint8_t byte = 0;
            if (!m_in.Next(byte))
                return -1;
            // FF 00 is a data byte FF; FF followed by anything else is a marker, which stops the
            // bits and sets m_markerHit so the message can tell a marker from bad codes.
            if (byte == 0xFF) {
                std::uint8_t next = 0;
                if (!m_in.Next(next))
                    return -1;
                if (next != 0x00) {
                    m_markerHit = true;
                    return -1;
                }
            }
            m_bits = byte;
            m_bitCount = 8;
        }
        --m_bitCount;
        return (m_bits >> m_bitCount) & 1;
    }

    ByteStream m_in;
    std::vector<Component> m_frame;
    std::uint8_t m_precision { 8 };
    std::uint32_t m_width { 0 };
    std::uint32_t m_height { 0 };
    std::uint8_t m_maxH { 1 };
    std::uint8_t m_maxV { 1 };
    std::uint32_t m_restartInterval { 0 };
    std::uint32_t m_scans { 0 };
    // Indexed [class][slot], class 0 for DC and 1 for AC; a scan's component pointers lead here.
    std::array<std::array<HuffmanTable, 4>, 2> m_tables {};
    std::uint32_t m_bits { 0 };
    unsigned m_bitCount { 0 };
    bool m_markerHit { false };
};

}

// A fresh checker for each call reads the source from its first byte.
JpegPictureCheck CheckJpegPicture(ContentSource& source)
{
    return JpegScanChecker(source).Run();
}

}
