// ISO base media files (MP4, MOV, 3GP, M4A, HEIF, CR3): top-level boxes back
// to back, each with its size. The file ends before the first bytes that are
// not a known top-level box, once a movie or item index (moov, meta, moof)
// has been seen; so an index at the end is taken in. A box that runs "to the
// end of the file" (size 0) cannot tell its end.

#include "formats/file_ends/format_end.h"
#include "io/byte_reader.h"

#include <array>
#include <string_view>

namespace stelvoran {

namespace {

// No box of a real file comes near 4 TiB; a larger size is not a box.
constexpr std::uint64_t kMaxBoxBytes = 1ull << 42;

bool KnownTopLevelBox(std::string_view type)
{
    static constexpr std::array<std::string_view, 18> kTypes = { "ftyp", "styp", "moov", "mdat", "free", "skip",
        "wide", "uuid", "meta", "moof", "mfra", "pdin", "sidx", "ssix", "prft", "emsg", "pnot", "udta" };
    for (auto known : kTypes) {
        if (type == known)
            return true;
    }
    return false;
}

class IsoBoxEndWalker final : public RecordWalker {
public:
    IsoBoxEndWalker()
        : RecordWalker(8)
    {
    }

private:
    void OnRecord(std::uint64_t offset, std::span<const std::uint8_t> bytes) override
    {
        ByteReader r(bytes);
        if (m_largeSizeAt) {
            // The 64-bit size after a box header whose size field was 1.
            std::uint64_t boxAt = *m_largeSizeAt;
            m_largeSizeAt.reset();
            Box(boxAt, r.U64BE(0), 16);
            return;
        }
        std::string_view type(reinterpret_cast<const char*>(bytes.data()) + 4, 4);
        // A file type box starts a file: one after the first box is the next file.
        if (!KnownTopLevelBox(type) || (offset > 0 && type == "ftyp")) {
            NotABox(offset);
            return;
        }
        const std::uint32_t size = r.U32BE(0);
        if (size == 1) {
            m_candidate.reset();
            m_largeSizeAt = offset;
            Want(offset + 8, 8);
            m_pendingType = type == "moov" || type == "meta" || type == "moof";
            return;
        }
        if (size == 0) {
            GiveUp(); // the box runs to the end of the file
            return;
        }
        m_pendingType = type == "moov" || type == "meta" || type == "moof";
        Box(offset, size, 8);
    }

    void Box(std::uint64_t offset, std::uint64_t size, std::uint64_t headerSize)
    {
        if (size < headerSize || size > kMaxBoxBytes) {
            NotABox(offset);
            return;
        }
        m_index = m_index || m_pendingType;
        const std::uint64_t next = offset + size;
        // Where the box ends the file may end, if an index was seen.
        if (m_index)
            m_candidate = next;
        else
            m_candidate.reset();
        Want(next, 8);
    }

    // Bytes that are no box: the end of the file, or a break when the file
    // never had its index.
    void NotABox(std::uint64_t offset)
    {
        if (offset > 0 && m_index)
            End(offset);
        else
            Break(offset);
    }

    std::optional<std::uint64_t> m_largeSizeAt;
    bool m_pendingType { false };
    bool m_index { false };
};

}

std::unique_ptr<FormatEndWalker> MakeIsoBoxEndWalker()
{
    return std::make_unique<IsoBoxEndWalker>();
}

}
