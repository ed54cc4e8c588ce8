/*
 * Decides whether a file row passes a user's filter and parses the text typed into its fields.
 * Matches tests name, type, deleted mark, size and date in that order and stops at the first
 * failure. Filter dates and list dates both become YYYYMMDD numbers, so the results of
 * ParseIsoDate and ListDateKey compare directly.
 */
#include "results/file_filter.h"

#include "formats/text/ascii_case.h"
#include "results/file_types.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace stelvoran {

namespace {

// Folds only ASCII a-z and ignores the locale, so bytes above 127 compare exactly.
char Fold(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ContainsFolded(std::string_view text, std::string_view part)
{
    if (part.empty())
        return true;
    auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
        [](char a, char b) { return Fold(a) == Fold(b); });
    return found != text.end();
}

bool EqualFolded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

// A word matches by extension letters, ignoring case and one leading dot, or by equalling the
// group description, so "Image File" matches "photo.jpg".
bool TypeMatches(const std::vector<std::string>& types, std::string_view name)
{
    std::string_view extension = ExtensionOf(name);
    std::string_view letters = extension.empty() ? extension : extension.substr(1);
    // The group is read from the upper-case spelling, so "photo.Jpg" is an image too.
    std::string group = FileTypeDescription(AsciiUpper(extension));
    for (const std::string& word : types) {
        std::string_view wanted = word;
        if (!wanted.empty() && wanted.front() == '.')
            wanted.remove_prefix(1);
        if ((!letters.empty() && EqualFolded(wanted, letters)) || EqualFolded(word, group))
            return true;
    }
    return false;
}

// Succeeds only when the whole text is decimal digits that fit 32 bits; from_chars takes no sign
// here.
bool ParseDigits(std::string_view text, std::uint32_t& value)
{
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The table allows 29 days for February and the leap rule then takes it back: 2023-02-29 fails as
// 2023 % 4 is 3, while 2000-02-29 passes as 2000 % 400 is 0.
bool IsCalendarDay(std::uint32_t year, std::uint32_t month, std::uint32_t day)
{
    static constexpr std::array<std::uint32_t, 12> kDays = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

}

bool WildcardMatch(std::string_view pattern, std::string_view text)
{
    // Greedy match with one point to come back to: the last '*' and the text
    // position it covers up to. Linear in practice, never worse than
    // pattern × text.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    // On a mismatch after a '*', the star covers one more text byte and matching resumes after it:
    // "*b" against "ab" fails with '*' empty, then the star covers "a" and 'b' matches.
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool FileFilter::Empty() const
{
    return namePattern.empty() && types.empty() && !deletedOnly && !minSize && !maxSize && !since && !until;
}

bool FileFilter::Matches(const FileFacts& file) const
{
    if (!namePattern.empty()) {
        // Either wildcard character switches to whole-name matching: "*.jpg" must end in .jpg,
        // whereas "jpg" alone is found anywhere in the name.
        const bool wildcard = namePattern.find_first_of("*?") != std::string::npos;
        if (wildcard ? !WildcardMatch(namePattern, file.name) : !ContainsFolded(file.name, namePattern))
            return false;
    }
    if (!types.empty() && !TypeMatches(types, file.name))
        return false;
    if (deletedOnly && !file.deleted)
        return false;
    if ((minSize && file.size < *minSize) || (maxSize && file.size > *maxSize))
        return false;
    if (since || until) {
        // A file without a readable date is outside every date range.
        const std::uint32_t day = ListDateKey(file.date);
        if (day == 0 || (since && day < *since) || (until && day > *until))
            return false;
    }
    return true;
}

std::optional<std::uint64_t> ParseSizeText(std::string_view text)
{
    std::uint64_t unit = 1;
    if (!text.empty()) {
        // A final K, M or G in either case sets the unit and is cut off: "4k" gives 4 × 1024 =
        // 4096, while "4KB" fails because 'B' is no unit and "4K" does not parse.
        switch (Fold(text.back())) {
        case 'K': unit = 1ULL << 10; break;
        case 'M': unit = 1ULL << 20; break;
        case 'G': unit = 1ULL << 30; break;
        default: break;
        }
        if (unit != 1)
            text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    if (text.empty())
        return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing against UINT64_MAX / unit refuses an overflowing product before the multiply
    // happens.
    if (error != std::errc() || end != text.data() + text.size() || value > UINT64_MAX / unit)
        return std::nullopt;
    return value * unit;
}

std::optional<std::uint32_t> ParseIsoDate(std::string_view text)
{
    std::uint32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseDigits(text.substr(0, 4), year)
        || !ParseDigits(text.substr(5, 2), month) || !ParseDigits(text.substr(8, 2), day)
        || !IsCalendarDay(year, month, day))
        return std::nullopt;
    // 2024-03-05 becomes 2024 × 10000 + 3 × 100 + 5 = 20240305, so numeric order is date order.
    return year * 10000 + month * 100 + day;
}

std::uint32_t ListDateKey(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> kMonths = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL",
        "AUG", "SEP", "OCT", "NOV", "DEC" };
    std::uint32_t day = 0;
    std::uint32_t year = 0;
    // The year is all text after the second dash, capped at 99999 so that 99999 × 10000 + 1231
    // still fits 32 bits.
    if (text.size() < 10 || text[2] != '-' || text[6] != '-' || !ParseDigits(text.substr(0, 2), day)
        || !ParseDigits(text.substr(7), year) || year > 99999)
        return 0;
    auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(3, 3));
    if (month == kMonths.end())
        return 0;
    // MAR sits at index 2, giving month 3: "05-MAR-2024" becomes 20240305, the same key
    // ParseIsoDate makes from "2024-03-05". Lower-case month names find nothing and give 0.
    return year * 10000 + static_cast<std::uint32_t>(month - kMonths.begin() + 1) * 100 + day;
}

std::vector<std::string> SplitTypeList(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // Looping while start <= size reads the word after the last comma. Only spaces are trimmed,
    // and "a,,b," yields just a and b.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string_view word = text.substr(start, comma - start);
        while (!word.empty() && word.front() == ' ')
            word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ')
            word.remove_suffix(1);
        if (!word.empty())
            words.emplace_back(word);
        start = comma + 1;
    }
    return words;
}

}
