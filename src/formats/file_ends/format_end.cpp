/*
 * Implements the shared feeding step of every end walker, the record-chain machinery beneath
 * RecordWalker subclasses, and the lookup from a carved type name to its walker maker. Feed passes
 * bytes to the subclass's Consume only while no verdict is settled. RecordWalker::Consume skips to
 * the wanted offset, gathers the wanted length into m_record, and hands it to OnRecord, which
 * answers through Want, EndAt or a settling call. After EndAt, Consume only counts bytes until
 * they reach the end offset.
 */
#include "formats/file_ends/format_end.h"

#include <algorithm>
#include <array>
#include <string>

namespace stelvoran {

EndVerdict FormatEndWalker::Feed(std::span<const std::uint8_t> bytes)
{
    // An empty piece or a settled walker changes nothing, so the standing verdict comes back
    // unchanged.
    if (!Settled() && !bytes.empty())
        Consume(bytes);
    return m_verdict;
}

void RecordWalker::Want(std::uint64_t offset, std::size_t length)
{
    // Records only move forward: with 100 bytes fed, asking for offset 80 breaks the file at 80
    // instead of rereading.
    if (offset < m_fed) {
        Break(offset);
        return;
    }
    m_wantAt = offset;
    // A length of 0 still asks for one byte, and anything above kMaxEndRecordBytes is cut to
    // 65,536, which bounds m_record.
    m_wantLength = std::clamp<std::size_t>(length, 1, kMaxEndRecordBytes);
    m_record.clear();
    // Consume clears m_asked before each OnRecord, so this flag is how it learns that OnRecord
    // asked for more.
    m_asked = true;
}

void RecordWalker::EndAt(std::uint64_t end)
{
    m_ending = true;
    m_end = end;
    m_asked = true;
    // If the bytes already reach `end` the verdict settles now; otherwise Consume counts toward it
    // piece by piece.
    if (end <= m_fed)
        End(end);
}

void RecordWalker::Consume(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty() && !Settled()) {
        if (m_ending) {
            // m_fed is below m_end here, since EndAt settles at once otherwise. Example: end
            // 1,000, fed 900, a piece of 200 covers the 100 left and ends at 1,000.
            std::uint64_t left = m_end - m_fed;
            if (bytes.size() >= left) {
                m_fed = m_end;
                End(m_end);
                return;
            }
            m_fed += bytes.size();
            return;
        }
        if (m_fed < m_wantAt) {
            // Bytes before the wanted offset are counted but not kept: fed 10, wanted at 50, a
            // piece of 30 is all skipped and m_fed becomes 40.
            std::uint64_t skip = std::min<std::uint64_t>(m_wantAt - m_fed, bytes.size());
            m_fed += skip;
            bytes = bytes.subspan(static_cast<std::size_t>(skip));
            continue;
        }
        // A record may span several pieces; only the part still missing is taken, and the rest of
        // the piece goes on to the next record.
        std::size_t take = std::min(m_wantLength - m_record.size(), bytes.size());
        m_record.insert(m_record.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        m_fed += take;
        bytes = bytes.subspan(take);
        if (m_record.size() < m_wantLength)
            continue;
        // The record is complete: hand it over on a copy of our own, since
        // OnRecord asks for the next one into m_record.
        std::vector<std::uint8_t> record;
        record.swap(m_record);
        m_asked = false;
        OnRecord(m_wantAt, record);
        if (!m_asked && !Settled())
            GiveUp(); // a walker that neither asks nor settles has nothing more to say
        // Gives the emptied buffer's storage back to m_record so the next record reuses it; not
        // done once ending, as no record follows.
        if (m_record.capacity() == 0 && !m_ending) {
            record.clear();
            m_record.swap(record);
        }
    }
}

std::unique_ptr<FormatEndWalker> MakeFormatEndWalker(std::string_view type)
{
    using Maker = std::unique_ptr<FormatEndWalker> (*)();
    struct Entry {
        std::string_view type;
        Maker make;
    };
    // Names are stored upper case and several extensions share one maker; a type that is not
    // listed gets no walker.
    static constexpr std::array kWalkers = {
        Entry { "JPG", MakeJpegEndWalker },
        Entry { "JPEG", MakeJpegEndWalker },
        Entry { "PNG", MakePngEndWalker },
        Entry { "GIF", MakeGifEndWalker },
        Entry { "BMP", MakeBmpEndWalker },
        Entry { "WAV", MakeRiffEndWalker },
        Entry { "AVI", MakeRiffEndWalker },
        Entry { "WEBP", MakeRiffEndWalker },
        // TIFF and the camera raw formats built on it.
        Entry { "TIF", MakeTiffEndWalker },
        Entry { "TIFF", MakeTiffEndWalker },
        Entry { "CR2", MakeTiffEndWalker },
        Entry { "NEF", MakeTiffEndWalker },
        Entry { "ARW", MakeTiffEndWalker },
        Entry { "DNG", MakeTiffEndWalker },
        Entry { "ORF", MakeTiffEndWalker },
        Entry { "RW2", MakeTiffEndWalker },
        Entry { "PDF", MakePdfEndWalker },
        // ZIP and the document formats stored as ZIP archives.
        Entry { "ZIP", MakeZipEndWalker },
        Entry { "DOCX", MakeZipEndWalker },
        Entry { "XLSX", MakeZipEndWalker },
        Entry { "PPTX", MakeZipEndWalker },
        Entry { "ODT", MakeZipEndWalker },
        Entry { "ODS", MakeZipEndWalker },
        Entry { "ODP", MakeZipEndWalker },
        Entry { "EPUB", MakeZipEndWalker },
        // Formats made of ISO base media boxes.
        Entry { "MP4", MakeIsoBoxEndWalker },
        Entry { "MOV", MakeIsoBoxEndWalker },
        Entry { "M4V", MakeIsoBoxEndWalker },
        Entry { "M4A", MakeIsoBoxEndWalker },
        Entry { "M4B", MakeIsoBoxEndWalker },
        Entry { "3GP", MakeIsoBoxEndWalker },
        Entry { "3G2", MakeIsoBoxEndWalker },
        Entry { "F4V", MakeIsoBoxEndWalker },
        Entry { "HEIC", MakeIsoBoxEndWalker },
        Entry { "HEIF", MakeIsoBoxEndWalker },
        Entry { "AVIF", MakeIsoBoxEndWalker },
        Entry { "CR3", MakeIsoBoxEndWalker },
        Entry { "MP3", MakeMp3EndWalker },
    };
    // Lengths are compared first; then only ASCII a to z in `type` are folded to upper case, so
    // "jpg" finds the "JPG" entry.
    for (const auto& entry : kWalkers) {
        if (entry.type.size() != type.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < type.size() && same; ++i) {
            char c = type[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            same = c == entry.type[i];
        }
        if (same)
            return entry.make();
    }
    return nullptr;
}

}
