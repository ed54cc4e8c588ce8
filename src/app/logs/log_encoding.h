#pragma once

// The field encodings of the recovery log: little-endian DWORD, WORD and
// QWORD numbers, TEXT (a length-prefixed UTF-16LE string) and LINE (UTF-16LE
// characters ending in CR LF). Text is UTF-8 inside the program and UTF-16LE
// only in the file.
//
// LogWriter buffers its output and remembers the first write error with its
// system text. LogReader reads a file (or bytes in memory) front to back,
// never past its end, and never allocates for more than the bytes left.

#include "io/byte_reader.h"
#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

// Size of the buffer through which a log is written and read.
inline constexpr std::size_t kLogBufferSize = 64 * 1024;

// UTF-8 text as UTF-16 code units; malformed UTF-8 becomes U+FFFD.
std::vector<std::uint16_t> Utf8ToUtf16(std::string_view text);

class LogWriter {
public:
    LogWriter() = default;
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Creates or truncates the file. False (with the error kept) when it
    // cannot be created.
    bool Open(const std::string& path);

    void Byte(std::uint8_t value);
    void Word(std::uint16_t value);
    void Dword(std::uint32_t value);
    void Qword(std::uint64_t value);
    void Text(std::string_view utf8);
    void Line(std::string_view utf8);

    // Writes what is buffered and closes the file. False when any write, or
    // the close, failed.
    bool Close();

    bool Failed() const { return m_errno != 0; }
    // The system's text for the first error ("No space left on device").
    std::string ErrorText() const;

private:
    void Put(const std::uint8_t* bytes, std::size_t count);
    void Units(const std::vector<std::uint16_t>& units);
    void Flush();

    UniqueFd m_fd;
    int m_errno { 0 };
    std::vector<std::uint8_t> m_buffer;
};

class LogReader {
public:
    // Reads bytes held in memory (fuzzing, tests).
    explicit LogReader(Bytes memory);
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // Opens a file for reading; null when it cannot be opened.
    static std::unique_ptr<LogReader> OpenFile(const std::string& path);

    // Each read returns false when the field does not fit in what is left
    // (and from then on every read fails).
    bool Byte(std::uint8_t& value);
    bool Word(std::uint16_t& value);
    bool Dword(std::uint32_t& value);
    bool Qword(std::uint64_t& value);
    bool Text(std::string& utf8);
    // Everything up to the next line feed, without the line end. False at
    // the end of the file when nothing is left; a last line without a line
    // feed is returned as it is.
    bool Line(std::string& utf8);

    // Bytes not yet read.
    std::uint64_t Remaining() const { return m_size - m_consumed; }
    bool Failed() const { return m_failed; }

private:
    LogReader(UniqueFd fd, std::uint64_t size);
    bool Take(std::uint8_t* out, std::size_t count);
    bool Units(std::size_t count, std::vector<std::uint16_t>& units);
    bool Fill();

    UniqueFd m_fd;
    bool m_failed { false };
    std::uint64_t m_size { 0 };
    std::uint64_t m_consumed { 0 };
    // File mode: the buffer and the unread part of it. Memory mode: the bytes.
    std::vector<std::uint8_t> m_buffer;
    Bytes m_window;
};

}
