#pragma once

// Date and time texts of the result lists: FAT packed dates and times, NTFS
// FILETIME values, and today's date for "QZR_Miscellaneous".

#include <cstdint>
#include <string>

namespace stelvoran {

// "DD-MON-YYYY": day padded to two digits, the month's three-letter upper-case
// name, 1980 + the year field. Empty when the fields name no calendar day.
std::string FormatFatDate(std::uint16_t date);
// "HH:MM:SS" from a FAT time; seconds are stored halved. Empty when a field
// is out of range.
std::string FormatFatTime(std::uint16_t time);

struct DateTimeText {
    std::string date; // as FormatFatDate
    std::string time; // "HH:MM:SS"
};
// A FILETIME (100 ns units since 1601-01-01, UTC), without time-zone
// conversion. Values beyond the year 30827 give empty texts.
DateTimeText FormatFileTime(std::uint64_t fileTime);

// Today's local date as "%d-%b-%Y" in upper case, for example 09-DEC-2026.
std::string TodayDateText();

}
