#pragma once

// A failing medium for the tests: set on a session's reader, it makes chosen
// sectors of the source fail with EIO, makes the source shrink (an image
// truncated mid-scan) or vanish (every read fails) after a number of reads.

#include "io/sector_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stelvoran::test {

inline std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The image sector that holds the first 512 bytes of `file` (searched by
// content, sector-aligned), when exactly one does.
inline std::optional<std::uint64_t> SectorHolding(const std::vector<char>& image, const std::vector<char>& file)
{
    std::optional<std::uint64_t> found;
    if (file.size() < kSectorSize)
        return found;
    for (std::size_t at = 0; at + kSectorSize <= image.size(); at += kSectorSize) {
        if (std::equal(file.begin(), file.begin() + kSectorSize, image.begin() + static_cast<std::ptrdiff_t>(at))) {
            if (found)
                return std::nullopt;
            found = at / kSectorSize;
        }
    }
    return found;
}

class FaultyMedium : public ReadFaults {
public:
    // Sectors [first, first + count) of the source file fail.
    void FailSectors(std::uint64_t first, std::uint64_t count = 1)
    {
        std::lock_guard lock(m_mutex);
        m_bad.emplace_back(SectorToByte(first), SectorToByte(first + count));
    }
    // From read number `afterReads` on (0: at once), the file ends at `bytes`.
    void ShrinkTo(std::uint64_t bytes, std::uint64_t afterReads = 0)
    {
        m_shrinkBytes = bytes;
        m_shrinkAfter = afterReads;
    }
    // From read number `afterReads` on, every read fails with ENODEV.
    void VanishAfter(std::uint64_t afterReads) { m_vanishAfter = afterReads; }

    std::uint64_t Reads() const { return m_reads.load(); }

    // The byte ranges [from, to) of every read so far, in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ReadRanges()
    {
        std::lock_guard lock(m_mutex);
        return m_ranges;
    }

    ReadOutcome Filter(std::uint64_t position, std::size_t length) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_ranges.emplace_back(position, position + length);
        }
        const std::uint64_t read = m_reads.fetch_add(1);
        if (read >= m_vanishAfter)
            return { 0, ENODEV };
        ReadOutcome outcome { length, 0 };
        if (read >= m_shrinkAfter) {
            if (position >= m_shrinkBytes)
                return { 0, 0 };
            outcome.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_shrinkBytes - position));
        }
        std::lock_guard lock(m_mutex);
        for (const auto& [from, to] : m_bad) {
            if (position >= to || position + outcome.bytes <= from)
                continue;
            if (position >= from)
                return { 0, EIO };
            outcome = { static_cast<std::size_t>(from - position), EIO };
        }
        return outcome;
    }

private:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    std::mutex m_mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_bad; // byte ranges
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ranges; // every read's bytes
    std::uint64_t m_shrinkBytes { kNever };
    std::uint64_t m_shrinkAfter { kNever };
    std::uint64_t m_vanishAfter { kNever };
    std::atomic<std::uint64_t> m_reads { 0 };
};

}
