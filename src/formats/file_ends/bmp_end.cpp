// BMP: the file header's size field, checked against the header sizes and
// the pixel data offset; when the field is unusable (0 in some writers), the
// size of uncompressed pixel rows after the data offset.

#include "formats/file_ends/format_end.h"
#include "io/byte_reader.h"

namespace stelvoran {

namespace {

// A BMP's size field has 32 bits, so no bitmap is larger than this.
constexpr std::uint64_t kMaxBmpBytes = 0xFFFFFFFFull;

bool KnownInfoHeaderSize(std::uint32_t size)
{
    switch (size) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124:
        return true;
    default:
        return false;
    }
}

class BmpEndWalker final : public RecordWalker {
public:
    BmpEndWalker()
        : RecordWalker(34)
    {
    }

private:
    void OnRecord(std::uint64_t, std::span<const std::uint8_t> bytes) override
    {
        ByteReader r(bytes);
        if (!r.Matches(0, "BM")) {
            Break(0);
            return;
        }
        const std::uint64_t fileSize = r.U32(2);
        const std::uint64_t dataOffset = r.U32(10);
        const std::uint32_t infoSize = r.U32(14);
        if (!KnownInfoHeaderSize(infoSize) || dataOffset < 14 + infoSize) {
            Break(0);
            return;
        }
        if (fileSize > dataOffset) {
            EndAt(fileSize);
            return;
        }
        // No usable size field: uncompressed rows tell the pixel data's size.
        std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
        if (infoSize == 12) {
            width = r.U16(18);
            height = r.U16(20);
            bits = r.U16(24);
        } else {
            auto signedHeight = static_cast<std::int32_t>(r.U32(22));
            width = static_cast<std::uint32_t>(std::max<std::int32_t>(0, static_cast<std::int32_t>(r.U32(18))));
            // A negative height marks a top-down picture; its magnitude is the
            // height (widened first, so that INT32_MIN negates safely).
            const std::int64_t wideHeight = signedHeight;
            height = static_cast<std::uint64_t>(wideHeight < 0 ? -wideHeight : wideHeight);
            bits = r.U16(28);
            compression = r.U32(30);
        }
        if (compression != 0 || bits == 0 || bits > 32 || width == 0 || height == 0) {
            GiveUp();
            return;
        }
        // width < 2^31 and bits <= 32 keep the row size below 2^34; the
        // product with the height is checked against the format's limit.
        const std::uint64_t row = (width * bits + 31) / 32 * 4;
        if (height > kMaxBmpBytes / row || dataOffset + row * height > kMaxBmpBytes) {
            GiveUp();
            return;
        }
        EndAt(dataOffset + row * height);
    }
};

}

std::unique_ptr<FormatEndWalker> MakeBmpEndWalker()
{
    return std::make_unique<BmpEndWalker>();
}

}
