// The content check's dispatch by kind, and the kinds read from start to
// end: JPEG, PNG and GIF are followed by their end walkers, which must reach
// the format's end; only zeros may follow it up to the file's end, unless a
// JPEG's picture decodes whole.

#include "formats/file_ends/content_check.h"

#include "formats/file_ends/format_end.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace stelvoran {

namespace {

// Read-back piece: large enough to keep the number of reads small, small
// enough to keep the check's memory flat whatever the file's size.
constexpr std::size_t kCheckPieceBytes = 256 * 1024;

bool StartsWith(Bytes bytes, std::size_t at, std::string_view text)
{
    return RangeFits(bytes.size(), at, text.size()) && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Top-level box types a QuickTime or MP4 file may start with.
bool IsoMediaHead(Bytes head)
{
    static constexpr std::array<std::string_view, 7> kFirstBoxes = { "ftyp", "moov", "mdat", "wide", "free", "skip",
        "pnot" };
    auto size = ReadU32BE(head, 0);
    if (!size || (*size != 1 && *size != 0 && *size < 8))
        return false;
    for (std::string_view type : kFirstBoxes) {
        if (StartsWith(head, 4, type))
            return true;
    }
    return false;
}

std::unique_ptr<FormatEndWalker> WalkerFor(ContentKind kind)
{
    switch (kind) {
    case ContentKind::Jpeg: return MakeJpegEndWalker();
    case ContentKind::Png: return MakePngEndWalker();
    case ContentKind::Gif: return MakeGifEndWalker();
    default: return nullptr;
    }
}

ContentVerdict Damaged(ContentKind kind, std::string reason)
{
    return { ContentState::Damaged, kind, std::move(reason) };
}

std::string KindText(ContentKind kind)
{
    return std::string(ContentKindName(kind));
}

}

bool MemoryContentSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset)
        return false;
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
}

ContentKind ContentKindOfHead(Bytes head)
{
    if (StartsWith(head, 0, "\xFF\xD8\xFF"))
        return ContentKind::Jpeg;
    if (StartsWith(head, 0, "\x89PNG\r\n\x1A\n"))
        return ContentKind::Png;
    if (StartsWith(head, 0, "GIF87a") || StartsWith(head, 0, "GIF89a"))
        return ContentKind::Gif;
    // An empty archive is its end record alone.
    if (StartsWith(head, 0, std::string_view("PK\x03\x04", 4)) || StartsWith(head, 0, std::string_view("PK\x05\x06", 4)))
        return ContentKind::Zip;
    if (IsoMediaHead(head))
        return ContentKind::IsoMedia;
    // Readers accept the PDF header anywhere in the first 1,024 bytes.
    const std::size_t pdfLimit = std::min<std::size_t>(head.size(), kContentHeadBytes);
    const std::string_view text(reinterpret_cast<const char*>(head.data()), pdfLimit);
    if (text.find("%PDF-") != std::string_view::npos)
        return ContentKind::Pdf;
    return ContentKind::None;
}

ContentKind ContentKindOfExtension(std::string_view extension)
{
    struct Entry {
        std::string_view extension;
        ContentKind kind;
    };
    static constexpr std::array kKinds = {
        Entry { "JPG", ContentKind::Jpeg },
        Entry { "JPEG", ContentKind::Jpeg },
        Entry { "JPE", ContentKind::Jpeg },
        Entry { "PNG", ContentKind::Png },
        Entry { "GIF", ContentKind::Gif },
        Entry { "PDF", ContentKind::Pdf },
        Entry { "ZIP", ContentKind::Zip },
        Entry { "DOCX", ContentKind::Zip },
        Entry { "XLSX", ContentKind::Zip },
        Entry { "PPTX", ContentKind::Zip },
        Entry { "ODT", ContentKind::Zip },
        Entry { "ODS", ContentKind::Zip },
        Entry { "ODP", ContentKind::Zip },
        Entry { "EPUB", ContentKind::Zip },
        Entry { "MP4", ContentKind::IsoMedia },
        Entry { "MOV", ContentKind::IsoMedia },
        Entry { "M4V", ContentKind::IsoMedia },
        Entry { "M4A", ContentKind::IsoMedia },
        Entry { "3GP", ContentKind::IsoMedia },
    };
    for (const Entry& entry : kKinds) {
        if (entry.extension.size() != extension.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < extension.size() && same; ++i) {
            char c = extension[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            same = c == entry.extension[i];
        }
        if (same)
            return entry.kind;
    }
    return ContentKind::None;
}

std::string_view ContentKindName(ContentKind kind)
{
    switch (kind) {
    case ContentKind::Jpeg: return "JPEG";
    case ContentKind::Png: return "PNG";
    case ContentKind::Gif: return "GIF";
    case ContentKind::Pdf: return "PDF";
    case ContentKind::Zip: return "ZIP";
    case ContentKind::IsoMedia: return "MP4";
    case ContentKind::None: break;
    }
    return "";
}

ContentVerdict CheckContent(ContentSource& source, std::string_view extension)
{
    const ContentKind named = ContentKindOfExtension(extension);
    const std::uint64_t size = source.Size();
    // An empty file claims no content.
    if (size == 0)
        return { ContentState::NotChecked, named, {} };
    std::array<std::uint8_t, kContentHeadBytes> head {};
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
    if (!source.ReadAt(0, std::span(head.data(), headBytes)))
        return Damaged(named, "the saved file cannot be read back");
    const ContentKind kind = ContentKindOfHead(Bytes(head.data(), headBytes));
    switch (kind) {
    case ContentKind::None:
        if (named != ContentKind::None)
            return Damaged(named, "its bytes do not start like " + std::string(named == ContentKind::IsoMedia ? "an " : "a ")
                    + KindText(named) + " file");
        return {};
    case ContentKind::Jpeg:
    case ContentKind::Png:
    case ContentKind::Gif: return CheckStreamedContent(source, kind);
    case ContentKind::Zip: return CheckZipContent(source);
    case ContentKind::Pdf: return CheckPdfContent(source);
    case ContentKind::IsoMedia: return CheckIsoMediaContent(source);
    }
    return {};
}

ContentVerdict CheckStreamedContent(ContentSource& source, ContentKind kind)
{
    std::unique_ptr<FormatEndWalker> walker = WalkerFor(kind);
    if (!walker)
        return {};
    const std::uint64_t size = source.Size();
    if (size > kMaxStreamedCheckBytes)
        return { ContentState::NotChecked, kind, "too large to check" };
    std::vector<std::uint8_t> buffer(kCheckPieceBytes);
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        std::span<std::uint8_t> piece(buffer.data(), take);
        if (!source.ReadAt(offset, piece))
            return Damaged(kind, "the saved file cannot be read back");
        offset += take;
        if (walker->Feed(piece).state != EndState::NeedMore)
            break;
    }
    const EndVerdict verdict = walker->Verdict();
    std::uint64_t end = 0;
    switch (verdict.state) {
    case EndState::Ended: end = verdict.at; break;
    case EndState::NeedMore:
        // A walker that only looks ahead past a possible end (a JPEG's EOI
        // with no further picture) ends there.
        if (auto candidate = walker->Candidate()) {
            end = *candidate;
            break;
        }
        return Damaged(kind, "the " + KindText(kind) + " data stops before its end marker");
    case EndState::Broken:
        return Damaged(kind, "the " + KindText(kind) + " structure breaks at byte " + std::to_string(verdict.at));
    case EndState::Unknown: return { ContentState::NotChecked, kind, {} };
    }
    // A sequential JPEG is decoded as far as its codes: a middle from
    // another file breaks them even when the end marker is in place. Once
    // the picture holds together, data after it is the camera's own (a
    // trailer, a motion clip) and is let be.
    if (kind == ContentKind::Jpeg) {
        const JpegPictureCheck picture = CheckJpegPicture(source);
        if (picture.state == JpegPictureCheck::State::Broken)
            return Damaged(kind, picture.reason + " (byte " + std::to_string(picture.at) + ")");
        if (picture.state == JpegPictureCheck::State::Consistent)
            return { ContentState::Whole, kind, {} };
    }
    // Otherwise only zeros (slack a writer padded with) may follow the
    // format's end: other bytes there came from somewhere else.
    for (std::uint64_t at = end; at < size;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        std::span<std::uint8_t> piece(buffer.data(), take);
        if (!source.ReadAt(at, piece))
            return Damaged(kind, "the saved file cannot be read back");
        auto nonzero = std::find_if(piece.begin(), piece.end(), [](std::uint8_t b) { return b != 0; });
        if (nonzero != piece.end()) {
            return Damaged(kind,
                "other data (from byte " + std::to_string(at + static_cast<std::uint64_t>(nonzero - piece.begin()))
                    + ") follows the end of the " + KindText(kind) + " data at byte " + std::to_string(end));
        }
        at += take;
    }
    return { ContentState::Whole, kind, {} };
}

}
