#include "formats/ntfs/ntfs_record.h"

namespace stelvoran {

namespace {

// The header fields read below end before this offset.
constexpr std::size_t kRecordHeaderBytes = 48;

}

bool HasFileSignature(Bytes record)
{
    return ByteReader(record).Matches(0, "FILE");
}

std::optional<NtfsRecordHeader> ReadRecordHeader(Bytes record, std::string* error)
{
    ByteReader reader(record);
    if (!reader.Fits(0, kRecordHeaderBytes)) {
        if (error)
            *error = "record of " + std::to_string(record.size()) + " bytes is shorter than a record header";
        return std::nullopt;
    }
    if (!reader.Matches(0, "FILE")) {
        if (error)
            *error = "expected \"FILE\" at offset 0";
        return std::nullopt;
    }
    NtfsRecordHeader header;
    header.usaOffset = reader.U16(4);
    header.usaCount = reader.U16(6);
    header.flags = reader.U16(22);
    header.firstAttribute = reader.U16(20);
    header.bytesInUse = reader.U32(24);
    header.baseRecord = reader.U64(32) & 0x0000FFFFFFFFFFFFULL; // low 48 bits: record number
    return header;
}

FixupResult ApplyFixups(std::span<std::uint8_t> record, const std::atomic<bool>* cancel)
{
    FixupResult result;
    auto usaOffset = ReadU16(record, 4);
    auto usaCount = ReadU16(record, 6);
    if (!usaOffset || !usaCount) {
        result.error = "record of " + std::to_string(record.size()) + " bytes has no update sequence header";
        return result;
    }
    // The array holds the sequence number and one entry per stride; it must
    // lie inside the record, and may name no more strides than the record has.
    std::size_t entries = *usaCount;
    if (entries == 0) {
        result.error = "update sequence count 0 at offset 6";
        return result;
    }
    std::size_t strides = entries - 1;
    if (!RangeFits(record.size(), *usaOffset, 2 * entries)) {
        result.error = "update sequence array at offset " + std::to_string(*usaOffset) + " with "
            + std::to_string(entries) + " entries passes the record's end";
        return result;
    }
    if (strides > record.size() / kFixupStride) {
        result.error = "update sequence count " + std::to_string(entries) + " at offset 6 names more than the "
            + std::to_string(record.size() / kFixupStride) + " sectors of the record";
        return result;
    }
    // The array itself must not overlap a sector end it restores, or
    // restoring would change the array while it is read.
    for (std::size_t i = 0; i < strides; ++i) {
        std::size_t end = kFixupStride * i + kFixupStride - 2;
        if (end + 2 > *usaOffset && end < *usaOffset + 2 * entries) {
            result.error = "update sequence array at offset " + std::to_string(*usaOffset)
                + " overlaps the end of sector " + std::to_string(i);
            return result;
        }
    }
    std::uint16_t sequence = *ReadU16(record, *usaOffset);
    for (std::size_t i = 0; i < strides; ++i) {
        if (cancel && cancel->load())
            return result;
        std::size_t end = kFixupStride * i + kFixupStride - 2;
        std::uint16_t saved = *ReadU16(record, *usaOffset + 2 + 2 * i);
        if (*ReadU16(record, end) != sequence && result.sequenceMatched) {
            result.sequenceMatched = false;
            result.error = "sector " + std::to_string(i) + " ends at offset " + std::to_string(end)
                + " without the update sequence number " + std::to_string(sequence);
        }
        WriteU16(record, end, saved);
    }
    result.applied = true;
    return result;
}

std::optional<std::uint64_t> MftSectorToDevice(const MftRunTable& runs, std::uint64_t mftSectorIndex)
{
    std::uint64_t before = 0;
    for (const MftRun& run : runs) {
        if (mftSectorIndex - before < run.lengthSectors) {
            if (run.sparse || run.startSector > UINT64_MAX - (mftSectorIndex - before))
                return std::nullopt;
            return run.startSector + (mftSectorIndex - before);
        }
        // A table whose runs sum past 2^64 - 1 maps nothing beyond that point.
        if (__builtin_add_overflow(before, run.lengthSectors, &before))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RecordSector(const MftRunTable& runs, std::uint64_t recordNumber,
    std::uint32_t recordSectors)
{
    // Record numbers come from 32-bit parent references, record sizes are at
    // most 8 sectors: the product fits easily in 64 bits.
    if (recordSectors == 0 || recordSectors > kMaxNtfsRecordBytes / kFixupStride || recordNumber > 0xFFFFFFFFULL)
        return std::nullopt;
    return MftSectorToDevice(runs, recordNumber * recordSectors);
}

std::uint64_t MftRunSectors(const MftRunTable& runs)
{
    // Tables are built with checked sums (AppendMftDataRuns); saturate anyway.
    std::uint64_t total = 0;
    for (const MftRun& run : runs) {
        if (__builtin_add_overflow(total, run.lengthSectors, &total))
            return UINT64_MAX;
    }
    return total;
}

}
