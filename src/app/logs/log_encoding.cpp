/*
 * Encodes and decodes the recovery log's fields. LogWriter collects bytes in a buffer of
 * kLogBufferSize, writes it out when it fills and at Close, and keeps only the first errno, so
 * every write after a failure is dropped. LogReader takes bytes either from memory or from a file
 * that is refilled one buffer at a time. It counts the bytes consumed against the size known when
 * it was opened, so no read passes that size, and a failure sticks. Text and Line both convert
 * through Utf8ToUtf16 and store UTF-16LE units.
 */
#include "app/logs/log_encoding.h"

#include "formats/text/utf16.h"
#include "platform/error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace stelvoran {

namespace {

// TEXT fields begin with this byte and word; the word marks UTF-16.
constexpr std::uint8_t kTextMark = 0xFF;
constexpr std::uint16_t kTextUnicode = 0xFFFE;
// Length escapes: a byte 0xFF is followed by a word; a word 0xFFFF by a dword.
constexpr std::uint8_t kByteLengthEscape = 0xFF;
// A length from 0xFFFE up takes the dword form, so 0xFFFE itself is never written as a word length
// and the reader refuses it.
constexpr std::uint16_t kWordLengthLimit = 0xFFFE;
constexpr std::uint16_t kWordLengthEscape = 0xFFFF;

constexpr std::uint16_t kCarriageReturn = 0x000D;
constexpr std::uint16_t kLineFeed = 0x000A;

}

std::vector<std::uint16_t> Utf8ToUtf16(std::string_view text)
{
    std::vector<std::uint16_t> units;
    // UTF-8 never gives more UTF-16 units than bytes (four bytes become two units), so this
    // reserve is always enough.
    units.reserve(text.size());
    std::size_t offset = 0;
    char32_t codePoint = 0;
    while (NextCodePoint(text, offset, codePoint)) {
        // Supplementary characters become a surrogate pair: U+1F600 gives value 0xF600, then
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (codePoint >= 0x10000) {
            char32_t value = codePoint - 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (value >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(codePoint));
        }
    }
    return units;
}

// ---------------------------------------------------------------- writer

bool LogWriter::Open(const std::string& path)
{
    // O_TRUNC keeps the tail of an older, longer log out of the new file.
    m_fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!m_fd.IsValid()) {
        m_errno = errno;
        return false;
    }
    m_buffer.reserve(kLogBufferSize);
    return true;
}

std::string LogWriter::ErrorText() const
{
    return m_errno == 0 ? std::string() : stelvoran::ErrorText(m_errno);
}

void LogWriter::Flush()
{
    std::size_t done = 0;
    // The loop stops at the first error, and the bytes not yet written are then discarded.
    while (m_errno == 0 && m_fd.IsValid() && done < m_buffer.size()) {
        ssize_t written = ::write(m_fd.Get(), m_buffer.data() + done, m_buffer.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_errno = errno;
        } else if (written == 0) {
            m_errno = EIO;
        } else {
            done += static_cast<std::size_t>(written);
        }
    }
    // The buffer is cleared even after a failure; Put returns early from then on, so it does not
    // grow again.
    m_buffer.clear();
}

void LogWriter::Put(const std::uint8_t* bytes, std::size_t count)
{
    if (m_errno != 0)
        return;
    while (count > 0) {
        // With 65534 bytes buffered and count 5, two bytes fill the buffer and it is flushed, then
        // the other three start a new one.
        std::size_t room = kLogBufferSize - m_buffer.size();
        std::size_t part = count < room ? count : room;
        m_buffer.insert(m_buffer.end(), bytes, bytes + part);
        bytes += part;
        count -= part;
        if (m_buffer.size() == kLogBufferSize)
            Flush();
    }
}

void LogWriter::Byte(std::uint8_t value)
{
    Put(&value, 1);
}

void LogWriter::Word(std::uint16_t value)
{
    // Most fields fit in the buffer as it is; they skip the general copy.
    if (m_errno == 0 && kLogBufferSize - m_buffer.size() > 2) {
        m_buffer.push_back(static_cast<std::uint8_t>(value));
        m_buffer.push_back(static_cast<std::uint8_t>(value >> 8));
        return;
    }
    std::uint8_t bytes[2] = { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8) };
    Put(bytes, sizeof bytes);
}

void LogWriter::Dword(std::uint32_t value)
{
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    Put(bytes, sizeof bytes);
}

void LogWriter::Qword(std::uint64_t value)
{
    Dword(static_cast<std::uint32_t>(value));
    Dword(static_cast<std::uint32_t>(value >> 32));
}

void LogWriter::Units(const std::vector<std::uint16_t>& units)
{
    // Units are packed 128 at a time into this stack array, one Put per batch; the last Put may
    // get zero bytes, and then it copies nothing.
    std::uint8_t bytes[256];
    std::size_t used = 0;
    for (std::uint16_t unit : units) {
        bytes[used++] = static_cast<std::uint8_t>(unit);
        bytes[used++] = static_cast<std::uint8_t>(unit >> 8);
        if (used == sizeof bytes) {
            Put(bytes, used);
            used = 0;
        }
    }
    Put(bytes, used);
}

void LogWriter::Text(std::string_view utf8)
{
    std::vector<std::uint16_t> units = Utf8ToUtf16(utf8);
    Byte(kTextMark);
    Word(kTextUnicode);
    std::size_t length = units.size();
    // The length takes three forms: 254 is a single byte; 255 is 0xFF followed by the word 255;
    // 65534 is 0xFF, 0xFFFF and a dword.
    if (length < kByteLengthEscape) {
        Byte(static_cast<std::uint8_t>(length));
    } else {
        Byte(kByteLengthEscape);
        if (length < kWordLengthLimit) {
            Word(static_cast<std::uint16_t>(length));
        } else {
            Word(kWordLengthEscape);
            // A name never comes near 4 G characters; the count is cut at the
            // dword so that the file stays readable.
            if (length > UINT32_MAX) {
                length = UINT32_MAX;
                units.resize(length);
            }
            Dword(static_cast<std::uint32_t>(length));
        }
    }
    Units(units);
}

void LogWriter::Line(std::string_view utf8)
{
    Units(Utf8ToUtf16(utf8));
    // CR and LF are each written as a UTF-16LE word, matching the units before them.
    Word(kCarriageReturn);
    Word(kLineFeed);
}

bool LogWriter::Close()
{
    // A writer that was never opened, or has already been closed, reports false without setting an
    // error.
    if (!m_fd.IsValid())
        return false;
    Flush();
    // A failed close is recorded only when no earlier error exists, so ErrorText still describes
    // the first failure.
    if (m_fd.Close() != 0 && m_errno == 0)
        m_errno = errno;
    return m_errno == 0;
}

// ---------------------------------------------------------------- reader

LogReader::LogReader(Bytes memory)
    : m_size(memory.size())
    , m_window(memory)
{
}

LogReader::LogReader(UniqueFd fd, std::uint64_t size)
    : m_fd(std::move(fd))
    , m_size(size)
{
    // The window starts empty in file mode, so the first Take calls Fill.
    m_buffer.resize(kLogBufferSize);
}

std::unique_ptr<LogReader> LogReader::OpenFile(const std::string& path)
{
    // O_NONBLOCK: a FIFO given as a log is refused below instead of
    // holding the caller until some writer comes.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsValid())
        return nullptr;
    struct stat info {};
    // Only regular files are accepted. st_size fixes m_size, and Remaining bounds every read by it
    // even if the file changes later.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    // The file constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<LogReader>(new LogReader(std::move(fd), static_cast<std::uint64_t>(info.st_size)));
}

bool LogReader::Fill()
{
    if (!m_fd.IsValid())
        return false;
    for (;;) {
        ssize_t got = ::read(m_fd.Get(), m_buffer.data(), m_buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // A read of zero means the file is shorter than it was at open; in memory mode there is no
        // descriptor, so Fill always fails.
        if (got <= 0)
            return false;
        m_window = Bytes(m_buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
}

bool LogReader::Take(std::uint8_t* out, std::size_t count)
{
    if (m_failed)
        return false;
    // The size check comes before any copy, so a field that cannot fit consumes nothing and sets
    // the failure flag.
    if (count > Remaining()) {
        m_failed = true;
        return false;
    }
    while (count > 0) {
        if (m_window.empty() && !Fill()) {
            // The file ended before the size it had when it was opened.
            m_failed = true;
            return false;
        }
        std::size_t part = count < m_window.size() ? count : m_window.size();
        std::memcpy(out, m_window.data(), part);
        m_window = m_window.subspan(part);
        out += part;
        count -= part;
        m_consumed += part;
    }
    return true;
}

bool LogReader::Byte(std::uint8_t& value)
{
    return Take(&value, 1);
}

bool LogReader::Word(std::uint16_t& value)
{
    // Straight from the buffer when the word is there.
    if (!m_failed && m_window.size() >= 2 && Remaining() >= 2) {
        value = static_cast<std::uint16_t>(m_window[0] | (m_window[1] << 8));
        m_window = m_window.subspan(2);
        m_consumed += 2;
        return true;
    }
    std::uint8_t bytes[2];
    if (!Take(bytes, sizeof bytes))
        return false;
    value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool LogReader::Dword(std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!Take(bytes, sizeof bytes))
        return false;
    // Exactly four bytes are passed, so the optional always holds a value.
    auto read = ReadU32(Bytes(bytes, sizeof bytes), 0);
    value = *read;
    return true;
}

bool LogReader::Qword(std::uint64_t& value)
{
    std::uint8_t bytes[8];
    if (!Take(bytes, sizeof bytes))
        return false;
    value = *ReadU64(Bytes(bytes, sizeof bytes), 0);
    return true;
}

bool LogReader::Units(std::size_t count, std::vector<std::uint16_t>& units)
{
    // The characters must be in the file before anything is allocated for them.
    if (count > Remaining() / 2) {
        m_failed = true;
        return false;
    }
    units.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!Word(units[i]))
            return false;
    }
    return true;
}

bool LogReader::Text(std::string& utf8)
{
    std::uint8_t mark = 0;
    std::uint16_t unicode = 0;
    std::uint8_t shortLength = 0;
    if (!Byte(mark) || !Word(unicode) || !Byte(shortLength))
        return false;
    // All three head fields are read before they are checked, so a head that is cut short fails
    // through Take instead.
    if (mark != kTextMark || unicode != kTextUnicode) {
        m_failed = true;
        return false;
    }
    std::uint32_t length = shortLength;
    if (shortLength == kByteLengthEscape) {
        std::uint16_t wordLength = 0;
        if (!Word(wordLength))
            return false;
        length = wordLength;
        if (wordLength == kWordLengthEscape) {
            if (!Dword(length))
                return false;
        } else if (wordLength == kWordLengthLimit) {
            // Never written: lengths from 0xFFFE on take the dword form.
            m_failed = true;
            return false;
        }
    }
    std::vector<std::uint16_t> units;
    if (!Units(length, units))
        return false;
    utf8 = Utf16ToUtf8(units);
    return true;
}

bool LogReader::Line(std::string& utf8)
{
    if (m_failed || Remaining() < 2)
        return false;
    std::vector<std::uint16_t> units;
    std::uint16_t unit = 0;
    // A final odd byte is never read. A last line without a line feed ends here and is returned as
    // it stands.
    while (Remaining() >= 2) {
        if (!Word(unit))
            return false;
        if (unit == kLineFeed)
            break;
        units.push_back(unit);
    }
    // Only one carriage return is removed: the one just before the line feed, or at the end of the
    // file.
    if (!units.empty() && units.back() == kCarriageReturn)
        units.pop_back();
    utf8 = Utf16ToUtf8(units);
    return true;
}

}
