#pragma once

// Content check: after a file is saved, its own structure says whether the
// bytes written hold together. A JPEG's markers must chain to its end marker
// at the file's end, a PNG's chunk CRCs must hold, a ZIP's central directory
// must point at local headers that name the same files, a PDF's cross
// reference must point at its objects, and an MP4's boxes must chain exactly
// to the file's end. Recovered bytes that came from another file's clusters
// break these chains, so such a file is reported damaged rather than shown
// as good.
//
// The kind is chosen by the file's first bytes. A file whose name says it is
// one of these kinds but whose bytes do not start like one is damaged too;
// any other file is not checked.

#include "io/byte_reader.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stelvoran {

enum class ContentKind { None, Jpeg, Png, Gif, Pdf, Zip, IsoMedia };
enum class ContentState { NotChecked, Whole, Damaged };

struct ContentVerdict {
    ContentState state { ContentState::NotChecked };
    ContentKind kind { ContentKind::None };
    std::string reason; // why the file is damaged (or not checked); empty when whole
};

// Random access to the bytes of the file being checked.
class ContentSource {
public:
    virtual ~ContentSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills `out` with the bytes at `offset`; false when they cannot be read.
    virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// A file held in memory (tests, fuzzing).
class MemoryContentSource final : public ContentSource {
public:
    explicit MemoryContentSource(Bytes bytes)
        : m_bytes(bytes)
    {
    }
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    Bytes m_bytes;
};

// Files whose structure must be read from start to end (JPEG, PNG, GIF) are
// checked up to this size; a larger one is not checked. No picture of these
// kinds comes near it.
inline constexpr std::uint64_t kMaxStreamedCheckBytes = 2ull << 30;

// The head of a file that decides its kind: PDF allows up to 1,024 bytes
// before its header. A file whose head shows no kind is judged on the head
// and its name alone.
inline constexpr std::size_t kContentHeadBytes = 1024;

// The kind the first bytes of a file announce (at least 16 bytes help; PDF
// allows up to 1,024 bytes before its header).
ContentKind ContentKindOfHead(Bytes head);
// The kind a file name's extension announces (case-insensitive, no dot).
ContentKind ContentKindOfExtension(std::string_view extension);
// A kind's name for reasons and reports ("JPEG", "ZIP"...).
std::string_view ContentKindName(ContentKind kind);

// Checks a saved file. `extension` is the file name's extension (no dot).
ContentVerdict CheckContent(ContentSource& source, std::string_view extension);

// The checks by kind (content_check.cpp streams the first three,
// content_index_check.cpp reads the others at their indexes).
ContentVerdict CheckStreamedContent(ContentSource& source, ContentKind kind);
ContentVerdict CheckZipContent(ContentSource& source);
ContentVerdict CheckPdfContent(ContentSource& source);
ContentVerdict CheckIsoMediaContent(ContentSource& source);

// The first picture of a JPEG decoded as far as its Huffman codes
// (jpeg_scan_check.cpp): Consistent when every scan gives exactly the blocks
// its frame calls for and the end marker follows; Broken (with where) when
// not; NotDecoded for the kinds it leaves alone (progressive, arithmetic,
// lossless, default tables, height given later).
struct JpegPictureCheck {
    enum class State { Consistent, Broken, NotDecoded };
    State state { State::NotDecoded };
    std::string reason;
    std::uint64_t at { 0 }; // the byte where it broke; after the end marker when consistent
};
JpegPictureCheck CheckJpegPicture(ContentSource& source);

}
