// ZIP and the formats stored as ZIP (Office documents, OpenDocument, EPUB):
// the end of central directory record and its comment. A record counts only
// when the central directory it names ends right where the record starts
// (for ZIP64, when the ZIP64 locator stands right before it), so a record
// inside a stored member, or one of a nested archive, is passed over.

#include "formats/file_ends/format_end.h"
#include "io/byte_reader.h"

#include <array>
#include <cstring>

namespace stelvoran {

namespace {

constexpr std::size_t kEocdBytes = 22;
// A ZIP64 locator (20 bytes) stands right before the record; we keep this
// many bytes of what came before each piece to read it.
constexpr std::size_t kLocatorBytes = 20;

class ZipEndWalker final : public FormatEndWalker {
    void Consume(std::span<const std::uint8_t> bytes) override
    {
        const std::uint64_t pieceAt = m_fed;
        std::size_t i = 0;
        const std::size_t n = bytes.size();
        while (i < n && !Settled()) {
            if (m_ending) {
                std::uint64_t left = m_end - (pieceAt + i);
                if (n - i >= left) {
                    End(m_end);
                    i += static_cast<std::size_t>(left);
                } else {
                    i = n;
                }
                break;
            }
            if (m_have > 0) {
                // Collecting a record that starts with "PK\5\6".
                static constexpr std::uint8_t kSignature[4] = { 'P', 'K', 5, 6 };
                std::uint8_t b = bytes[i];
                if (m_have < 4 && b != kSignature[m_have]) {
                    m_have = 0; // not a signature; look again from this byte
                    continue;
                }
                m_record[m_have++] = b;
                ++i;
                if (m_have == kEocdBytes) {
                    Record(bytes, pieceAt);
                    if (m_ending && m_end <= pieceAt + i)
                        End(m_end);
                }
                continue;
            }
            const void* p = std::memchr(bytes.data() + i, 'P', n - i);
            if (!p) {
                i = n;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - bytes.data());
            m_recordAt = pieceAt + i;
            m_record[0] = 'P';
            m_have = 1;
            ++i;
        }
        m_fed = pieceAt + i;
        // Keep the last bytes for the ZIP64 locator check.
        for (std::size_t k = n > kLocatorBytes + kEocdBytes ? n - (kLocatorBytes + kEocdBytes) : 0; k < n; ++k)
            m_recent[(pieceAt + k) % m_recent.size()] = bytes[k];
    }

    // The byte at file offset `at`, from this piece or the bytes kept.
    std::uint8_t ByteAt(std::uint64_t at, std::span<const std::uint8_t> piece, std::uint64_t pieceAt) const
    {
        if (at >= pieceAt)
            return piece[static_cast<std::size_t>(at - pieceAt)];
        return m_recent[at % m_recent.size()];
    }

    void Record(std::span<const std::uint8_t> piece, std::uint64_t pieceAt)
    {
        m_have = 0;
        ByteReader r(Bytes(m_record.data(), m_record.size()));
        const std::uint16_t disk = r.U16(4);
        const std::uint16_t cdDisk = r.U16(6);
        const std::uint16_t entriesHere = r.U16(8);
        const std::uint16_t entries = r.U16(10);
        const std::uint32_t cdSize = r.U32(12);
        const std::uint32_t cdOffset = r.U32(16);
        const std::uint16_t comment = r.U16(20);
        bool valid = false;
        if (entries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
            // ZIP64: the locator's signature must stand right before.
            if (m_recordAt >= kLocatorBytes) {
                static constexpr std::uint8_t kLocator[4] = { 'P', 'K', 6, 7 };
                valid = true;
                for (std::size_t k = 0; k < 4; ++k)
                    valid = valid && ByteAt(m_recordAt - kLocatorBytes + k, piece, pieceAt) == kLocator[k];
            }
        } else {
            valid = disk == 0 && cdDisk == 0 && entriesHere == entries
                && static_cast<std::uint64_t>(cdOffset) + cdSize == m_recordAt;
        }
        if (!valid)
            return;
        m_ending = true;
        m_end = m_recordAt + kEocdBytes + comment;
    }

    std::array<std::uint8_t, kEocdBytes> m_record {};
    std::size_t m_have { 0 };
    std::uint64_t m_recordAt { 0 };
    bool m_ending { false };
    std::uint64_t m_end { 0 };
    // The last bytes fed, by file offset modulo the size; the piece being
    // consumed has not overwritten them until its end.
    std::array<std::uint8_t, 64> m_recent {};
};

}

std::unique_ptr<FormatEndWalker> MakeZipEndWalker()
{
    return std::make_unique<ZipEndWalker>();
}

}
