#pragma once

// Which files of the results a user wants to see: a name pattern, types,
// deleted files only, a size range and a date range. The filter works on the
// facts a file row shows (its name, size, date text and deleted mark), so the
// desktop list, the command line's listing and its save all choose alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

// What the filter looks at in one file row.
struct FileFacts {
    std::string_view name;
    std::uint64_t size { 0 };
    std::string_view date; // as the list shows it: "DD-MON-YYYY", or empty
    bool deleted { false };
};

struct FileFilter {
    // Empty: every name. With '*' or '?' a shell wildcard over the whole
    // name, else a substring of it; both without regard to ASCII case.
    std::string namePattern;
    // Empty: every type. Each word is an extension ("jpg" or ".jpg") or the
    // description of a type group ("Image File"); a file matches any word.
    std::vector<std::string> types;
    bool deletedOnly { false };
    std::optional<std::uint64_t> minSize;
    std::optional<std::uint64_t> maxSize;
    // Calendar days as YYYYMMDD numbers, both ends included.
    std::optional<std::uint32_t> since;
    std::optional<std::uint32_t> until;

    // True when the filter lets every file through.
    bool Empty() const;
    bool Matches(const FileFacts& file) const;
};

// A shell wildcard ('*' any run, '?' one byte) over the whole of `text`,
// without regard to ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// "N", "NK", "NM" or "NG" (binary multiples, either case) as bytes; nothing
// for other text or a value past 64 bits.
std::optional<std::uint64_t> ParseSizeText(std::string_view text);

// "YYYY-MM-DD" as YYYYMMDD; nothing unless it names a calendar day.
std::optional<std::uint32_t> ParseIsoDate(std::string_view text);

// The list's "DD-MON-YYYY" as YYYYMMDD; 0 for any other text.
std::uint32_t ListDateKey(std::string_view text);

// Splits "jpg,png, DOC" at commas, dropping blanks around words and empty words.
std::vector<std::string> SplitTypeList(std::string_view text);

}
