// Signature definition files: the two loaders, the hex rules, the refusals of
// malformed definitions, and the definition files that ship with the program.

#include "formats/signatures/signature_defs.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace stelvoran {
namespace {

using test::TempDir;

// Writes in binary mode so the CRLF line ends in one test reach the loader unchanged. The
// temporary stream is closed at the end of its statement, so the file is complete on disk before
// the path is returned.
std::string WriteFile(const TempDir& dir, const std::string& name, const std::string& text)
{
    std::string path = dir.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string Definition(const std::string& extension, const std::string& maxSize, const std::string& header,
    const std::string& offset, const std::string& description = "Test type")
{
    return "Extension:" + extension + "\nMaximum size:" + maxSize + "\nHeader bytes:" + header + "\nHeader offset:"
        + offset + "\nCategory:Test\nDescription:" + description + "\n";
}

std::string DataFile(const char* name)
{
    // The data folder under the tree named by STELVORAN_SOURCE_DIR, which holds the definition
    // files shipped with the program.
    return std::string(STELVORAN_SOURCE_DIR) + "/data/" + name;
}

// Any character that is not a hex digit counts as digit 0. For example, "G1" gives 0*16+1 = 0x01
// and "1G" gives 1*16+0 = 0x10. Both cases of letter are read, and "" gives 0.
TEST(CarveLoader, HexTextToIntCountsOtherCharactersAsZero)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    } cases[] = { { "FF", 0xFF }, { "ff", 0xFF }, { "0C", 0x0C }, { "C", 0x0C }, { "G1", 0x01 }, { "1G", 0x10 },
        { "", 0 }, { "zz", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(HexTextToInt(c.text), c.value) << c.text;
}

// Hex text is read two characters per byte. An odd last character becomes a byte of its own, so
// "ABC" gives 0xAB, then 0x0C. The stored header text and extension are upper-cased, while the
// maximum size stays as text.
TEST(CarveLoader, HeaderLineBecomesBytesPairByPair)
{
    TempDir dir;
    struct Case {
        const char* header;
        std::vector<int> bytes;
        const char* text;
    } cases[] = {
        { "ffd8ffe0", { 0xFF, 0xD8, 0xFF, 0xE0 }, "FFD8FFE0" },
        { "ABC", { 0xAB, 0x0C }, "ABC" },
        { "G1", { 0x01 }, "G1" },
    };
    // Each case rewrites one.dll and loads into a fresh set, so records[0] is always that case's
    // only definition.
    for (const auto& c : cases) {
        SignatureSet set;
        auto path = WriteFile(dir, "one.dll", Definition(".jpg", "100", c.header, "1"));
        DefinitionLoad load = LoadSignatureRecords(path, nullptr, set);
        ASSERT_TRUE(load.opened);
        ASSERT_EQ(set.records.size(), 1u) << c.header;
        const FileType1& record = set.records[0];
        ASSERT_EQ(record.headerLength, static_cast<int>(c.bytes.size())) << c.header;
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(record.header[i], c.bytes[i]) << c.header << " byte " << i;
        EXPECT_EQ(record.firstByte, c.bytes[0]);
        EXPECT_EQ(record.headerText, c.text);
        EXPECT_EQ(record.extension, ".JPG");
        EXPECT_EQ(record.maxSize, "100");
    }
}

// The list is built from both files with one row per extension. Case is ignored and the dot is
// dropped, and rows come in first-seen order. For example, .jpg, .png, .jpg, .mp4, then .JPG and
// .gif give JPG, PNG, MP4, GIF.
TEST(CarveLoader, ListAndRecordsAgreeAndUncheckedTypesStayOut)
{
    TempDir dir;
    auto general = WriteFile(dir, "g.dll",
        Definition(".jpg", "1000", "FFD8FFE0", "1", "JPEG picture") + Definition(".png", "1000", "89504E47", "1", "PNG")
            + Definition(".jpg", "1000", "FFD8FFE1", "1", "second JPEG") + Definition(".mp4", "9", "66747970", "5"));
    auto advanced = WriteFile(dir, "a.dll",
        Definition(".JPG", "1000", "FFD8FFDB", "1", "advanced JPEG") + Definition(".gif", "10", "47494638", "1"));
    ExtensionList list;
    ASSERT_TRUE(LoadExtensionList(list, general, advanced, 0).opened);
    ASSERT_EQ(list.Items().size(), 4u);
    EXPECT_EQ(list.Items()[0].text, "JPG");
    EXPECT_EQ(list.Items()[0].description, "JPEG picture"); // the general file's description wins
    EXPECT_EQ(list.Items()[3].text, "GIF");
    // Sorting reorders the rows alphabetically, so GIF comes first. Rows start out checked.
    list.SortByExtension();
    EXPECT_EQ(list.Items()[0].text, "GIF");
    EXPECT_TRUE(list.Items()[0].checked);

    // Find is given lower case and still finds the PNG row. Unchecking it keeps the PNG definition
    // out of the records, so four definitions give three records.
    list.Items()[static_cast<std::size_t>(list.Find("png"))].checked = false;
    SignatureSet set;
    ASSERT_TRUE(LoadSignatureRecords(general, &list, set).opened);
    ASSERT_EQ(set.records.size(), 3u);
    EXPECT_EQ(set.records[0].headerText, "FFD8FFE0");
    EXPECT_EQ(set.records[1].headerText, "FFD8FFE1"); // same key, both kept in file order
    EXPECT_TRUE(SameLookupKey(set.records[0], set.records[1]));
    EXPECT_EQ(set.records[2].extension, ".MP4");
    // offsets lists each distinct header offset once, in the order first met: 1 from the JPEGs and
    // 5 from .mp4.
    EXPECT_EQ(set.offsets, (HeaderOffsetList { 1, 5 }));

    // The loader appends.
    ASSERT_TRUE(LoadSignatureRecords(advanced, &list, set).opened);
    EXPECT_EQ(set.records.size(), 5u);
    // The advanced file's two definitions both use offset 1, which is already listed, so offsets
    // does not change while records grows to five.
    EXPECT_EQ(set.offsets, (HeaderOffsetList { 1, 5 }));
}

TEST(CarveLoader, MalformedDefinitionsAreRefusedByFileAndLine)
{
    TempDir dir;
    // 102 hex characters make 51 bytes, one more than the 50-byte header that the last definition
    // shows is still accepted.
    std::string longHeader(102, 'A'); // 51 bytes
    auto path = WriteFile(dir, "bad.dll",
        Definition(".jpg", "1000", "FFD8FFE0", "1")          // lines 1-6: good
            + Definition(".big", "1000", longHeader, "1")    // lines 7-12: header too long (line 9)
            + Definition(".off", "1000", "AABB", "0")        // lines 13-18: offset 0 (line 16)
            + Definition(".neg", "1000", "AABB", "-3")       // lines 19-24: negative offset (line 22)
            + Definition(".far", "1000", "AABB", "262144")   // lines 25-30: past the block (line 28)
            + Definition("./..", "1000", "AABB", "1")        // lines 31-36: not a plain name (line 31)
            + Definition(".max", "1000", std::string(100, 'B'), "262095")); // 50 bytes ending on the block's last byte
    SignatureSet set;
    DefinitionLoad load = LoadSignatureRecords(path, nullptr, set);
    ASSERT_TRUE(load.opened);
    // Only the first and last definitions survive, so records[1] is the 50-byte header.
    ASSERT_EQ(set.records.size(), 2u);
    EXPECT_EQ(set.records[1].headerLength, 50);
    ASSERT_EQ(load.refusals.size(), 5u);
    const char* lines[] = { " line 9: ", " line 16: ", " line 22: ", " line 28: ", " line 31: " };
    for (std::size_t i = 0; i < 5; ++i) {
        // rfind with a start of 0 is a starts-with test: each refusal begins with the file path
        // and then its line number, in file order.
        EXPECT_EQ(load.refusals[i].rfind(path + lines[i], 0), 0u) << load.refusals[i];
        EXPECT_NE(load.refusals[i].find("refused"), std::string::npos);
    }
    EXPECT_NE(load.refusals[0].find("51 bytes"), std::string::npos);
}

TEST(CarveLoader, ShortFilesAndMissingFiles)
{
    TempDir dir;
    // Seven lines: one definition, then one whose other lines are empty
    // (no offset, so it is refused), CRLF line ends and a last line without
    // a line feed.
    auto path = WriteFile(dir, "seven.dll",
        "Extension:.jpg\r\nMaximum size:77\r\nHeader:FFD8\r\nOffset:1\r\n\r\nDescription: x\r\nExtension:.jpg");
    SignatureSet set;
    DefinitionLoad load = LoadSignatureRecords(path, nullptr, set);
    ASSERT_EQ(set.records.size(), 1u);
    EXPECT_EQ(set.records[0].maxSize, "77");
    // MaxSizeValue reads the leading digits only. "12abc" gives 12, empty text gives 0, and a
    // number too large for 64 bits saturates at UINT64_MAX.
    EXPECT_EQ(MaxSizeValue("12abc"), 12u);
    EXPECT_EQ(MaxSizeValue(""), 0u);
    EXPECT_EQ(MaxSizeValue("99999999999999999999999"), UINT64_MAX);
    ASSERT_EQ(load.refusals.size(), 1u);
    EXPECT_NE(load.refusals[0].find(" line 10: "), std::string::npos);

    // A missing file sets opened to false and puts the system's open error in error.
    load = LoadSignatureRecords(dir.Path() + "/missing.dll", nullptr, set);
    EXPECT_FALSE(load.opened);
    EXPECT_EQ(load.error, "Couldn't open source file: No such file or directory");
    ExtensionList list;
    // The list fails when the advanced file can't be opened, even though the general file opens.
    EXPECT_FALSE(LoadExtensionList(list, path, dir.Path() + "/missing.dll", 0).opened);
    std::string error;
    // The temporary folder does not pass the check, and the open error is written through the
    // pointer.
    EXPECT_FALSE(CheckSignatureFiles(dir.Path(), &error));
    EXPECT_EQ(error, "Couldn't open source file: No such file or directory");

    // A file far larger than any definition file is not read into memory.
    auto huge = dir.Path() + "/huge.dll";
    {
        std::ofstream out(huge, std::ios::binary);
        std::string line = Definition(".jpg", "1", "FF", "1");
        // The loop keeps going while written is at most the limit, so the file ends up strictly
        // larger than kMaxDefinitionFileBytes. The inner braces close the stream before the load.
        for (std::size_t written = 0; written <= kMaxDefinitionFileBytes; written += line.size())
            out << line;
    }
    load = LoadSignatureRecords(huge, nullptr, set);
    EXPECT_FALSE(load.opened);
    // Only the prefix is compared, since the rest of the message is not fixed by this test.
    EXPECT_EQ(load.error.rfind("Couldn't open source file: ", 0), 0u);
}

// Every shipped file must open with no refusals and at least one record. Every record must have a
// positive maximum size and a header of at least three bytes.
TEST(CarveLoader, ShippedDefinitionFilesLoadCleanly)
{
    const char* files[] = { kSignatureGeneralFile, kSignatureAdvancedFile, kVideoGeneralFile, kVideoAdvancedFile,
        kPhotoGeneralFile, kPhotoAdvancedFile };
    for (const char* name : files) {
        SignatureSet set;
        DefinitionLoad load = LoadSignatureRecords(DataFile(name), nullptr, set);
        ASSERT_TRUE(load.opened) << name << ": " << load.error;
        // gtest evaluates a streamed message only when the expectation fails, so front() is
        // reached only when refusals is not empty.
        EXPECT_TRUE(load.refusals.empty()) << name << ": " << load.refusals.front();
        EXPECT_FALSE(set.records.empty()) << name;
        for (const auto& record : set.records) {
            EXPECT_GT(MaxSizeValue(record.maxSize), 0u) << name << " " << record.extension;
            EXPECT_GE(record.headerLength, 3) << name << " " << record.extension;
        }
    }
    // The Signature files cover at least 60 types, among them those users
    // keep on cards most.
    ExtensionList list;
    ASSERT_TRUE(LoadExtensionList(list, DataFile(kSignatureGeneralFile), DataFile(kSignatureAdvancedFile), 0).opened);
    EXPECT_GE(list.Items().size(), 60u);
    // Find returns a negative index for a type that is absent, so each type here must have a row.
    for (const char* type : { "JPG", "PNG", "GIF", "BMP", "TIF", "CR2", "NEF", "ARW", "DNG", "ORF", "RW2", "RAF",
             "PSD", "HEIC", "MP4", "MOV", "3GP", "AVI", "MKV", "WEBM", "FLV", "MPG", "WMV", "MP3", "WAV", "FLAC", "OGG",
             "M4A", "AMR", "PDF", "DOC", "DOCX", "RTF", "ZIP", "RAR", "7Z", "GZ" })
        EXPECT_GE(list.Find(type), 0) << type;
}

}
}
