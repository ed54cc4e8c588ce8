// TIFF and the camera raw formats built on it: the file ends at the furthest
// byte that its directories name: the directories themselves (IFD0 and the
// chain after it, SubIFDs, Exif, GPS and interoperability directories), the
// values stored outside them, and the strips, tiles and JPEG thumbnails
// that their offset and byte-count tags locate.
//
// Directories may point backwards, so the walker keeps the file's first
// 256 KiB and, in a ring, the last MiB it has seen. Whatever cannot be told for certain
// (a strip without a byte count, a table that is no longer kept, BigTIFF)
// gives up, and the carve keeps its usual extent.

#include "formats/file_ends/format_end.h"
#include "io/byte_reader.h"

#include <algorithm>
#include <array>
#include <vector>

namespace stelvoran {

namespace {

constexpr std::size_t kHeadBytes = 256u << 10; // the start of the file, kept whole
constexpr std::size_t kRingBytes = 1u << 20;   // the most recent bytes
constexpr std::uint32_t kMaxEntries = 4096;    // entries of one directory (49,158 bytes)
constexpr std::size_t kMaxDirectories = 256;   // directories of one file
constexpr std::uint64_t kMaxTableBytes = 256u << 10; // one offset or byte-count table
constexpr std::size_t kMaxRequests = 1024;     // tables and directories waiting at once

enum class Kind { Header, IfdCount, IfdBody, Table };
enum class Side { Offsets, Counts, Directories };

struct Request {
    std::uint64_t at { 0 };
    std::uint64_t length { 0 };
    Kind kind { Kind::Header };
    std::uint32_t entries { 0 }; // IfdBody
    std::uint16_t type { 0 };    // Table: the values' TIFF type
    std::size_t pair { 0 };      // Table: which pair it fills
    Side side { Side::Offsets };
};

// Offsets and byte counts of strips, tiles or a JPEG thumbnail.
struct Pair {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> counts;
    bool haveOffsets { false };
    bool haveCounts { false };
};

std::uint64_t TypeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

class TiffEndWalker final : public FormatEndWalker {
public:
    TiffEndWalker() { m_requests.push_back({ 0, 8, Kind::Header }); }

private:
    void Consume(std::span<const std::uint8_t> bytes) override
    {
        if (m_fed < kHeadBytes) {
            std::size_t take = std::min<std::size_t>(kHeadBytes - m_fed, bytes.size());
            m_head.insert(m_head.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        }
        if (!m_requests.empty()) {
            // Only while something waits are the bytes kept: once every
            // directory and table is read, only the end is awaited.
            // Left uninitialised: only slots written since m_ringFrom are
            // read, and a small file touches few of its pages.
            if (!m_ring)
                m_ring.reset(new std::uint8_t[kRingBytes]);
            std::span<const std::uint8_t> keep = bytes.size() > kRingBytes ? bytes.last(kRingBytes) : bytes;
            std::uint64_t at = m_fed + bytes.size() - keep.size();
            while (!keep.empty()) {
                std::size_t slot = static_cast<std::size_t>(at % kRingBytes);
                std::size_t run = std::min(keep.size(), kRingBytes - slot);
                std::copy(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(run), m_ring.get() + slot);
                keep = keep.subspan(run);
                at += run;
            }
            m_ringFrom = std::max(m_ringFrom, m_fed + bytes.size() > kRingBytes ? m_fed + bytes.size() - kRingBytes : 0);
        } else {
            m_ringFrom = m_fed + bytes.size();
        }
        m_fed += bytes.size();
        Serve();
        if (!Settled() && m_requests.empty() && m_fed >= m_maxEnd)
            End(m_maxEnd);
    }

    // The bytes of [at, at + length) if they are kept.
    std::optional<Bytes> Kept(std::uint64_t at, std::uint64_t length)
    {
        if (at + length <= m_head.size())
            return Bytes(m_head.data() + at, static_cast<std::size_t>(length));
        if (at < m_ringFrom || at + length > m_fed || length > kRingBytes)
            return std::nullopt;
        m_copy.resize(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < m_copy.size();) {
            std::size_t slot = static_cast<std::size_t>((at + i) % kRingBytes);
            std::size_t run = std::min(m_copy.size() - i, kRingBytes - slot);
            std::copy(m_ring.get() + slot, m_ring.get() + slot + run, m_copy.begin() + static_cast<std::ptrdiff_t>(i));
            i += run;
        }
        return Bytes(m_copy.data(), m_copy.size());
    }

    // Handles every request whose bytes have all arrived.
    void Serve()
    {
        bool served = true;
        while (served && !Settled()) {
            served = false;
            for (std::size_t i = 0; i < m_requests.size() && !Settled(); ++i) {
                Request request = m_requests[i];
                if (request.at + request.length > m_fed)
                    continue;
                m_requests.erase(m_requests.begin() + static_cast<std::ptrdiff_t>(i));
                auto bytes = Kept(request.at, request.length);
                if (!bytes) {
                    GiveUp();
                    return;
                }
                Handle(request, *bytes);
                served = true;
                break;
            }
        }
    }

    std::uint16_t U16(Bytes b, std::size_t at) const
    {
        return (m_big ? ReadU16BE(b, at) : ReadU16(b, at)).value_or(0);
    }
    std::uint32_t U32(Bytes b, std::size_t at) const
    {
        return (m_big ? ReadU32BE(b, at) : ReadU32(b, at)).value_or(0);
    }

    void Ask(const Request& request)
    {
        if (m_requests.size() >= kMaxRequests) {
            GiveUp();
            return;
        }
        m_requests.push_back(request);
    }

    void Extend(std::uint64_t end) { m_maxEnd = std::max(m_maxEnd, end); }

    void Directory(std::uint64_t at)
    {
        if (at < 8 || std::find(m_visited.begin(), m_visited.end(), at) != m_visited.end())
            return; // no directory, or one already walked (a loop)
        if (m_visited.size() >= kMaxDirectories) {
            GiveUp();
            return;
        }
        m_visited.push_back(at);
        Ask({ at, 2, Kind::IfdCount });
    }

    void Handle(const Request& request, Bytes bytes)
    {
        switch (request.kind) {
        case Kind::Header: {
            if (bytes[0] == 'I' && bytes[1] == 'I')
                m_big = false;
            else if (bytes[0] == 'M' && bytes[1] == 'M')
                m_big = true;
            else {
                Break(0);
                return;
            }
            // 42 for TIFF; Olympus and Panasonic raw files use their own.
            std::uint16_t magic = U16(bytes, 2);
            if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55) {
                if (magic == 43)
                    GiveUp(); // BigTIFF
                else
                    Break(0);
                return;
            }
            Extend(8);
            Directory(U32(bytes, 4));
            if (m_requests.empty())
                Break(0);
            return;
        }
        case Kind::IfdCount: {
            std::uint16_t entries = U16(bytes, 0);
            if (entries == 0 || entries > kMaxEntries) {
                if (request.at == U32(*Kept(0, 8), 4))
                    Break(0); // the first directory is no directory
                else
                    GiveUp();
                return;
            }
            Request body { request.at + 2, entries * 12ull + 4, Kind::IfdBody };
            body.entries = entries;
            Ask(body);
            return;
        }
        case Kind::IfdBody:
            Extend(request.at + request.length);
            Entries(request, bytes);
            return;
        case Kind::Table:
            Table(request, bytes);
            return;
        }
    }

    void Entries(const Request& request, Bytes bytes)
    {
        // Strips, tiles and the JPEG thumbnail of this directory.
        const std::size_t first = m_pairs.size();
        m_pairs.resize(first + 3);
        bool present[3][2] = {};
        for (std::uint32_t e = 0; e < request.entries && !Settled(); ++e) {
            const std::size_t at = e * 12u;
            const std::uint16_t tag = U16(bytes, at);
            const std::uint16_t type = U16(bytes, at + 2);
            const std::uint64_t count = U32(bytes, at + 4);
            const std::uint64_t size = TypeSize(type);
            const std::uint64_t total = count * size; // below 2^35: no overflow
            if (total > 4)
                Extend(static_cast<std::uint64_t>(U32(bytes, at + 8)) + total);
            int pairIndex = -1;
            Side side = Side::Offsets;
            switch (tag) {
            case 273: pairIndex = 0; side = Side::Offsets; break;
            case 279: pairIndex = 0; side = Side::Counts; break;
            case 324: pairIndex = 1; side = Side::Offsets; break;
            case 325: pairIndex = 1; side = Side::Counts; break;
            case 513: pairIndex = 2; side = Side::Offsets; break;
            case 514: pairIndex = 2; side = Side::Counts; break;
            case 330: case 34665: case 34853: case 40965: side = Side::Directories; break;
            default: continue;
            }
            if (size != 2 && size != 4) {
                GiveUp(); // offsets or counts in a type we do not read
                return;
            }
            if (pairIndex >= 0)
                present[pairIndex][side == Side::Counts ? 1 : 0] = true;
            Request table { 0, total, Kind::Table };
            table.type = type;
            table.pair = pairIndex >= 0 ? first + static_cast<std::size_t>(pairIndex) : 0;
            table.side = side;
            if (total <= 4) {
                Table(table, bytes.subspan(at + 8, 4));
            } else if (total > kMaxTableBytes) {
                GiveUp();
            } else {
                table.at = U32(bytes, at + 8);
                Ask(table);
            }
        }
        for (int p = 0; p < 3; ++p) {
            // An offset without its byte count leaves the extent unknown.
            if (present[p][0] && !present[p][1])
                GiveUp();
        }
        Directory(U32(bytes, request.entries * 12u));
    }

    void Table(const Request& request, Bytes bytes)
    {
        const std::size_t size = request.type == 3 || request.type == 8 ? 2 : 4;
        const std::size_t count = static_cast<std::size_t>(request.length / size);
        std::vector<std::uint64_t> values;
        values.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(size == 2 ? U16(bytes, i * 2) : U32(bytes, i * 4));
        if (request.side == Side::Directories) {
            for (auto at : values)
                Directory(at);
            return;
        }
        Pair& pair = m_pairs[request.pair];
        if (request.side == Side::Offsets) {
            pair.offsets = std::move(values);
            pair.haveOffsets = true;
        } else {
            pair.counts = std::move(values);
            pair.haveCounts = true;
        }
        if (!pair.haveOffsets || !pair.haveCounts)
            return;
        for (std::size_t i = 0; i < pair.offsets.size(); ++i) {
            const std::uint64_t length = i < pair.counts.size() ? pair.counts[i] : 0;
            if (length == 0 && pair.offsets[i] != 0) {
                GiveUp(); // a piece whose length is not told
                return;
            }
            Extend(pair.offsets[i] + length);
        }
        pair = Pair {};
    }

    std::vector<std::uint8_t> m_head;
    std::unique_ptr<std::uint8_t[]> m_ring; // byte at offset x in slot x % kRingBytes
    std::uint64_t m_ringFrom { 0 };    // the first offset the ring still holds
    std::vector<std::uint8_t> m_copy;  // a request's bytes taken out of the ring
    std::vector<Request> m_requests;
    std::vector<Pair> m_pairs;
    std::vector<std::uint64_t> m_visited;
    std::uint64_t m_maxEnd { 0 };
    bool m_big { false };
};

}

std::unique_ptr<FormatEndWalker> MakeTiffEndWalker()
{
    return std::make_unique<TiffEndWalker>();
}

}
