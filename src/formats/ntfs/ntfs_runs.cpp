/*
 * Decodes NTFS mapping pairs byte by byte into cluster runs: each header byte gives the widths of
 * a length field and a signed offset field, each offset is added to the previous non-sparse start,
 * and every value is range-checked so later sector arithmetic cannot overflow. RunListClusters
 * sums the result.
 */
#include "formats/ntfs/ntfs_runs.h"

namespace stelvoran {

RunListResult DecodeRunList(Bytes pairs, std::size_t maxRuns)
{
    RunListResult result;
    std::size_t offset = 0;
    // Sparse runs leave it unchanged, so the next offset counts from the last run that has a
    // place.
    std::int64_t previousStart = 0; // start of the last non-sparse run
    while (true) {
        if (offset >= pairs.size()) {
            result.error = "mapping pairs run past the attribute's end at offset " + std::to_string(offset);
            return result;
        }
        // Bytes 21 18 34 56 00 give a 1-byte length of 24 clusters and a 2-byte offset of 0x5634
        // from cluster 0, then end complete at the 00.
        std::uint8_t header = pairs[offset];
        if (header == 0) {
            result.complete = true;
            return result;
        }
        if (result.runs.size() >= maxRuns) {
            result.error = "more than " + std::to_string(maxRuns) + " runs at offset " + std::to_string(offset);
            return result;
        }
        // Field widths: at most 8 bytes each, since both are 64-bit numbers.
        std::size_t lengthBytes = header & 0x0F;
        std::size_t offsetBytes = header >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8) {
            result.error = "mapping pair header byte " + std::to_string(header) + " at offset " + std::to_string(offset)
                + " has a length field of " + std::to_string(lengthBytes) + " and an offset field of "
                + std::to_string(offsetBytes) + " bytes";
            return result;
        }
        if (!RangeFits(pairs.size(), offset + 1, lengthBytes + offsetBytes)) {
            result.error = "mapping pair at offset " + std::to_string(offset) + " is cut off by the attribute's end";
            return result;
        }
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i)
            length |= static_cast<std::uint64_t>(pairs[offset + 1 + i]) << (8 * i);
        // A run longer than the whole cluster space is damage.
        if (length == 0 || length > kMaxVolumeCluster) {
            result.error = "run length " + std::to_string(length) + " at offset " + std::to_string(offset + 1)
                + " is outside 1.." + std::to_string(kMaxVolumeCluster);
            return result;
        }
        DataRun run;
        run.length = length;
        if (offsetBytes == 0) {
            run.sparse = true;
        } else {
            // Sign-extend the offset from its own width.
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < offsetBytes; ++i)
                raw |= static_cast<std::uint64_t>(pairs[offset + 1 + lengthBytes + i]) << (8 * i);
            // Two offset bytes F0 FF read 0xFFF0; bit 15 is set, so the upper bytes fill with ones
            // and the delta is -16.
            if (offsetBytes < 8 && (raw >> (8 * offsetBytes - 1)) & 1)
                raw |= ~0ULL << (8 * offsetBytes);
            auto delta = static_cast<std::int64_t>(raw);
            // previousStart is within 0..kMaxVolumeCluster; a delta outside
            // ±2^62 can only be damage and would overflow the sum.
            constexpr std::int64_t kMaxDelta = std::int64_t { 1 } << 62;
            if (delta > kMaxDelta || delta < -kMaxDelta) {
                result.error = "run offset at offset " + std::to_string(offset + 1 + lengthBytes) + " is out of range";
                return result;
            }
            std::int64_t start = previousStart + delta;
            // The run must start at or after cluster 0 and end by kMaxVolumeCluster, so start plus
            // length cannot wrap later.
            if (start < 0 || static_cast<std::uint64_t>(start) > kMaxVolumeCluster
                || length > kMaxVolumeCluster - static_cast<std::uint64_t>(start)) {
                result.error = "run at offset " + std::to_string(offset) + " starts at cluster "
                    + std::to_string(start) + ", outside the volume's cluster range";
                return result;
            }
            run.startCluster = static_cast<std::uint64_t>(start);
            previousStart = start;
        }
        result.runs.push_back(run);
        offset += 1 + lengthBytes + offsetBytes;
    }
}

std::uint64_t RunListClusters(const std::vector<DataRun>& runs)
{
    std::uint64_t total = 0;
    for (const DataRun& run : runs)
        total = run.length > ~0ULL - total ? ~0ULL : total + run.length;
    return total;
}

}
