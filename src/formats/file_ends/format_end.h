#pragma once

// Format ends: walkers that follow a carved file's own structure as its bytes
// arrive, block by block, and say where the file ends.
//
// A walker is fed the file's bytes in order, from the carve's first byte, and
// answers after each piece:
//   NeedMore  the structure goes on past the bytes seen so far;
//   Ended     the file is whole and ends at byte `at`;
//   Broken    the structure broke: the file is sound up to byte `at`;
//   Unknown   the structure cannot tell its end (for example a box that runs
//             "to the end of the file"); the carve keeps its usual extent.
// `at` may lie before the piece just fed (a chunk whose checksum failed), so
// the carve cuts back to it. Each walker keeps bounded state and does work in
// proportion to the bytes it is fed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace stelvoran {

enum class EndState { NeedMore, Ended, Broken, Unknown };

struct EndVerdict {
    EndState state { EndState::NeedMore };
    std::uint64_t at { 0 };
};

class FormatEndWalker {
public:
    virtual ~FormatEndWalker() = default;

    // Feeds the next bytes of the file. Once the verdict is not NeedMore,
    // further bytes are ignored and the same verdict comes back.
    EndVerdict Feed(std::span<const std::uint8_t> bytes);

    // Where the file would be whole if its bytes stopped now: set while the
    // walker stands at a place where the format may end and only looks ahead
    // to see whether more follows (a box boundary, a %%EOF).
    // A candidate past the bytes seen so far does not count yet.
    std::optional<std::uint64_t> Candidate() const
    {
        if (m_candidate && *m_candidate <= m_fed)
            return m_candidate;
        return std::nullopt;
    }

    std::uint64_t Fed() const { return m_fed; }
    EndVerdict Verdict() const { return m_verdict; }

protected:
    // Consumes bytes, advancing m_fed past what it used; may settle the
    // verdict through End, Break or GiveUp.
    virtual void Consume(std::span<const std::uint8_t> bytes) = 0;

    void End(std::uint64_t at) { Settle(EndState::Ended, at); }
    void Break(std::uint64_t at) { Settle(EndState::Broken, at); }
    void GiveUp() { Settle(EndState::Unknown, m_fed); }
    bool Settled() const { return m_verdict.state != EndState::NeedMore; }

    std::uint64_t m_fed { 0 };
    std::optional<std::uint64_t> m_candidate;

private:
    void Settle(EndState state, std::uint64_t at)
    {
        if (Settled())
            return;
        m_verdict = { state, at };
        m_candidate.reset();
    }
    EndVerdict m_verdict;
};

// Largest record a RecordWalker collects at once: the biggest fixed header
// any walker asks for (a TIFF directory of 4,096 entries is read in parts).
inline constexpr std::size_t kMaxEndRecordBytes = 64 * 1024;

// A walker over a chain of records: it asks for `length` bytes at a file
// offset at or after the bytes seen, gets them in OnRecord, and then asks for
// the next record or settles. Bytes between records are skipped unseen.
class RecordWalker : public FormatEndWalker {
protected:
    // Called with the bytes asked for; must call Want, EndAt or settle.
    virtual void OnRecord(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;

    // The next record: `length` bytes (1 to kMaxEndRecordBytes) at `offset`.
    // An offset before the bytes already seen breaks the walk there.
    void Want(std::uint64_t offset, std::size_t length);
    // The file ends at `end`: ended once the bytes reach it.
    void EndAt(std::uint64_t end);

    // The first record of the walk, asked for by the constructor.
    explicit RecordWalker(std::size_t firstLength) { Want(0, firstLength); }

private:
    void Consume(std::span<const std::uint8_t> bytes) final;

    bool m_ending { false };
    std::uint64_t m_end { 0 };
    std::uint64_t m_wantAt { 0 };
    std::size_t m_wantLength { 0 };
    std::vector<std::uint8_t> m_record;
    bool m_asked { false };
};

// The walker for a carved type (its extension in upper case, no dot), or
// nullptr when the type's structure does not tell where it ends.
std::unique_ptr<FormatEndWalker> MakeFormatEndWalker(std::string_view type);

// Walkers by format, for the dispatcher and the fuzz targets.
std::unique_ptr<FormatEndWalker> MakeJpegEndWalker();
std::unique_ptr<FormatEndWalker> MakePngEndWalker();
std::unique_ptr<FormatEndWalker> MakeGifEndWalker();
std::unique_ptr<FormatEndWalker> MakeBmpEndWalker();
std::unique_ptr<FormatEndWalker> MakeRiffEndWalker();
std::unique_ptr<FormatEndWalker> MakeTiffEndWalker();
std::unique_ptr<FormatEndWalker> MakePdfEndWalker();
std::unique_ptr<FormatEndWalker> MakeZipEndWalker();
std::unique_ptr<FormatEndWalker> MakeIsoBoxEndWalker();
std::unique_ptr<FormatEndWalker> MakeMp3EndWalker();

}
