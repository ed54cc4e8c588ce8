// The content check of the kinds whose index says where their parts lie:
// a ZIP's central directory, a PDF's cross reference and an MP4's top-level
// boxes. Each index is followed to the places it names, and those places
// must hold what it says they hold. Only small records are read, so a large
// file costs a few reads.

#include "formats/file_ends/content_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace stelvoran {

namespace {

constexpr std::size_t kZipEndBytes = 22;
constexpr std::size_t kZipMaxComment = 0xFFFF;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kZipCentralBytes = 46;
constexpr std::size_t kZipLocalBytes = 30;
// Entries followed per archive: every real document has far fewer; past it
// the archive is taken on the entries seen.
constexpr std::uint64_t kMaxZipEntriesChecked = 1'000'000;
// The PDF's tail searched for %%EOF and startxref.
constexpr std::size_t kPdfTailBytes = 2048;
// Cross-reference entries followed to their objects; a larger table is
// checked up to here.
constexpr std::uint64_t kMaxPdfObjectsChecked = 20'000;
// Top-level boxes followed; a real file has a handful.
constexpr std::uint64_t kMaxTopLevelBoxes = 1'000'000;

ContentVerdict Damaged(ContentKind kind, std::string reason)
{
    return { ContentState::Damaged, kind, std::move(reason) };
}

ContentVerdict Whole(ContentKind kind)
{
    return { ContentState::Whole, kind, {} };
}

std::optional<std::vector<std::uint8_t>> ReadBlock(ContentSource& source, std::uint64_t offset, std::size_t length)
{
    if (offset > source.Size() || length > source.Size() - offset)
        return std::nullopt;
    std::vector<std::uint8_t> block(length);
    if (!source.ReadAt(offset, block))
        return std::nullopt;
    return block;
}

bool HasSignature(Bytes bytes, std::size_t at, std::string_view signature)
{
    return RangeFits(bytes.size(), at, signature.size())
        && std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

// A name from the file, shown in a reason: printable ASCII kept, the rest '?'.
std::string Shown(Bytes name)
{
    std::string text;
    for (std::size_t i = 0; i < name.size() && i < 80; ++i) {
        const std::uint8_t c = name[i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

// ZIP64 extra field (id 1): the 64-bit values of the central entry's fields
// that hold 0xFFFFFFFF, in the order uncompressed size, compressed size,
// local header offset.
void ApplyZip64Extra(Bytes extra, std::uint32_t uncompressed32, std::uint64_t& compressed, std::uint64_t& local)
{
    ByteReader r(extra);
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = r.U16(at);
        const std::uint16_t length = r.U16(at + 2);
        if (id == 1) {
            std::size_t field = at + 4;
            const std::size_t end = std::min<std::size_t>(extra.size(), field + length);
            if (uncompressed32 == 0xFFFFFFFFu)
                field += 8;
            if (compressed == 0xFFFFFFFFu && field + 8 <= end) {
                compressed = r.U64(field);
                field += 8;
            }
            if (local == 0xFFFFFFFFu && field + 8 <= end)
                local = r.U64(field);
            return;
        }
        at += 4 + static_cast<std::size_t>(length);
    }
}

// Skips spaces, tabs, CR, LF, form feeds and NULs.
std::size_t SkipPdfSpace(Bytes bytes, std::size_t at)
{
    while (at < bytes.size()
        && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n' || bytes[at] == '\f'
            || bytes[at] == 0))
        ++at;
    return at;
}

// A decimal number of up to 19 digits at `at`; `at` moves past it.
std::optional<std::uint64_t> PdfNumber(Bytes bytes, std::size_t& at)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 19) {
        value = value * 10 + (bytes[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// "N G obj" at the start of `bytes` (after white space): the object number.
std::optional<std::uint64_t> PdfObjectHeader(Bytes bytes)
{
    std::size_t at = SkipPdfSpace(bytes, 0);
    auto number = PdfNumber(bytes, at);
    if (!number || at >= bytes.size() || bytes[at] != ' ')
        return std::nullopt;
    at = SkipPdfSpace(bytes, at);
    if (!PdfNumber(bytes, at))
        return std::nullopt;
    at = SkipPdfSpace(bytes, at);
    if (!HasSignature(bytes, at, "obj"))
        return std::nullopt;
    return number;
}

// The last occurrence of `text` in `bytes` before `limit`.
std::optional<std::size_t> FindLast(Bytes bytes, std::string_view text, std::size_t limit)
{
    if (text.size() > limit)
        return std::nullopt;
    for (std::size_t at = limit - text.size() + 1; at-- > 0;) {
        if (HasSignature(bytes, at, text))
            return at;
    }
    return std::nullopt;
}

}

ContentVerdict CheckZipContent(ContentSource& source)
{
    constexpr ContentKind kZip = ContentKind::Zip;
    const std::uint64_t size = source.Size();
    if (size < kZipEndBytes)
        return Damaged(kZip, "too short to hold the ZIP end record");
    // The end record ends the file: its comment runs exactly to the end.
    const std::size_t tailBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, kZipEndBytes + kZipMaxComment));
    const std::uint64_t tailAt = size - tailBytes;
    auto tail = ReadBlock(source, tailAt, tailBytes);
    if (!tail)
        return Damaged(kZip, "the saved file cannot be read back");
    std::optional<std::size_t> endAt;
    for (std::size_t at = tailBytes - kZipEndBytes + 1; at-- > 0;) {
        if (HasSignature(*tail, at, std::string_view("PK\x05\x06", 4))
            && ReadU16(*tail, at + 20).value_or(0) == tailBytes - at - kZipEndBytes) {
            endAt = at;
            break;
        }
    }
    if (!endAt)
        return Damaged(kZip, "no ZIP end record at the file's end");
    const std::uint64_t recordAt = tailAt + *endAt;
    ByteReader end(Bytes(tail->data() + *endAt, kZipEndBytes));
    if (end.U16(4) != 0 || end.U16(6) != 0)
        return { ContentState::NotChecked, kZip, "one part of a split archive" };
    std::uint64_t entries = end.U16(10);
    std::uint64_t cdSize = end.U32(12);
    std::uint64_t cdOffset = end.U32(16);
    std::uint64_t cdEnd = recordAt;
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
        // ZIP64: the locator right before the record names the ZIP64 end record.
        auto locator = recordAt >= kZip64LocatorBytes
            ? ReadBlock(source, recordAt - kZip64LocatorBytes, kZip64LocatorBytes)
            : std::nullopt;
        if (!locator || !HasSignature(*locator, 0, std::string_view("PK\x06\x07", 4)))
            return Damaged(kZip, "the ZIP64 locator is missing");
        const std::uint64_t end64At = ReadU64(*locator, 8).value_or(UINT64_MAX);
        if (end64At > recordAt - kZip64LocatorBytes || recordAt - kZip64LocatorBytes - end64At < kZip64EndBytes)
            return Damaged(kZip, "the ZIP64 end record lies outside the file");
        auto end64 = ReadBlock(source, end64At, kZip64EndBytes);
        if (!end64 || !HasSignature(*end64, 0, std::string_view("PK\x06\x06", 4)))
            return Damaged(kZip, "no ZIP64 end record where its locator points");
        entries = ReadU64(*end64, 32).value_or(0);
        cdSize = ReadU64(*end64, 40).value_or(0);
        cdOffset = ReadU64(*end64, 48).value_or(0);
        cdEnd = end64At;
    }
    if (cdOffset > cdEnd || cdEnd - cdOffset != cdSize)
        return Damaged(kZip, "the central directory does not end where the end record says");
    // Each central entry takes at least its fixed part.
    if (entries > cdSize / kZipCentralBytes)
        return Damaged(kZip, "the central directory is too small for its entries");

    std::uint64_t at = cdOffset;
    const std::uint64_t checked = std::min(entries, kMaxZipEntriesChecked);
    for (std::uint64_t index = 0; index < checked; ++index) {
        auto fixed = ReadBlock(source, at, kZipCentralBytes);
        if (!fixed || at + kZipCentralBytes > cdEnd || !HasSignature(*fixed, 0, std::string_view("PK\x01\x02", 4)))
            return Damaged(kZip, "central directory entry " + std::to_string(index) + " is missing");
        ByteReader r(*fixed);
        const std::uint32_t uncompressed32 = r.U32(24);
        std::uint64_t compressed = r.U32(20);
        const std::size_t nameLength = r.U16(28);
        const std::size_t extraLength = r.U16(30);
        const std::size_t commentLength = r.U16(32);
        std::uint64_t local = r.U32(42);
        const std::uint64_t entryBytes = kZipCentralBytes + nameLength + extraLength + commentLength;
        if (entryBytes > cdEnd - at)
            return Damaged(kZip, "central directory entry " + std::to_string(index) + " runs past the directory");
        auto variable = ReadBlock(source, at + kZipCentralBytes, nameLength + extraLength);
        if (!variable)
            return Damaged(kZip, "the saved file cannot be read back");
        const Bytes name(variable->data(), nameLength);
        ApplyZip64Extra(Bytes(variable->data() + nameLength, extraLength), uncompressed32, compressed, local);
        // The local header, its name and its data lie before the central directory.
        const std::string shown = "\"" + Shown(name) + "\"";
        if (local > cdOffset || cdOffset - local < kZipLocalBytes + nameLength)
            return Damaged(kZip, "the local header of " + shown + " lies outside the archive");
        auto header = ReadBlock(source, local, kZipLocalBytes + nameLength);
        if (!header || !HasSignature(*header, 0, std::string_view("PK\x03\x04", 4))
            || ReadU16(*header, 26).value_or(0) != nameLength
            || std::memcmp(header->data() + kZipLocalBytes, name.data(), nameLength) != 0)
            return Damaged(kZip, "no local header of " + shown + " where the central directory points");
        const std::uint64_t dataAt = local + kZipLocalBytes + nameLength + ReadU16(*header, 28).value_or(0);
        if (dataAt > cdOffset || compressed > cdOffset - dataAt)
            return Damaged(kZip, "the data of " + shown + " runs into the central directory");
        at += entryBytes;
    }
    if (checked == entries && at != cdEnd)
        return Damaged(kZip, "the central directory holds more than its entries");
    return Whole(kZip);
}

ContentVerdict CheckPdfContent(ContentSource& source)
{
    constexpr ContentKind kPdf = ContentKind::Pdf;
    const std::uint64_t size = source.Size();
    const std::size_t tailBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPdfTailBytes));
    auto tail = ReadBlock(source, size - tailBytes, tailBytes);
    if (!tail)
        return Damaged(kPdf, "the saved file cannot be read back");
    const Bytes bytes(*tail);
    auto eof = FindLast(bytes, "%%EOF", bytes.size());
    if (!eof)
        return Damaged(kPdf, "no %%EOF at the file's end");
    // Only white space (or zeros) may follow the last %%EOF.
    if (SkipPdfSpace(bytes, *eof + 5) != bytes.size())
        return Damaged(kPdf, "other data follows the last %%EOF");
    auto startxref = FindLast(bytes, "startxref", *eof);
    if (!startxref)
        return Damaged(kPdf, "no startxref before the last %%EOF");
    std::size_t at = SkipPdfSpace(bytes, *startxref + 9);
    auto xrefAt = PdfNumber(bytes, at);
    if (!xrefAt || *xrefAt >= size)
        return Damaged(kPdf, "startxref points outside the file");

    // A cross-reference stream is an object; its entries are compressed and
    // not followed here.
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size - *xrefAt, 64));
    auto head = ReadBlock(source, *xrefAt, headBytes);
    if (!head)
        return Damaged(kPdf, "the saved file cannot be read back");
    if (PdfObjectHeader(*head))
        return Whole(kPdf);
    if (!HasSignature(*head, 0, "xref"))
        return Damaged(kPdf, "startxref does not point at a cross reference");

    // A table: subsections "first count", then 20-byte entries
    // "oooooooooo ggggg n" with a two-byte end of line.
    std::uint64_t offset = *xrefAt + 4;
    std::uint64_t followed = 0;
    while (followed < kMaxPdfObjectsChecked) {
        auto line = ReadBlock(source, offset, static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, 64)));
        if (!line)
            return Damaged(kPdf, "the cross reference runs past the file's end");
        std::size_t pos = SkipPdfSpace(*line, 0);
        if (HasSignature(*line, pos, "trailer"))
            return Whole(kPdf);
        auto first = PdfNumber(*line, pos);
        pos = SkipPdfSpace(*line, pos);
        auto count = PdfNumber(*line, pos);
        if (!first || !count)
            return Damaged(kPdf, "the cross reference table is malformed");
        // The subsection's entries end at the end of its line.
        while (pos < line->size() && ((*line)[pos] == ' ' || (*line)[pos] == '\t'))
            ++pos;
        if (pos < line->size() && (*line)[pos] == '\r')
            ++pos;
        if (pos < line->size() && (*line)[pos] == '\n')
            ++pos;
        offset += pos;
        for (std::uint64_t k = 0; k < *count && followed < kMaxPdfObjectsChecked; ++k, ++followed) {
            auto entry = ReadBlock(source, offset, 20);
            if (!entry)
                return Damaged(kPdf, "the cross reference runs past the file's end");
            std::size_t e = 0;
            auto objectAt = PdfNumber(*entry, e);
            if (!objectAt || ((*entry)[17] != 'n' && (*entry)[17] != 'f'))
                return Damaged(kPdf, "the cross reference table is malformed");
            if ((*entry)[17] == 'n') {
                const std::uint64_t number = *first + k;
                auto object = *objectAt < size
                    ? ReadBlock(source, *objectAt, static_cast<std::size_t>(std::min<std::uint64_t>(size - *objectAt, 48)))
                    : std::nullopt;
                if (!object || PdfObjectHeader(*object) != number)
                    return Damaged(kPdf, "object " + std::to_string(number) + " is not where the cross reference points");
            }
            offset += 20;
        }
        if (offset >= size)
            return Damaged(kPdf, "the cross reference runs past the file's end");
    }
    return Whole(kPdf);
}

ContentVerdict CheckIsoMediaContent(ContentSource& source)
{
    constexpr ContentKind kMp4 = ContentKind::IsoMedia;
    const std::uint64_t size = source.Size();
    std::uint64_t at = 0;
    bool index = false;
    for (std::uint64_t boxes = 0; at < size; ++boxes) {
        if (boxes == kMaxTopLevelBoxes)
            return { ContentState::NotChecked, kMp4, "too many boxes to check" };
        if (size - at < 8)
            return Damaged(kMp4, "bytes that are no box follow the last box at byte " + std::to_string(at));
        auto header = ReadBlock(source, at, static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 16)));
        if (!header)
            return Damaged(kMp4, "the saved file cannot be read back");
        const Bytes type(header->data() + 4, 4);
        const bool printable
            = std::all_of(type.begin(), type.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
        if (!printable)
            return Damaged(kMp4, "no box at byte " + std::to_string(at));
        std::uint64_t boxSize = ReadU32BE(*header, 0).value_or(0);
        std::uint64_t headerSize = 8;
        if (boxSize == 1) {
            auto large = ReadU64BE(*header, 8);
            if (!large)
                return Damaged(kMp4, "the box at byte " + std::to_string(at) + " is cut short");
            boxSize = *large;
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = size - at; // the last box runs to the file's end
        }
        if (boxSize < headerSize)
            return Damaged(kMp4, "the box at byte " + std::to_string(at) + " has an impossible size");
        if (boxSize > size - at)
            return Damaged(kMp4, "the " + Shown(type) + " box at byte " + std::to_string(at) + " runs past the file's end");
        index = index || HasSignature(type, 0, "moov") || HasSignature(type, 0, "moof") || HasSignature(type, 0, "meta");
        at += boxSize;
    }
    if (!index)
        return Damaged(kMp4, "no movie box (moov)");
    return Whole(kMp4);
}

}
