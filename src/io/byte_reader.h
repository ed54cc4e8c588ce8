#pragma once

// Bounds-checked little-endian (and, for the formats that use it, big-endian)
// reads out of byte buffers.
//
// Every on-disk structure (boot sectors, directory entries, file records,
// partition tables, log files) is read field by field through these helpers.
// A read that would pass the end of the buffer yields 0 and marks the reader as
// failed, so a decoder can read a whole structure and check once at the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace stelvoran {

using Bytes = std::span<const std::uint8_t>;

// True when [offset, offset + length) lies inside a buffer of `size` bytes,
// without overflowing.
constexpr bool RangeFits(std::size_t size, std::size_t offset, std::size_t length)
{
    return offset <= size && length <= size - offset;
}

// Plain reads that return nothing when the field does not fit.
inline std::optional<std::uint8_t> ReadU8(Bytes bytes, std::size_t offset)
{
    if (!RangeFits(bytes.size(), offset, 1))
        return std::nullopt;
    return bytes[offset];
}

inline std::optional<std::uint16_t> ReadU16(Bytes bytes, std::size_t offset)
{
    if (!RangeFits(bytes.size(), offset, 2))
        return std::nullopt;
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::optional<std::uint32_t> ReadU32(Bytes bytes, std::size_t offset)
{
    if (!RangeFits(bytes.size(), offset, 4))
        return std::nullopt;
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8)
        | (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline std::optional<std::uint64_t> ReadU64(Bytes bytes, std::size_t offset)
{
    auto low = ReadU32(bytes, offset);
    auto high = ReadU32(bytes, offset + 4);
    if (!low || !high)
        return std::nullopt;
    return static_cast<std::uint64_t>(*low) | (static_cast<std::uint64_t>(*high) << 32);
}

// Big-endian reads, for the carved formats stored that way (PNG, MP4, TIFF
// in Motorola order, JPEG segment lengths).
inline std::optional<std::uint16_t> ReadU16BE(Bytes bytes, std::size_t offset)
{
    if (!RangeFits(bytes.size(), offset, 2))
        return std::nullopt;
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

inline std::optional<std::uint32_t> ReadU32BE(Bytes bytes, std::size_t offset)
{
    if (!RangeFits(bytes.size(), offset, 4))
        return std::nullopt;
    return (static_cast<std::uint32_t>(bytes[offset]) << 24) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 16)
        | (static_cast<std::uint32_t>(bytes[offset + 2]) << 8) | static_cast<std::uint32_t>(bytes[offset + 3]);
}

inline std::optional<std::uint64_t> ReadU64BE(Bytes bytes, std::size_t offset)
{
    auto high = ReadU32BE(bytes, offset);
    auto low = ReadU32BE(bytes, offset + 4);
    if (!low || !high)
        return std::nullopt;
    return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

// Writes used when building structures in tests and when patching buffers we
// own (for example NTFS update-sequence fix-ups). They refuse out-of-range
// offsets and report whether they wrote.
inline bool WriteU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value)
{
    if (!RangeFits(bytes.size(), offset, 2))
        return false;
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    return true;
}

inline bool WriteU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    if (!RangeFits(bytes.size(), offset, 4))
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

inline bool WriteU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value)
{
    return WriteU32(bytes, offset, static_cast<std::uint32_t>(value))
        && WriteU32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// A reader over one buffer that remembers whether any read fell outside it.
// Reads that do not fit return 0 (or an empty view) and set the error flag.
class ByteReader {
public:
    explicit ByteReader(Bytes bytes)
        : m_bytes(bytes)
    {
    }

    std::uint8_t U8(std::size_t offset) { return Take(ReadU8(m_bytes, offset)); }
    std::uint16_t U16(std::size_t offset) { return Take(ReadU16(m_bytes, offset)); }
    std::uint32_t U32(std::size_t offset) { return Take(ReadU32(m_bytes, offset)); }
    std::uint64_t U64(std::size_t offset) { return Take(ReadU64(m_bytes, offset)); }
    std::uint16_t U16BE(std::size_t offset) { return Take(ReadU16BE(m_bytes, offset)); }
    std::uint32_t U32BE(std::size_t offset) { return Take(ReadU32BE(m_bytes, offset)); }
    std::uint64_t U64BE(std::size_t offset) { return Take(ReadU64BE(m_bytes, offset)); }

    // A sub-range of the buffer; empty (and an error) when it does not fit.
    Bytes Slice(std::size_t offset, std::size_t length)
    {
        if (!RangeFits(m_bytes.size(), offset, length)) {
            m_failed = true;
            return {};
        }
        return m_bytes.subspan(offset, length);
    }

    // True when the bytes at `offset` equal `text` (which must fit).
    bool Matches(std::size_t offset, std::string_view text) const
    {
        if (!RangeFits(m_bytes.size(), offset, text.size()))
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (m_bytes[offset + i] != static_cast<std::uint8_t>(text[i]))
                return false;
        }
        return true;
    }

    bool Fits(std::size_t offset, std::size_t length) const { return RangeFits(m_bytes.size(), offset, length); }
    std::size_t Size() const { return m_bytes.size(); }
    Bytes Data() const { return m_bytes; }
    bool Failed() const { return m_failed; }

private:
    template<typename T>
    T Take(std::optional<T> value)
    {
        if (!value) {
            m_failed = true;
            return 0;
        }
        return *value;
    }

    Bytes m_bytes;
    bool m_failed { false };
};

}
