/*
 * Turns the dates and times that file systems record into timespec values and sets them on saved
 * files. A FAT date and time are split into calendar fields by FatFields, checked, and read as
 * local time through mktime. FatTimeConverter keeps its last four conversions so that repeated
 * dates skip mktime, while FatDateTime and FatEntryTimes build a fresh converter on each call. An
 * exFAT stamp with a UTC offset goes through timegm and the offset instead, and an NTFS FILETIME
 * is shifted from its 1601 epoch.
 */
#include "recovery/saving/file_times.h"

#include "formats/exfat/exfat_entry_set.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace stelvoran {

namespace {

// FAT dates count years from 1980 in 7 bits.
constexpr int kFatEpochYear = 1980;
// exFAT's hundredths run up to 199 (two seconds of the 2-second time field).
constexpr std::uint8_t kMaxTenMs = 199;

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Gregorian rule; FatFields tests the month range before calling, so kDays is only indexed
    // with months 1 to 12.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The calendar fields of a FAT date and time, checked; false when they name
// no moment.
bool FatFields(std::uint16_t date, std::uint16_t time, std::tm& fields)
{
    // Day sits in bits 0-4, month in 5-8 and the year offset in 9-15; time keeps halved seconds in
    // bits 0-4, minutes in 5-10 and hours in 11-15, so time 0x6B2F reads as 13:25:30.
    int day = date & 0x1F;
    int month = (date >> 5) & 0x0F;
    int year = kFatEpochYear + (date >> 9);
    int seconds = (time & 0x1F) * 2;
    int minutes = (time >> 5) & 0x3F;
    int hours = time >> 11;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hours > 23 || minutes > 59
        || seconds > 59)
        return false;
    fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hours;
    fields.tm_min = minutes;
    fields.tm_sec = seconds;
    // -1 lets mktime decide whether daylight saving applies.
    fields.tm_isdst = -1;
    return true;
}

std::optional<timespec> WithHundredths(std::time_t seconds, std::uint8_t tenMs)
{
    // An out-of-range count is dropped rather than failing the time; 150 adds one second and
    // 500,000,000 ns.
    if (tenMs > kMaxTenMs)
        tenMs = 0;
    timespec when {};
    when.tv_sec = seconds + tenMs / 100;
    when.tv_nsec = static_cast<long>(tenMs % 100) * 10'000'000L;
    return when;
}

// The moment a FAT date and time name in the local zone.
std::optional<std::time_t> LocalSeconds(std::uint16_t date, std::uint16_t time)
{
    std::tm fields {};
    if (!FatFields(date, time, fields))
        return std::nullopt;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return seconds;
}

}

std::optional<std::time_t> FatTimeConverter::Seconds(std::uint16_t date, std::uint16_t time)
{
    const std::uint32_t key = static_cast<std::uint32_t>(date) << 16 | time;
    // A linear scan of at most four kept entries; a failed conversion is kept as well, so a bad
    // date is not converted again.
    for (std::size_t k = 0; k < m_used; ++k) {
        if (m_kept[k].key == key)
            return m_kept[k].seconds;
    }
    const std::optional<std::time_t> seconds = LocalSeconds(date, time);
    // Round-robin overwrite: the fifth distinct key replaces the oldest one.
    m_kept[m_next] = { key, seconds };
    m_next = (m_next + 1) % m_kept.size();
    m_used = std::min(m_used + 1, m_kept.size());
    return seconds;
}

std::optional<timespec> FatTimeConverter::DateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs)
{
    const std::optional<std::time_t> seconds = Seconds(date, time);
    if (!seconds)
        return std::nullopt;
    return WithHundredths(*seconds, tenMs);
}

FileTimes FatTimeConverter::EntryTimes(Bytes entry)
{
    FileTimes times;
    auto written = ReadU16(entry, 24);
    auto writtenTime = ReadU16(entry, 22);
    if (written && writtenTime)
        times.modified = DateTime(*written, *writtenTime);
    if (auto accessed = ReadU16(entry, 18))
        times.accessed = DateTime(*accessed, 0);
    return times;
}

std::optional<timespec> FatDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs)
{
    return FatTimeConverter().DateTime(date, time, tenMs);
}

FileTimes FatEntryTimes(Bytes entry)
{
    return FatTimeConverter().EntryTimes(entry);
}

std::optional<timespec> ExfatTime(const ExfatTimestamp& stamp)
{
    if (!stamp.HasUtcOffset())
        return FatDateTime(stamp.date, stamp.time, stamp.tenMs);
    std::tm fields {};
    if (!FatFields(stamp.date, stamp.time, fields))
        return std::nullopt;
    // The fields are the writer's wall clock, UtcOffsetMinutes east of UTC.
    std::time_t seconds = timegm(&fields);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    // timegm read the writer's wall clock as UTC, so subtracting the offset gives the real moment:
    // with an offset of 60 minutes, 13:00 becomes 12:00 UTC.
    return WithHundredths(seconds - static_cast<std::time_t>(stamp.UtcOffsetMinutes()) * 60, stamp.tenMs);
}

std::optional<timespec> FileTimeToTime(std::uint64_t fileTime)
{
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600ull;
    if (fileTime == 0)
        return std::nullopt;
    std::uint64_t seconds = fileTime / kTicksPerSecond;
    // The signed seconds of time_t; a FILETIME at or past 2^63 is no time.
    if (fileTime >= 0x8000000000000000ull
        || seconds > kSecondsFrom1601To1970 + static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max()))
        return std::nullopt;
    timespec when {};
    // fileTime 116444736000000000 gives 11644473600 seconds and tv_sec 0; earlier values give
    // negative seconds.
    when.tv_sec = static_cast<std::time_t>(static_cast<std::int64_t>(seconds)
        - static_cast<std::int64_t>(kSecondsFrom1601To1970));
    when.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100L;
    return when;
}

bool ApplyFileTimes(int fd, const FileTimes& times)
{
    if (fd < 0 || (!times.modified && !times.accessed))
        return true;
    timespec both[2];
    both[0].tv_sec = 0;
    // UTIME_OMIT leaves that time unchanged; futimens takes access at index 0 and modification at
    // index 1.
    both[0].tv_nsec = UTIME_OMIT;
    both[1] = both[0];
    if (times.accessed)
        both[0] = *times.accessed;
    if (times.modified)
        both[1] = *times.modified;
    return ::futimens(fd, both) == 0;
}

}
