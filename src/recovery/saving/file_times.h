#pragma once

// The times a file system recorded for a file (its last change and, where
// the entry keeps it, its last access), so that a saved copy carries them
// instead of the moment of saving.

#include "io/byte_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace stelvoran {

struct ExfatTimestamp;

struct FileTimes {
    std::optional<timespec> modified;
    std::optional<timespec> accessed;
};

// A FAT date and time as stored (the clock of the machine that wrote them,
// read as this machine's local time, as the lists show them); `tenMs` adds
// hundredths of seconds (exFAT's field, 0 ... 199). Nothing for a date or
// time that names no moment (a date of 0, month 13, hour 24, ...).
std::optional<timespec> FatDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs = 0);

// The times of a 32-byte FAT short entry: write date and time (offsets 24
// and 22) and the access date (offset 18, a day without a time).
FileTimes FatEntryTimes(Bytes entry);

// The two above for many entries: mktime consults the time zone on every
// call, and a folder's files mostly share their dates, so a converter keeps
// its last few conversions. Meant for one folder's listing: it keeps using
// the zone that was in force when it converted them.
class FatTimeConverter {
public:
    std::optional<timespec> DateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs = 0);
    FileTimes EntryTimes(Bytes entry);

private:
    std::optional<std::time_t> Seconds(std::uint16_t date, std::uint16_t time);

    struct Conversion {
        std::uint32_t key { 0 }; // date << 16 | time
        std::optional<std::time_t> seconds;
    };
    std::array<Conversion, 4> m_kept {};
    std::size_t m_used { 0 };
    std::size_t m_next { 0 };
};

// An exFAT timestamp: with a valid UTC offset the moment it names, without
// one the local reading of FatDateTime.
std::optional<timespec> ExfatTime(const ExfatTimestamp& stamp);

// An NTFS FILETIME (100 ns units since 1601-01-01 UTC); nothing for 0 and
// for values the system's time cannot hold.
std::optional<timespec> FileTimeToTime(std::uint64_t fileTime);

// Sets the known times on the open file `fd` (an unknown one is left as the
// system set it). False when the system refused them.
bool ApplyFileTimes(int fd, const FileTimes& times);

}
