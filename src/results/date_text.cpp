/*
 * Turns packed FAT dates and times and FILETIME tick counts into the "DD-MON-YYYY" and "HH:MM:SS"
 * texts of the result lists, and formats today's local date the same way. FAT fields are checked
 * against the calendar and give empty text when they name no real day or time. A FILETIME is split
 * into whole days and seconds, and CivilFromDays maps the days to a date.
 */
#include "results/date_text.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

namespace stelvoran {

namespace {

constexpr const char* kMonths[] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV",
    "DEC" };

const char* MonthName(unsigned month)
{
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "ERR";
}

// Appends a number as "%02u" prints it: at least two digits. Built by hand,
// since a listing formats a date and a time for every file.
void AppendTwoDigits(std::string& text, unsigned value)
{
    if (value < 10)
        text += '0';
    text += std::to_string(value);
}

std::string DateText(unsigned day, unsigned month, unsigned long long year)
{
    // "DD-MON-YYYY".
    std::string text;
    text.reserve(11);
    AppendTwoDigits(text, day);
    text += '-';
    text += MonthName(month);
    text += '-';
    text += std::to_string(year);
    return text;
}

std::string TimeText(unsigned hours, unsigned minutes, unsigned seconds)
{
    // "HH:MM:SS".
    std::string text;
    text.reserve(8);
    AppendTwoDigits(text, hours);
    text += ':';
    AppendTwoDigits(text, minutes);
    text += ':';
    AppendTwoDigits(text, seconds);
    return text;
}

unsigned DaysInMonth(unsigned month, unsigned year)
{
    constexpr unsigned kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // 2000 is a leap year and 2100 is not. The month must be 1 to 12, which FormatFatDate checks
    // first.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    // Counts from 0000-03-01 so that each year ends with the leap day. A days value of 0 traces
    // through era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306 to 1 January 1970.
    days += 719468;
    // Rounds down for negative days, so dates before 0000-03-01 fall in a negative era.
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    auto dayOfEra = static_cast<unsigned long long>(days - era * 146097);
    unsigned long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned long long monthPart = (5 * dayOfYear + 2) / 153;
    day = static_cast<unsigned>(dayOfYear - (153 * monthPart + 2) / 5 + 1);
    month = static_cast<unsigned>(monthPart < 10 ? monthPart + 3 : monthPart - 9);
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}

std::string FormatFatDate(std::uint16_t date)
{
    // 0x506F holds day 15, month 3 and year field 40, which gives "15-MAR-2020".
    const unsigned day = date & 0x1Fu;
    const unsigned month = (date >> 5) & 0x0Fu;
    const unsigned year = 1980u + (date >> 9);
    // A field that names no calendar day (day 0, month 0 or 13 to 15, the
    // 31st of a 30-day month, 29 February of a common year) is no date.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
        return {};
    return DateText(day, month, year);
}

std::string FormatFatTime(std::uint16_t time)
{
    const unsigned hours = (time >> 11) & 0x1Fu;
    const unsigned minutes = (time >> 5) & 0x3Fu;
    // Field values 0 to 29 give 0 to 58 seconds. The values 30 and 31 give 60 and 62, which are
    // rejected below.
    const unsigned seconds = (time & 0x1Fu) * 2;
    if (hours > 23 || minutes > 59 || seconds > 59)
        return {};
    return TimeText(hours, minutes, seconds);
}

DateTimeText FormatFileTime(std::uint64_t fileTime)
{
    // The platform's conversion refuses values at or above 2^63; they keep
    // an empty calendar time.
    if (fileTime >= 0x8000000000000000ull)
        return {};
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr long long kDaysFrom1601To1970 = 134774;
    std::uint64_t seconds = fileTime / kTicksPerSecond;
    // The 100 ns remainder is dropped. 116444736000000000 ticks are 11644473600 seconds, exactly
    // 134774 days, so days is 0 and the result is 01-JAN-1970 00:00:00.
    long long days = static_cast<long long>(seconds / 86400) - kDaysFrom1601To1970;
    auto secondOfDay = static_cast<unsigned>(seconds % 86400);
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    return { DateText(day, month, static_cast<unsigned long long>(year)),
        TimeText(secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60) };
}

std::string TodayDateText()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    // A result of zero means the text did not fit or came out empty. %b is the locale's month
    // abbreviation, which is upper-cased below.
    if (std::strftime(text, sizeof text, "%d-%b-%Y", &local) == 0)
        return {};
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

}
