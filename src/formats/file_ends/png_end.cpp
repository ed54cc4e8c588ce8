// PNG: the signature, then chunks (length, type, data, CRC) up to IEND. Every
// chunk's CRC is checked; a chunk whose CRC fails, whose type is not four
// letters or whose length passes the format's limit breaks the file at the
// chunk's start.

#include "formats/file_ends/format_end.h"
#include "io/byte_reader.h"

#include <array>
#include <bit>
#include <cstring>

namespace stelvoran {

namespace {

// PNG limits a chunk's length to 2^31 - 1 bytes.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

// CRC-32 (the polynomial of PNG and ZIP), eight bytes per step.
class Crc32 {
public:
    // m_table[0][i] is the CRC of byte i alone under the reflected polynomial. Each later table
    // extends the one before it by one zero byte, so m_table[t][i] covers byte i followed by t
    // zero bytes.
    Crc32()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            m_table[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (std::size_t t = 1; t < 8; ++t)
                m_table[t][i] = (m_table[t - 1][i] >> 8) ^ m_table[0][m_table[t - 1][i] & 0xFF];
        }
    }

    // The inversion at both ends lets the result of one call be passed into the next to go on,
    // while a crc of 0 starts a new CRC.
    std::uint32_t Update(std::uint32_t crc, const std::uint8_t* p, std::size_t n) const
    {
        crc = ~crc;
        while (n >= 8) {
            // Eight bytes are folded in at once. The group's first byte, lowest in low, still has
            // seven bytes after it and so uses m_table[7]. The last byte uses m_table[0].
            std::uint32_t low = crc ^ LittleU32(p);
            std::uint32_t high = LittleU32(p + 4);
            crc = m_table[7][low & 0xFF] ^ m_table[6][(low >> 8) & 0xFF] ^ m_table[5][(low >> 16) & 0xFF]
                ^ m_table[4][low >> 24] ^ m_table[3][high & 0xFF] ^ m_table[2][(high >> 8) & 0xFF]
                ^ m_table[1][(high >> 16) & 0xFF] ^ m_table[0][high >> 24];
            p += 8;
            n -= 8;
        }
        // The remaining 0 to 7 bytes go through one at a time.
        while (n-- > 0)
            crc = m_table[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        return ~crc;
    }

private:
    static std::uint32_t LittleU32(const std::uint8_t* p)
    {
        std::uint32_t value = 0;
        // memcpy reads without needing alignment. The swap on big-endian hosts keeps p[0] in the
        // low byte.
        std::memcpy(&value, p, 4);
        if constexpr (std::endian::native == std::endian::big)
            value = __builtin_bswap32(value);
        return value;
    }
    std::array<std::array<std::uint32_t, 256>, 8> m_table {};
};

const Crc32& Crc()
{
    // The tables are built once, on first use, and C++ runs this static's initialisation only once
    // even across threads.
    static const Crc32 crc;
    return crc;
}

bool IsLetter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class PngEndWalker final : public FormatEndWalker {
    enum class State { Signature, Header, Data, Crc };

    void Consume(std::span<const std::uint8_t> bytes) override
    {
        static constexpr std::uint8_t kSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
        std::size_t i = 0;
        const std::size_t n = bytes.size();
        while (i < n && !Settled()) {
            switch (m_state) {
            case State::Signature:
                // The signature can arrive split across calls, and m_have indexes the byte
                // expected next.
                if (bytes[i] != kSignature[m_have]) {
                    Break(0);
                    break;
                }
                ++i;
                if (++m_have == 8) {
                    m_have = 0;
                    // The first chunk's length field follows the 8-byte signature.
                    m_chunkAt = 8;
                    m_state = State::Header;
                }
                break;
            case State::Header:
            case State::Crc: {
                // The length and type, or the CRC, collect in m_small across calls until all 8 or
                // 4 bytes are in.
                std::size_t want = m_state == State::Header ? 8 : 4;
                std::size_t take = std::min(want - m_have, n - i);
                std::memcpy(m_small.data() + m_have, bytes.data() + i, take);
                m_have += take;
                i += take;
                if (m_have < want)
                    break;
                m_have = 0;
                if (m_state == State::Header)
                    ChunkHeader();
                else
                    ChunkCrc(m_fed + i);
                break;
            }
            case State::Data: {
                // m_left can reach 2^31 - 1, so it is clamped to this piece before being narrowed.
                std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, n - i));
                m_crc = Crc().Update(m_crc, bytes.data() + i, take);
                m_left -= take;
                i += take;
                if (m_left == 0)
                    m_state = State::Crc;
                break;
            }
            }
        }
        // Only bytes consumed are counted, so a call that settles partway through does not add the
        // rest.
        m_fed += i;
    }

    void ChunkHeader()
    {
        Bytes header(m_small.data(), 8);
        std::uint32_t length = ReadU32BE(header, 0).value_or(0);
        if (length > kMaxChunkLength || !IsLetter(m_small[4]) || !IsLetter(m_small[5]) || !IsLetter(m_small[6])
            || !IsLetter(m_small[7])) {
            Break(m_chunkAt);
            return;
        }
        m_iend = std::memcmp(m_small.data() + 4, "IEND", 4) == 0;
        // The CRC covers the type and the data but not the length, so it starts from the four type
        // bytes.
        m_crc = Crc().Update(0, m_small.data() + 4, 4);
        m_left = length;
        // A zero-length chunk such as IEND goes straight to its CRC, so an IEND chunk at offset X
        // ends at X + 12.
        m_state = length > 0 ? State::Data : State::Crc;
    }

    // The chunk's CRC has arrived; `next` is the offset after it.
    void ChunkCrc(std::uint64_t next)
    {
        if (ReadU32BE(Bytes(m_small.data(), 4), 0).value_or(0) != m_crc) {
            Break(m_chunkAt);
            return;
        }
        if (m_iend) {
            End(next);
            return;
        }
        // The next chunk's length field comes directly after this CRC.
        m_chunkAt = next;
        m_state = State::Header;
    }

    State m_state { State::Signature };
    // Holds a chunk header (8 bytes) or a CRC (4 bytes) while it arrives; m_have counts the bytes
    // filled, and it also counts signature bytes.
    std::array<std::uint8_t, 8> m_small {};
    std::size_t m_have { 0 };
    // The offset of the current chunk's length field, where a broken chunk breaks the file.
    std::uint64_t m_chunkAt { 0 };
    // Data bytes of the current chunk still to pass through the CRC.
    std::uint64_t m_left { 0 };
    std::uint32_t m_crc { 0 };
    bool m_iend { false };
};

}

std::unique_ptr<FormatEndWalker> MakePngEndWalker()
{
    return std::make_unique<PngEndWalker>();
}

}
