/*
 * Reads the signature definition files into the type chooser and into the record sets that the
 * carving scans walk. Both loaders go through ReadDefinitionFile, which brings a whole file into
 * memory as lines. They then step through those lines six at a time, taking each line's value from
 * the text after its last colon. LoadExtensionList builds the ExtensionList, and the checked items
 * of that list later filter what LoadSignatureRecords loads. Records that pass the checks on
 * extension, header length and header offset are appended to a SignatureSet along with their
 * distinct offsets. A file that cannot be opened stops a load and comes back as a message; a bad
 * definition is skipped and named among the refusals.
 */
#include "formats/signatures/signature_defs.h"

#include "formats/text/ascii_case.h"
#include "platform/error_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

namespace stelvoran {

namespace {

// These are the six characters that std::isspace accepts in the C locale, so trimming gives the
// same result whatever the user's locale.
constexpr std::string_view kWhitespace = " \t\r\n\v\f";
// Caps an open-failure message, so a long system reason cannot make the message grow without
// bound.
constexpr std::size_t kMaxMessageChars = 1024;

// Returns a view into `text`, not a copy. Empty or all-whitespace text gives an empty view; for
// example, "  .jpg \r" gives ".jpg".
std::string_view Trim(std::string_view text)
{
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

// The lengths are compared first, so strings of unequal size skip building the two upper-case
// copies.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

// The text after a line's last colon, or the whole line without one.
std::string_view AfterLastColon(std::string_view line)
{
    // Because the last colon is used, a value itself can never contain a colon: "Header: 12:34"
    // yields "34".
    auto colon = line.rfind(':');
    return colon == std::string_view::npos ? line : line.substr(colon + 1);
}

std::string_view LineValue(std::string_view line)
{
    return Trim(AfterLastColon(line));
}

// The result is cut to kMaxMessageChars characters when the prefix and the reason together run
// longer.
std::string OpenFailure(const char* reason)
{
    std::string message = std::string("Couldn't open source file: ") + reason;
    if (message.size() > kMaxMessageChars)
        message.resize(kMaxMessageChars);
    return message;
}

// The lines of a definition file, read whole (it is small) with the
// text-mode rules: a line ends at a line feed, a carriage return before it
// is dropped, and a last line without a line feed still counts.
struct DefinitionFile {
    bool opened { false };
    std::string error;
    std::vector<std::string> lines;
};

DefinitionFile ReadDefinitionFile(const std::string& path)
{
    DefinitionFile result;
    // The unique_ptr closes the file on every return path, including the size-limit and read-error
    // returns below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) {
        result.error = OpenFailure(ErrorText(errno).c_str());
        return result;
    }
    std::string content;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        // The size is checked before appending, so content never exceeds kMaxDefinitionFileBytes;
        // a file of exactly 1 MiB still loads.
        if (content.size() + got > kMaxDefinitionFileBytes) {
            result.error = OpenFailure("the file is larger than 1 MiB and is not a signature definition file");
            return result;
        }
        content.append(chunk, got);
    }
    // When fread returns 0, the cause is either end of file or an error, and ferror tells them
    // apart. Because errno may still be 0 at this point, EIO is reported in that case.
    if (std::ferror(file.get())) {
        result.error = OpenFailure(ErrorText(errno != 0 ? errno : EIO).c_str());
        return result;
    }
    // opened becomes true only after the whole file was read without error; the text is split into
    // lines from here on.
    result.opened = true;
    std::size_t start = 0;
    // An empty file yields no lines. Content ending in a line feed yields no empty last line,
    // because the loop stops once start reaches the size: "a\nb" gives two lines and "a\n" gives
    // one.
    while (start < content.size()) {
        auto end = content.find('\n', start);
        std::size_t stop = end == std::string::npos ? content.size() : end;
        std::string line = content.substr(start, stop - start);
        // Only a carriage return directly before a line feed is dropped; one at the very end of a
        // file with no final line feed stays in that line.
        if (!line.empty() && line.back() == '\r' && end != std::string::npos)
            line.pop_back();
        result.lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

// Line `index` of the file, or an empty line past its end.
std::string_view LineAt(const DefinitionFile& file, std::size_t index)
{
    return index < file.lines.size() ? std::string_view(file.lines[index]) : std::string_view();
}

// Extensions become folder and file names, so only plain names pass.
bool IsPlainExtension(std::string_view text)
{
    // An empty name fails, and so does one longer than kMaxExtensionLength (16). Characters such
    // as '.', '/' or a space fail the per-character test.
    if (text.empty() || text.size() > kMaxExtensionLength)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// A plain decimal conversion: optional sign, digits up to the first other
// character, clamped to the 64-bit range.
std::int64_t DecimalValue(std::string_view text)
{
    // Leading whitespace is not skipped, so callers pass trimmed text. For example, "12abc" gives
    // 12, "-3" gives -3, and an empty text gives 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    // Digits are only added while value < kLimit; that keeps value * 10 + 9 below the int64
    // maximum, and further digits are read but ignored.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 9;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Any character that is not a hex digit counts as 0, which is the rule that HexTextToInt relies
// on.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Callers pass 1-based line numbers: a definition starting at index `first` reports first + 1 for
// its extension line and first + 4 for its offset line.
std::string Refusal(const std::string& path, std::size_t lineNumber, const std::string& reason)
{
    return path + " line " + std::to_string(lineNumber) + ": " + reason + "; the definition is refused";
}

}

// Reading stops at the first non-digit, so "1000 bytes" gives 1000 and "abc" gives 0.
std::uint64_t MaxSizeValue(std::string_view maxSize)
{
    std::string_view text = Trim(maxSize);
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        unsigned digit = static_cast<unsigned>(c - '0');
        // The result saturates: if one more digit would pass the uint64 maximum, the maximum is
        // returned at once.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

// Each character shifts the value one hex place to the left, so "4A" gives 4 × 16 + 10 = 74; the
// callers pass two characters at a time.
std::uint32_t HexTextToInt(std::string_view text)
{
    std::uint32_t value = 0;
    for (char c : text)
        value = value * 16 + static_cast<std::uint32_t>(HexDigit(c));
    return value;
}

// This is a linear scan where the first match wins; an empty list also gives -1.
int ExtensionList::Find(std::string_view text) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (EqualNoCase(m_items[i].text, text))
            return static_cast<int>(i);
    }
    return -1;
}

void ExtensionList::Insert(std::size_t index, ExtensionItem item)
{
    // An index past the end is clamped, so the item goes at the back instead of failing.
    index = std::min(index, m_items.size());
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void ExtensionList::SortByExtension()
{
    // stable_sort keeps items whose upper-case text is equal in their current order.
    std::stable_sort(m_items.begin(), m_items.end(),
        [](const ExtensionItem& a, const ExtensionItem& b) { return AsciiUpper(a.text) < AsciiUpper(b.text); });
}

void ExtensionList::SetAllChecked(bool checked)
{
    for (auto& item : m_items)
        item.checked = checked;
}

std::size_t ExtensionList::CheckedCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_items.begin(), m_items.end(), [](const ExtensionItem& item) { return item.checked; }));
}

DefinitionLoad LoadExtensionList(ExtensionList& list, const std::string& generalPath, const std::string& advancedPath,
    std::size_t firstIndex)
{
    DefinitionLoad result;
    // The general file is read before the advanced one. A failure on either file returns at once,
    // and any items already inserted stay in the list.
    for (const std::string* path : { &generalPath, &advancedPath }) {
        DefinitionFile file = ReadDefinitionFile(*path);
        if (!file.opened) {
            result.opened = false;
            result.error = file.error;
            return result;
        }
        // Each definition takes six lines. A trailing partial group is still read, and its missing
        // description line comes back empty from LineAt.
        for (std::size_t first = 0; first < file.lines.size(); first += 6) {
            // The extension: the text after the colon minus the one
            // character (the dot) that follows it.
            std::string_view afterColon = AfterLastColon(file.lines[first]);
            std::string_view text = Trim(afterColon.empty() ? afterColon : afterColon.substr(1));
            // Duplicates are checked against the whole list, including items from earlier loads,
            // so the first occurrence of an extension wins.
            if (!IsPlainExtension(text) || list.Find(text) >= 0)
                continue;
            ExtensionItem item;
            item.text = AsciiUpper(text);
            item.description = std::string(LineValue(LineAt(file, first + 5)));
            item.checked = true;
            // firstIndex advances after each insert, so new items keep file order from the
            // requested position onward.
            list.Insert(firstIndex++, std::move(item));
        }
    }
    return result;
}

DefinitionLoad LoadSignatureRecords(const std::string& path, const ExtensionList* list, SignatureSet& set)
{
    DefinitionLoad result;
    DefinitionFile file = ReadDefinitionFile(path);
    if (!file.opened) {
        result.opened = false;
        result.error = file.error;
        return result;
    }
    for (std::size_t first = 0; first < file.lines.size(); first += 6) {
        // The whole line is upper-cased before its value is taken, so ".jpg" is stored as ".JPG".
        // The candidate drops the first character, and that character is checked below to be the
        // dot.
        std::string extension(LineValue(AsciiUpper(file.lines[first])));
        std::string_view candidate = extension.empty() ? std::string_view() : std::string_view(extension).substr(1);
        // With a list, a definition whose extension is missing from it or unchecked is skipped
        // silently, before any check that could refuse it.
        if (list) {
            int index = list->Find(candidate);
            if (index < 0 || !list->Items()[static_cast<std::size_t>(index)].checked)
                continue;
        }
        if (extension.empty() || extension[0] != '.' || !IsPlainExtension(candidate)) {
            result.refusals.push_back(Refusal(path, first + 1,
                "the extension must be a dot followed by 1 to 16 letters, digits, '_' or '-'"));
            continue;
        }
        FileType1 record;
        record.extension = extension;
        record.maxSize = std::string(LineValue(LineAt(file, first + 1)));
        record.headerText = AsciiUpper(LineValue(LineAt(file, first + 2)));
        // Two hex characters make one byte, rounding up: "FFD8FF" gives 3 bytes. An odd count such
        // as "ABC" gives 2 bytes, the last one taken from the single character "C".
        std::size_t byteCount = (record.headerText.size() + 1) / 2;
        if (byteCount > kMaxHeaderBytes) {
            result.refusals.push_back(Refusal(path, first + 3,
                "the header has " + std::to_string(byteCount) + " bytes, more than the 50 allowed"));
            continue;
        }
        // An empty or non-numeric offset line gives 0, which the next check refuses.
        std::int64_t offset = DecimalValue(LineValue(LineAt(file, first + 3)));
        if (offset < 1) {
            result.refusals.push_back(Refusal(path, first + 4, "the header offset must be 1 or more"));
            continue;
        }
        // The header's last byte lies at offset + byteCount - 1, counting from 1, and must not
        // pass the block end. With offset 262,140 and 5 bytes that is 262,144, which passes; 6
        // bytes would be refused.
        if (static_cast<std::uint64_t>(offset) + (byteCount > 0 ? byteCount - 1 : 0) > kCarveBlockBytes) {
            result.refusals.push_back(Refusal(path, first + 4, "the header runs past the 262,144-byte block"));
            continue;
        }
        std::string_view hex = record.headerText;
        // byteCount was checked to be at most kMaxHeaderBytes, so the fixed header array has a
        // slot for every byte.
        for (std::size_t i = 0; i < byteCount; ++i)
            record.header[i] = static_cast<std::int32_t>(HexTextToInt(hex.substr(i * 2, 2)));
        record.headerLength = static_cast<std::int32_t>(byteCount);
        // firstByte and headerOffset together form the lookup key (SameLookupKey); an empty header
        // gives a firstByte of 0.
        record.firstByte = byteCount > 0 ? record.header[0] : 0;
        record.headerOffset = static_cast<std::int32_t>(offset);
        // offsets stays distinct and in order of first appearance; the linear search runs only
        // over the offsets collected so far.
        if (std::find(set.offsets.begin(), set.offsets.end(), record.headerOffset) == set.offsets.end())
            set.offsets.push_back(record.headerOffset);
        set.records.push_back(std::move(record));
    }
    return result;
}

// The file is only opened, never read. `error` may be null when only the yes-or-no answer is
// wanted.
bool CheckDefinitionFile(const std::string& path, std::string* error)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) {
        if (error)
            *error = OpenFailure(ErrorText(errno).c_str());
        return false;
    }
    return true;
}

bool CheckSignatureFiles(const std::string& folder, std::string* error)
{
    // The && stops at the general file's failure, so the advanced file is checked only when the
    // general one opens, and `error` holds the first failure.
    return CheckDefinitionFile(folder + "/" + kSignatureGeneralFile, error)
        && CheckDefinitionFile(folder + "/" + kSignatureAdvancedFile, error);
}

std::string ProgramFolder()
{
    char buffer[4096];
    // readlink writes no terminating null, so one byte is kept spare and the returned length is
    // used to build the string.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(length));
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A program directly under the root, such as "/name", gives "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}
