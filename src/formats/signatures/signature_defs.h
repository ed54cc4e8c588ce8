#pragma once

// Signature definitions: the plain-text files beside the program that tell the
// carving scans which file types to look for, the loaders that read them, and
// the record lists the scans walk.
//
// A definition is six consecutive lines; the value of a line is the text after
// its last colon, trimmed:
//   1 extension (".jpg"), 2 maximum size in bytes, 3 header bytes in hex,
//   4 1-based header offset within a sector, 5 ignored, 6 description.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

inline constexpr std::size_t kMaxHeaderBytes = 50;
// The carving scans read 256 KiB blocks; a header must start inside one.
inline constexpr std::uint32_t kCarveBlockBytes = 262144;
// Definition files are a few kilobytes; anything larger is refused rather
// than read into memory.
inline constexpr std::size_t kMaxDefinitionFileBytes = 1 << 20;
// Longest extension a definition may name (it becomes a folder and file name).
inline constexpr std::size_t kMaxExtensionLength = 16;

// One loaded definition.
struct FileType1 {
    std::int32_t headerOffset { 0 };
    std::int32_t firstByte { 0 };
    std::array<std::int32_t, kMaxHeaderBytes> header {};
    std::int32_t headerLength { 0 };
    std::string extension;  // upper case with its dot: ".JPG"
    std::string maxSize;    // decimal text as written
    std::string headerText; // line 3 upper-cased
};

// Records are looked up by (headerOffset, firstByte); the other fields take no part.
inline bool SameLookupKey(const FileType1& a, const FileType1& b)
{
    return a.headerOffset == b.headerOffset && a.firstByte == b.firstByte;
}

// maxSize as a number: decimal digits up to the first non-digit, saturating.
std::uint64_t MaxSizeValue(std::string_view maxSize);

using SignatureRecordList = std::vector<FileType1>;
using HeaderOffsetList = std::vector<std::int32_t>;

// One record-list pair: the records in file order and their distinct offsets
// in order of first appearance.
struct SignatureSet {
    SignatureRecordList records;
    HeaderOffsetList offsets;

    void Clear()
    {
        records.clear();
        offsets.clear();
    }
    bool Empty() const { return records.empty() || offsets.empty(); }
};

// Hex text to a number: '0'-'9', 'A'-'F', 'a'-'f' are digits, every other
// character counts as 0; digits weigh powers of 16 from the right.
std::uint32_t HexTextToInt(std::string_view text);

// The type chooser: extension (upper case, no dot), description, check box.
struct ExtensionItem {
    std::string text;
    std::string description;
    bool checked { true };
};

class ExtensionList {
public:
    const std::vector<ExtensionItem>& Items() const { return m_items; }
    std::vector<ExtensionItem>& Items() { return m_items; }
    // Index of the item with this text (case-insensitive), or -1.
    int Find(std::string_view text) const;
    void Insert(std::size_t index, ExtensionItem item);
    void SortByExtension();
    void SetAllChecked(bool checked);
    std::size_t CheckedCount() const;
    void Clear() { m_items.clear(); }

private:
    std::vector<ExtensionItem> m_items;
};

// What a load did. `opened` is false when a file could not be opened (or
// was too large to be a definition file); `error` then holds the message
// "Couldn't open source file: " and the reason. `refusals` names each
// definition that was left out, with its file and line.
struct DefinitionLoad {
    bool opened { true };
    std::string error;
    std::vector<std::string> refusals;
};

// Fills the extension list from both files, inserting new items from
// firstIndex on in file order; items are unique by text (case-insensitive)
// and keep the general file's description. Items start checked.
DefinitionLoad LoadExtensionList(ExtensionList& list, const std::string& generalPath, const std::string& advancedPath,
    std::size_t firstIndex = 0);

// Appends the definitions of one file to `set`. With a list, only the
// definitions whose extension item is checked load; without one (the Photo
// page) every definition loads. Definitions with more than 50 header bytes, a
// header offset outside 1..262,144 or an extension that is not a plain name
// are refused and named in `refusals`.
DefinitionLoad LoadSignatureRecords(const std::string& path, const ExtensionList* list, SignatureSet& set);

// Opens and closes a definition file to prove it is there; on failure the
// message is "Couldn't open source file: " with the system's reason.
bool CheckDefinitionFile(const std::string& path, std::string* error);

// The folder the running program lies in (no trailing slash), from
// /proc/self/exe; "." when it cannot be told.
std::string ProgramFolder();

// The definition file names of the carving pages.
inline constexpr const char* kSignatureGeneralFile = "QTFSig.dll";
inline constexpr const char* kSignatureAdvancedFile = "QTFSigAdv.dll";
inline constexpr const char* kVideoGeneralFile = "QTFVideo.dll";
inline constexpr const char* kVideoAdvancedFile = "QTFVideoAdv.dll";
inline constexpr const char* kPhotoGeneralFile = "QTFPhoto.dll";
inline constexpr const char* kPhotoAdvancedFile = "QTFPhotoAdv.dll";

// Opens the Signature page's two files, first the general then the advanced
// one, as the program does at start. False with the message on failure.
bool CheckSignatureFiles(const std::string& folder, std::string* error);

}
