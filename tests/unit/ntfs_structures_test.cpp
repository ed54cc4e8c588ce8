// The NTFS record decoders on hand-made bytes where the point is a malformed
// field: update-sequence fix-ups, mapping pairs and the attribute walk must
// stop at the end of the record they read, whatever its fields say.

#include "formats/ntfs/ntfs_attributes.h"
#include "formats/ntfs/ntfs_record.h"
#include "formats/ntfs/ntfs_runs.h"
#include "recovery/saving/save_files.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace stelvoran;

namespace {

// A 1024-byte record with an update sequence array at 48: sequence number 7,
// saved words 0xAAAA and 0xBBBB, and both sector ends holding 7.
std::vector<std::uint8_t> FixupRecord(std::uint16_t usaOffset = 48, std::uint16_t usaCount = 3)
{
    // A 1024-byte record of two 512-byte strides, magic "FILE" at 0, array offset at 4 and entry
    // count at 6. The array's bytes are always written at 48, so another usaOffset makes the
    // decoder look somewhere else while the sector ends still hold 7.
    std::vector<std::uint8_t> record(1024, 0);
    std::copy_n("FILE", 4, record.begin());
    WriteU16(record, 4, usaOffset);
    WriteU16(record, 6, usaCount);
    WriteU16(record, 48, 7);
    WriteU16(record, 50, 0xAAAA);
    WriteU16(record, 52, 0xBBBB);
    WriteU16(record, 510, 7);
    WriteU16(record, 1022, 7);
    return record;
}

}

TEST(NtfsFixups, RestoresOrRefusesByTheArrayItsRecordCarries)
{
    struct Case {
        const char* what;
        std::uint16_t usaOffset;
        std::uint16_t usaCount;
        std::uint16_t secondEnd; // what sector 1 ends with before the fix-up
        bool applied;
        bool matched;
    };
    // How the refusals arise: count 4 means three strides, 1536 bytes, more than the 1024 the
    // record has; offset 1020 with 3 two-byte entries reaches byte 1026; offset 506 spans bytes
    // 506 to 511, which includes 510, the very sector end the array would restore.
    const Case cases[] = {
        { "three entries restore both sector ends", 48, 3, 7, true, true },
        { "a torn write is restored and reported", 48, 3, 8, true, false },
        { "count 0", 48, 0, 7, false, true },
        { "more strides than the record has", 48, 4, 7, false, true },
        { "array past the record's end", 1020, 3, 7, false, true },
        { "array over a sector end it restores", 506, 3, 7, false, true },
    };
    for (const Case& c : cases) {
        auto record = FixupRecord(c.usaOffset, c.usaCount);
        // Only the torn-write case puts 8 here instead of the sequence number 7; every other case
        // writes 7 back, so its fix-up matches.
        WriteU16(record, 1022, c.secondEnd);
        const auto original = record;
        FixupResult result = ApplyFixups(record);
        EXPECT_EQ(result.applied, c.applied) << c.what;
        EXPECT_EQ(result.sequenceMatched, c.matched) << c.what;
        // An applied fix-up puts the saved words back even when the sequence did not match, so the
        // torn-write case still ends with 0xAAAA and 0xBBBB.
        if (c.applied) {
            EXPECT_EQ(*ReadU16(record, 510), 0xAAAA) << c.what;
            EXPECT_EQ(*ReadU16(record, 1022), 0xBBBB) << c.what;
        } else {
            // A refused fix-up must leave every byte as it was and give a reason.
            EXPECT_EQ(record, original) << c.what;
            EXPECT_FALSE(result.error.empty()) << c.what;
        }
        if (!c.matched) {
            // A mismatch report names the offset of the sector end that failed, here 1022.
            EXPECT_NE(result.error.find("1022"), std::string::npos) << result.error;
        }
    }
    // A record shorter than its header.
    std::vector<std::uint8_t> tiny { 'F', 'I', 'L', 'E', 0 };
    // Five bytes end before the array fields at 4 and 6 can be read.
    EXPECT_FALSE(ApplyFixups(tiny).applied);
}

TEST(NtfsRuns, DecodesMappingPairsAndStopsAtMalformedOnes)
{
    using Runs = std::vector<DataRun>;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pairs;
        Runs runs;
        bool complete;
    };
    // Runs are given as start cluster, length, sparse flag. In a header byte the low nibble is the
    // width of the length and the high nibble the width of the offset: 0x21 reads length 0x18 and
    // offset 0x5634. Offsets are signed and relative to the last real start, so 0xF0 (-16) from
    // 0x20 gives 0x10, and 0xF00000 from 0x100000 gives 0. Header 0x01 carries no offset, which
    // makes the run sparse, and the run after it still counts from 0x20, giving 0x25.
    const Case cases[] = {
        { "one run", { 0x21, 0x18, 0x34, 0x56, 0x00 }, { { 0x5634, 0x18, false } }, true },
        { "negative offset", { 0x11, 0x04, 0x20, 0x11, 0x04, 0xF0, 0x00 },
            { { 0x20, 4, false }, { 0x10, 4, false } }, true },
        { "sparse run between two: the next refers to the last real one",
            { 0x11, 0x04, 0x20, 0x01, 0x08, 0x11, 0x02, 0x05, 0x00 },
            { { 0x20, 4, false }, { 0, 8, true }, { 0x25, 2, false } }, true },
        { "three-byte negative offset", { 0x31, 0x01, 0x00, 0x00, 0x10, 0x31, 0x01, 0x00, 0x00, 0xF0, 0x00 },
            { { 0x100000, 1, false }, { 0, 1, false } }, true },
        { "truncated pair", { 0x21, 0x18, 0x34 }, {}, false },
        { "no terminator before the end", { 0x11, 0x04, 0x20 }, { { 0x20, 4, false } }, false },
        { "start before cluster 0", { 0x11, 0x04, 0xF0, 0x00 }, {}, false },
        { "zero length", { 0x11, 0x00, 0x20, 0x00 }, {}, false },
        { "length field wider than 8 bytes", { 0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x00 }, {}, false },
        { "empty list", { 0x00 }, {}, true },
        { "nothing at all", {}, {}, false },
    };
    for (const Case& c : cases) {
        // The second argument caps how many runs are decoded.
        RunListResult result = DecodeRunList(c.pairs, 100);
        EXPECT_EQ(result.runs, c.runs) << c.what;
        EXPECT_EQ(result.complete, c.complete) << c.what;
        // The error text is empty exactly when the list decoded to its terminator.
        EXPECT_EQ(result.error.empty(), c.complete) << c.what;
    }
    // The run bound holds.
    std::vector<std::uint8_t> many;
    for (int i = 0; i < 10; ++i)
        many.insert(many.end(), { 0x11, 0x01, 0x01 });
    many.push_back(0);
    // Ten one-cluster pairs against a cap of 4: decoding stops at four and reports the list as
    // incomplete.
    RunListResult bounded = DecodeRunList(many, 4);
    EXPECT_EQ(bounded.runs.size(), 4u);
    EXPECT_FALSE(bounded.complete);
}

namespace {

// A record with one resident file-name attribute at 56 naming `name` in
// namespace 1 under parent 5, then the end marker.
std::vector<std::uint8_t> NamedRecord(const std::u16string& name, std::uint16_t flags = kRecordInUse)
{
    // Header fields: offset of the first attribute at 20, flags at 22. The value is the 66-byte
    // fixed part plus two bytes per UTF-16 unit, and the attribute is 24 header bytes plus the
    // value, rounded up to 8: for "name.txt", 66 + 16 = 82, 24 + 82 = 106, rounded to 112.
    std::vector<std::uint8_t> record(1024, 0);
    std::copy_n("FILE", 4, record.begin());
    WriteU16(record, 20, 56);
    WriteU16(record, 22, flags);
    const std::size_t at = 56;
    const std::uint32_t valueLength = static_cast<std::uint32_t>(66 + 2 * name.size());
    const std::uint32_t length = (24 + valueLength + 7) / 8 * 8;
    WriteU32(record, at, kAttrFileName);
    WriteU32(record, at + 4, length);
    WriteU32(record, at + 16, valueLength);
    WriteU16(record, at + 20, 24);
    // The parent reference sits at the start of the value and a timestamp follows at +8.
    WriteU64(record, at + 24, 5);
    WriteU64(record, at + 24 + 8, 132000000000000000ULL);
    // Name length in units at +64, namespace at +65 and the UTF-16 name from +66.
    record[at + 24 + 64] = static_cast<std::uint8_t>(name.size());
    record[at + 24 + 65] = kNamespaceWin32;
    for (std::size_t i = 0; i < name.size(); ++i)
        WriteU16(record, at + 24 + 66 + 2 * i, name[i]);
    WriteU32(record, at + length, kAttrEnd);
    return record;
}

}

TEST(NtfsAttributes, NamesAreDecodedExactlyOrCleanedForLists)
{
    // The name holds a colon, control code 0x0001, a lone surrogate 0xD800 and a trailing space.
    auto record = NamedRecord(u"a:b\x0001 \xD800x.txt ");
    auto exact = FindFileName(record, kNamespaceWin32, true);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->parent, 5u);
    // The exact decode keeps the colon, the control byte and the trailing space, and turns the
    // lone surrogate into U+FFFD (EF BF BD).
    EXPECT_EQ(exact->name, "a:b\x01 \xEF\xBF\xBDx.txt ");
    auto cleaned = DecodeNtfsName(record, kNamespaceWin32, true);
    ASSERT_TRUE(cleaned);
    // The list form drops the colon, turns the control code into a space and trims the trailing
    // space.
    EXPECT_EQ(cleaned->name, "ab  \xEF\xBF\xBDx.txt");
    // The only name is in the Win32 namespace, so a DOS lookup finds nothing.
    EXPECT_FALSE(FindFileName(record, kNamespaceDos, true));
    // No data attribute: no size.
    EXPECT_FALSE(NtfsFileSize(record));
}

TEST(NtfsAttributes, TheWalkStopsAtTheRecordsEnd)
{
    struct Case {
        const char* what;
        std::size_t field;
        std::uint32_t value;
    };
    // The fields are the attribute length at 60, the name-length byte at 144, the value length at
    // 72 and the first-attribute offset at 20. A name length of 200 needs 400 bytes, and 900 is
    // far past the 112-byte attribute.
    const Case cases[] = {
        { "attribute length past the record", 56 + 4, 4000 },
        { "attribute length 0", 56 + 4, 0 },
        { "name length past the value", 56 + 24 + 64, 200 },
        { "value length past the attribute", 56 + 16, 900 },
        { "first attribute past the record", 20, 1020 },
    };
    for (const Case& c : cases) {
        auto record = NamedRecord(u"name.txt");
        // Each field is written at its own width: one byte for the name length, two for the
        // first-attribute offset, four for the rest.
        if (c.field == 56 + 24 + 64)
            record[c.field] = static_cast<std::uint8_t>(c.value);
        else if (c.field == 20)
            WriteU16(record, c.field, static_cast<std::uint16_t>(c.value));
        else
            WriteU32(record, c.field, c.value);
        EXPECT_FALSE(FindAnyFileName(record, true, true)) << c.what;
    }
    // A record cut short inside its attribute.
    auto record = NamedRecord(u"name.txt");
    // A cut at 100 bytes ends inside the 112-byte attribute that starts at 56.
    EXPECT_FALSE(FindAnyFileName(Bytes(record).first(100), true, true));
}

TEST(NtfsSave, CompressedAndEncryptedDataAreReportedNotWritten)
{
    // A one-record "device": a file record with a non-resident data attribute
    // flagged compressed or encrypted.
    for (std::uint16_t flag : { kAttrFlagCompressed, kAttrFlagEncrypted }) {
        test::TempDir dir;
        auto record = NamedRecord(u"packed.bin");
        // For "packed.bin" the file-name attribute is 112 bytes long, so the data attribute starts
        // at 168.
        const std::size_t at = 56 + *ReadU32(record, 60); // after the file-name attribute
        WriteU32(record, at, kAttrData);
        WriteU32(record, at + 4, 80);
        // Byte 8 set to 1 marks the attribute non-resident; the flag word at 12 carries compressed
        // or encrypted, and the mapping pairs start 64 bytes in.
        record[at + 8] = 1;
        WriteU16(record, at + 12, flag);
        WriteU16(record, at + 32, 64);
        WriteU64(record, at + 48, 8192);
        WriteU64(record, at + 56, 8192);
        // One pair: two clusters starting at cluster 1, then the terminator left by the zeroed
        // record.
        record[at + 64] = 0x11;
        record[at + 65] = 0x02;
        record[at + 66] = 0x01;
        WriteU32(record, at + 80, kAttrEnd);
        const std::string device = dir.Path() + "/record.img";
        std::ofstream(device, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), 1024);

        Session session;
        session.target.devicePath = device;
        session.scanParams.fileSystem = FsKind::Ntfs;
        session.scanParams.sectorsPerCluster = 8;
        RecordingPage page;
        SaveContext context(session, page, false);
        SaveRequest request;
        request.targetPath = dir.Path() + "/packed.bin";
        // The save must fail before it creates the target, and must leave exactly one note naming
        // the flag.
        EXPECT_EQ(SaveNtfsFile(context, request), SaveStatus::Failed);
        EXPECT_FALSE(std::filesystem::exists(request.targetPath));
        ASSERT_EQ(context.totals.notes.size(), 1u);
        EXPECT_NE(context.totals.notes[0].find(flag == kAttrFlagCompressed ? "compressed" : "encrypted"),
            std::string::npos);
    }
}
