// The recovery log on its own: the byte layout of a small log checked by
// hand, the TEXT length forms, Basic and Deep logs of FAT and NTFS results
// that load back into the same session and save again to the same bytes,
// the medium checks, the mode questions, and damaged, truncated and hostile
// files that end in the invalid-log message without a crash.

#include "recovery_log_support.h"

#include "app/logs/log_encoding.h"
#include "io/sweep_read.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace stelvoran {
namespace {

using namespace test;

// Exercises the recovery log end to end: sessions filled with FAT or NTFS results are saved
// through SaveRecoveryLog and loaded back through LoadRecoveryLog or LoadRecoveryLogBytes. The
// tests compare the bytes, the tree, and the messages and questions that RecordingPage records.
// SaveToTemp saves into a temporary folder, checks that the save succeeded and that the saved
// message came last, and returns the path so the test can reread the file with ReadBytes.
// Successful loads are compared through Picture and then saved again to prove the bytes reproduce.
// Damage tests pass byte spans directly and require a LogLoadResult, a message and a cleared
// loadingLog.
std::string SaveToTemp(Session& session, const TempDir& dir, LogMode mode, const std::string& name = "log.qtf")
{
    RecordingPage page;
    std::string path = dir.Path() + "/" + name;
    EXPECT_TRUE(SaveRecoveryLog(session, page, path, mode));
    EXPECT_FALSE(page.messages.empty());
    if (!page.messages.empty()) {
        EXPECT_EQ(page.messages.back().text, kLogSavedMessage);
    }
    return path;
}

// A Basic log of a FAT volume whose tree holds only "Root".
TEST(RecoveryLogLayout, RootOnlyBasicLogMatchesTheLayoutByteForByte)
{
    Session session;
    StandInDisk(session);
    // The two 63 and 2048 pairs set here reappear as the four 64-bit values after the mode name in
    // the expected head below.
    session.target = { "\\\\.\\PhysicalDrive0", SelectionKind::Part, 0, 0, FsKind::Fat32, "Basic Search", 63, 2048, 2048 * 512, 63, 2048 };
    // Only the cluster size and start are set; the rest of the parameter block stays zero, which
    // the expected bytes mirror.
    session.decodedParams.sectorsPerCluster = 8;
    session.decodedParams.cluster0Start = 0x1122334455ULL;
    session.scanParams = session.decodedParams;
    session.scanParams.fileSystem = FsKind::Fat32;
    TempDir dir;
    // A tree never filled is written as the "Root" of an empty result.
    std::string emptyTree = SaveToTemp(session, dir, LogMode::Basic, "empty.qtf");
    // Inserting Root by hand must give exactly the bytes the unfilled tree gave.
    session.results.resultTree.InsertItem(kNoItem, "Root", 0, 0);
    std::string path = SaveToTemp(session, dir, LogMode::Basic);
    EXPECT_EQ(ReadBytes(emptyTree), ReadBytes(path));

    // The expected file is rebuilt field by field with Bytes_, so any reordering or change of
    // width shows up as a byte mismatch rather than a load failure.
    Bytes_ expected;
    expected.Text("part").Text("VantrelixWIN7SR2013").Text("Disk image").U32(1);
    expected.Text("PHY").Text(kTestIdentity).U16(0);
    expected.U16(0).U32(0).Text("FAT32").Text("Basic Search").U64(63).U64(2048).U64(63).U64(2048);
    // The parameter block is written twice, and both copies carry the 8 and 0x1122334455 set
    // above.
    for (int copy = 0; copy < 2; ++copy)
        expected.U32(0).U32(8).U32(0).U32(0).U32(0).U64(0x1122334455ULL).U32(0).U32(0).U64(0).U64(0).U32(0).U32(0);
    expected.Text("FAT32");
    expected.U64(0);                                      // folder count
    // Root is the only item in the tree, so the folder count before it is 0.
    expected.Line("Root").Record("Root_Item", 0, 0, false); // the tree
    expected.Line("VantrelixWIN7SR2013/:*?\"<>|");
    EXPECT_EQ(ReadBytes(path), expected.data);

    // The head of a TEXT, spelled out once: 0xFF, 0xFFFE, length 4, "part".
    std::vector<std::uint8_t> head(expected.data.begin(), expected.data.begin() + 12);
    // Each character takes two bytes, low byte first, so "part" fills bytes 4 to 11 after the one
    // length byte at 3.
    EXPECT_EQ(head, (std::vector<std::uint8_t> { 0xFF, 0xFE, 0xFF, 4, 'p', 0, 'a', 0, 'r', 0, 't', 0 }));

    // A fresh session loads the file; its Picture must match the saved session and its tree must
    // hold Root alone.
    Session loaded;
    StandInDisk(loaded);
    RecordingPage page;
    ASSERT_EQ(LoadRecoveryLog(loaded, page, path, LogMode::Basic), LogLoadResult::Loaded);
    EXPECT_EQ(Picture(loaded), Picture(session));
    auto order = loaded.results.resultTree.PreOrder();
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(loaded.results.resultTree.Text(order[0].first), "Root");
    EXPECT_EQ(page.messages.back().text, kLogLoadedMessage);
    EXPECT_EQ(page.messages.back().caption, "Message");
}

// Writes one TEXT and one Line per case through LogWriter and reads both back through LogReader.
TEST(RecoveryLogEncoding, TextLengthFormsRoundTrip)
{
    struct Case {
        std::size_t length;
        std::vector<std::uint8_t> lengthBytes;
    };
    // Each case gives a length and the bytes expected after the 0xFF, 0xFFFE head: up to 254 one
    // byte, from 255 to 0xFFFD a 0xFF escape and a 16-bit length, and from 0xFFFE an escape,
    // 0xFFFF and a 32-bit length. For example, 70000 is 0x00011170, stored low byte first as 70 11
    // 01 00.
    const Case cases[] = {
        { 0, { 0x00 } },
        { 254, { 0xFE } },
        { 255, { 0xFF, 0xFF, 0x00 } },
        { 0xFFFD, { 0xFF, 0xFD, 0xFF } },
        { 0xFFFE, { 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00 } },
        { 70000, { 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00 } },
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Two-unit characters count twice: the length is in UTF-16 units.
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i)
            text += i % 3 == 0 ? "\xC3\xA9" : "x";
        std::string path = dir.Path() + "/text";
        LogWriter writer;
        ASSERT_TRUE(writer.Open(path));
        writer.Text(text);
        // The Line holds a tab and a character outside the Basic Multilingual Plane, which needs a
        // surrogate pair in UTF-16.
        writer.Line("\tline \xF0\x9F\x98\x80");
        ASSERT_TRUE(writer.Close());
        auto bytes = ReadBytes(path);
        // The three head bytes and the case's length bytes must exist before they are sliced out
        // below.
        ASSERT_GE(bytes.size(), 3 + c.lengthBytes.size());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3), (std::vector<std::uint8_t> { 0xFF, 0xFE, 0xFF }));
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 3, bytes.begin() + 3 + static_cast<long>(c.lengthBytes.size())),
            c.lengthBytes)
            << c.length;
        auto reader = LogReader::OpenFile(path);
        ASSERT_TRUE(reader);
        std::string back, line;
        EXPECT_TRUE(reader->Text(back));
        EXPECT_EQ(back, text);
        EXPECT_TRUE(reader->Line(line));
        EXPECT_EQ(line, "\tline \xF0\x9F\x98\x80");
        // Nothing may follow the Line, and a further read must fail rather than return stale text.
        EXPECT_EQ(reader->Remaining(), 0u);
        EXPECT_FALSE(reader->Line(line));
    }
}

// A session with a Deep or Basic result of FAT or NTFS: a tree with nested,
// deleted and oddly named folders, and the tables each kind of log carries.
void FillResults(Session& session, bool deep, bool ntfs)
{
    // The mode name follows deep and the file system follows ntfs, so each combination of flags
    // writes a different head.
    session.target = { "\\\\.\\PhysicalDrive0", SelectionKind::HardDisk, 0, 0, ntfs ? FsKind::Ntfs : FsKind::Fat16,
        deep ? "Deep Search" : "Basic Search", 0, 2048, 2048 * 512, 0, 2048 };
    session.decodedParams = { 1, 4, 32, 100, 1, 96, 1, 51, 16, 1024, 2, 8, FsKind::None };
    session.scanParams = session.decodedParams;
    // The scan copy differs from the decoded copy only in its file system, so the two parameter
    // blocks in the file are not identical.
    session.scanParams.fileSystem = session.target.fileSystem;
    ResultStores& r = session.results;
    TreeHandle root = r.resultTree.InsertItem(kNoItem, "Root", 0, 0);
    // The numbers after the name start with the self number and then the parent's self number: Sub
    // (4) hangs under DOCS (3), and tab\there (5) hangs under Sub, which puts it three levels
    // below Root.
    TreeHandle docs = AddFolderNode(r, root, "DOCS", 3, 0, 0x5A21, 0x6000, 0, deep ? 96 : 0);
    // The 1 before the last argument marks Sub as deleted, as does the one on the 300-character
    // name.
    TreeHandle sub = AddFolderNode(r, docs, "Sub \xE6\x96\x87", 4, 3, 1, 2, 1, deep ? 96 : 0);
    AddFolderNode(r, sub, "tab\there", 5, 4, 1, 2, 0, deep ? 96 : 0);
    AddFolderNode(r, docs, "line\r\nend", 6, 3, 1, 2, 0, deep ? 96 : 0);
    // The empty name and the 300-character one test the TEXT edges; 300 units exceed 254, so that
    // name needs the 0xFF escape with a 16-bit length.
    AddFolderNode(r, root, "", 7, 0, 0, 0, 0, deep ? 4000 : 0);
    AddFolderNode(r, root, std::string(300, 'L'), 8, 0, 0, 0, 1, deep ? 4000 : 0);
    // The miscellaneous folder is the eighth tree item and the seventh folder, since Root is not
    // counted.
    AddFolderNode(r, root, std::string(kMiscellaneousName), kMiscellaneousSelf, 0, 0, 0, 0, 0);
    if (deep && !ntfs) {
        // FAT Deep results carry a volume table of two rows keyed "0" and "1000", with cells 1 to
        // 10 holding v*100+c, so "1000" marks the table in the file.
        for (int v = 0; v < 2; ++v) {
            std::size_t row = r.volumeTable.AppendRow(std::to_string(v * 1000));
            for (std::size_t c = 1; c < 11; ++c)
                r.volumeTable.SetCell(row, c, std::to_string(v * 100 + c));
        }
    }
    if (ntfs) {
        // NTFS results carry two file-record rows: the first, keyed "5|2048|", has a non-ASCII
        // name, a date and a type, while the second has only its key.
        std::size_t row = r.mftRecordTable.AppendRow("5|2048|");
        r.mftRecordTable.SetCell(row, MftCol::Name, "r\xC3\xA9sum\xC3\xA9.txt");
        r.mftRecordTable.SetCell(row, MftCol::Date, "133000000000000000");
        r.mftRecordTable.SetCell(row, MftCol::Type, "5");
        r.mftRecordTable.AppendRow("3|2050|");
        if (deep) {
            // NTFS Deep results also add one disk-partition row.
            std::size_t part = r.diskPartitionTable.AppendRow("0");
            r.diskPartitionTable.SetCell(part, DiskPartCol::Part, "1");
            r.diskPartitionTable.SetCell(part, DiskPartCol::DriveEndSector, "2048");
        }
    }
}

// The parameters are (deep, ntfs), which covers all four kinds of log.
class RecoveryLogRoundTrip : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(RecoveryLogRoundTrip, LoadsBackTheSameResultsAndSavesTheSameBytes)
{
    auto [deep, ntfs] = GetParam();
    LogMode mode = deep ? LogMode::Deep : LogMode::Basic;
    Session original;
    StandInDisk(original);
    FillResults(original, deep, ntfs);
    TempDir dir;
    std::string first = SaveToTemp(original, dir, mode, "first.qtf");

    Session loaded;
    StandInDisk(loaded);
    RecordingPage page;
    ASSERT_EQ(LoadRecoveryLog(loaded, page, first, mode), LogLoadResult::Loaded);
    EXPECT_EQ(Picture(loaded), Picture(original));
    EXPECT_FALSE(loaded.results.loadingLog);
    // Folder names come from the records; the lines only carry the depth.
    auto order = loaded.results.resultTree.PreOrder();
    // In preorder the eight items are Root, DOCS, Sub, tab\there, line\r\nend, the empty name, the
    // long name and the miscellaneous folder, so the fourth item is at depth 3.
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(order[3].second, 3);
    EXPECT_EQ(loaded.results.resultTree.Folder(order[3].first)->name, "tab\there");

    // Saving the loaded session must reproduce the first file byte for byte, so a load neither
    // loses nor reorders anything.
    std::string second = SaveToTemp(loaded, dir, mode, "second.qtf");
    EXPECT_EQ(ReadBytes(second), ReadBytes(first));

    // Which optional rows the file carries: FAT Deep logs their volumes, NTFS
    // logs the file records, NTFS Deep logs the disk partitions too.
    auto bytes = ReadBytes(first);
    // Chars gives the bare character bytes without a TEXT head, so the search finds the text
    // inside any field.
    auto contains = [&](const std::string& ascii) {
        Bytes_ b;
        b.Chars(ascii);
        return std::search(bytes.begin(), bytes.end(), b.data.begin(), b.data.end()) != bytes.end();
    };
    EXPECT_EQ(contains("5|2048|"), ntfs);
    EXPECT_EQ(contains("1000"), deep && !ntfs);
}

// The name generator yields BasicFat, BasicNtfs, DeepFat and DeepNtfs.
INSTANTIATE_TEST_SUITE_P(Kinds, RecoveryLogRoundTrip,
    ::testing::Combine(::testing::Bool(), ::testing::Bool()), [](const auto& info) {
        return std::string(std::get<0>(info.param) ? "Deep" : "Basic") + (std::get<1>(info.param) ? "Ntfs" : "Fat");
    });

// What the scan could not read travels in a record after the log's end: a
// log without damage is as it always was, one with damage begins with those
// same bytes (where a reader that predates the record stops), and loading it
// restores the damage and says so again.
TEST(RecoveryLogReadDamage, RecordAfterTheEndRoundTripsAndOlderLayoutsStillLoad)
{
    // With ntfs false the loop saves a FAT Basic log, and with ntfs true an NTFS Deep one, because
    // FillResults gets ntfs for both of its flags.
    for (bool ntfs : { false, true }) {
        SCOPED_TRACE(ntfs ? "NTFS Deep" : "FAT Basic");
        const LogMode mode = ntfs ? LogMode::Deep : LogMode::Basic;
        Session original;
        StandInDisk(original);
        FillResults(original, ntfs, ntfs);
        TempDir dir;
        const auto clean = ReadBytes(SaveToTemp(original, dir, mode, "clean.qtf"));
        // Three unreadable sectors from 100, in a scan that ended at 1500 of a planned 2048, give
        // the numbers the record must carry in this order: count, first, end, planned end.
        original.readDamage.AddUnreadable(100, 3);
        original.readDamage.NoteEnded(1500, 2048);
        const auto damaged = ReadBytes(SaveToTemp(original, dir, mode, "damaged.qtf"));

        Bytes_ record;
        record.Text("READ_DAMAGE").U64(3).U64(100).U64(1500).U64(2048);
        ASSERT_EQ(damaged.size(), clean.size() + record.data.size());
        EXPECT_TRUE(std::equal(clean.begin(), clean.end(), damaged.begin()));
        EXPECT_TRUE(std::equal(record.data.begin(), record.data.end(), damaged.begin() + static_cast<long>(clean.size())));

        // The log of a damaged scan: the damage is back and said once more.
        Session loaded;
        StandInDisk(loaded);
        RecordingPage page;
        ASSERT_EQ(LoadRecoveryLogBytes(loaded, page, damaged, mode), LogLoadResult::Loaded);
        EXPECT_EQ(loaded.readDamage.unreadableSectors, 3u);
        EXPECT_EQ(loaded.readDamage.firstUnreadable, 100u);
        EXPECT_EQ(loaded.readDamage.endedAt, std::optional<std::uint64_t>(1500));
        EXPECT_EQ(loaded.readDamage.plannedEnd, 2048u);
        // The load message comes second to last, followed by a warning whose text is what
        // DescribeReadDamage gives for the original damage.
        ASSERT_GE(page.messages.size(), 2u);
        EXPECT_EQ(page.messages[page.messages.size() - 2].text, kLogLoadedMessage);
        EXPECT_EQ(page.messages.back().text, DescribeReadDamage(original.readDamage));
        EXPECT_EQ(page.messages.back().icon, MessageIcon::Warning);
        EXPECT_EQ(ReadBytes(SaveToTemp(loaded, dir, mode, "again.qtf")), damaged);

        // A log in the layout from before the record loads with no damage,
        // whatever the session held before; so does one with a record this
        // reader does not know.
        Bytes_ later;
        later.Text("LATER_RECORD").U64(7);
        const std::vector<std::uint8_t> unknown = [&] {
            std::vector<std::uint8_t> joined = clean;
            joined.insert(joined.end(), later.data.begin(), later.data.end());
            return joined;
        }();
        // The session still holds the damage it just loaded, so each load here shows that a file
        // without the record clears it.
        for (const std::vector<std::uint8_t>* bytes : { &clean, &unknown }) {
            RecordingPage again;
            ASSERT_EQ(LoadRecoveryLogBytes(loaded, again, *bytes, mode), LogLoadResult::Loaded);
            EXPECT_FALSE(loaded.readDamage.Any());
            EXPECT_EQ(again.messages.back().text, kLogLoadedMessage);
        }

        // A record cut short after its tag is a damaged file.
        const std::size_t tagEnd = clean.size() + 4 + 2 * std::string("READ_DAMAGE").size();
        // Steps of 5 across the 32 bytes of the four numbers give seven cuts, from right after the
        // tag to two bytes short of the end.
        for (std::size_t length = tagEnd; length < damaged.size(); length += 5) {
            RecordingPage cut;
            std::span<const std::uint8_t> prefix(damaged.data(), length);
            EXPECT_EQ(LoadRecoveryLogBytes(loaded, cut, prefix, mode), LogLoadResult::Invalid) << length;
        }
    }
}

// A Deep log opened on the Basic page, or a Basic log on the Deep page, asks exactly one question.
// Yes returns the matching switch result and no returns Declined; in every case the selection kind
// and the empty tree stay as they were.
TEST(RecoveryLogMode, OtherModeAsksToSwitchPagesAndNoLeavesThePageAsItWas)
{
    Session original;
    StandInDisk(original);
    FillResults(original, true, false);
    TempDir dir;
    std::string deepLog = SaveToTemp(original, dir, LogMode::Deep, "deep.qtf");
    original.target.modeName = "Basic Search";
    std::string basicLog = SaveToTemp(original, dir, LogMode::Basic, "basic.qtf");

    struct Case {
        std::string path;
        LogMode page;
        bool answer;
        LogLoadResult result;
        std::string_view question;
    };
    const Case cases[] = {
        { deepLog, LogMode::Basic, true, LogLoadResult::SwitchToDeep, kLogSwitchToDeepQuestion },
        { deepLog, LogMode::Basic, false, LogLoadResult::Declined, kLogSwitchToDeepQuestion },
        { basicLog, LogMode::Deep, true, LogLoadResult::SwitchToBasic, kLogSwitchToBasicQuestion },
        { basicLog, LogMode::Deep, false, LogLoadResult::Declined, kLogSwitchToBasicQuestion },
    };
    for (const auto& c : cases) {
        Session session;
        StandInDisk(session);
        // The Logical selection set here must survive every answer, because none of these cases
        // loads the results.
        session.target.selectionKind = SelectionKind::Logical;
        RecordingPage page;
        page.yesNoAnswers = { c.answer };
        EXPECT_EQ(LoadRecoveryLog(session, page, c.path, c.page), c.result);
        ASSERT_EQ(page.questions.size(), 1u);
        EXPECT_EQ(page.questions[0], c.question);
        EXPECT_EQ(SelectionKindText(session.target.selectionKind), "Logical");
        EXPECT_EQ(session.results.resultTree.ItemCount(), 0u);
    }
}

// The medium of a disk log: the same identity, the same disk under another
// number (asked), or nothing matching.
TEST(RecoveryLogMedium, DiskIdentityDecidesAndAnotherNumberIsAsked)
{
    Session original;
    StandInDisk(original);
    FillResults(original, false, false);
    TempDir dir;
    std::string path = SaveToTemp(original, dir, LogMode::Basic);

    struct Case {
        std::vector<std::string> identities;
        std::deque<bool> answers;
        LogLoadResult result;
        std::string devicePath;
        std::string question;
    };
    const std::string moved = "Original Media connection order on Disk number '0' has been replaced with media of disk "
                              "number '3' since you saved the selected recovery Log.\n\nDo you want to continue?";
    // The exact identity still loads without a question when it is listed second. An identity for
    // disk number 3 alone asks, and on yes opens PhysicalDrive3; the same answered no is declined.
    // An identity that differs in other fields and an empty list both end in MediaMissing without
    // a question.
    const Case cases[] = {
        { { "Other||2.00 MB||4096||0", kTestIdentity }, {}, LogLoadResult::Loaded, "\\\\.\\PhysicalDrive0", "" },
        { { "Other||2.00 MB||4096||0", "Disk image||1.00 MB||2048||3" }, { true }, LogLoadResult::Loaded,
            "\\\\.\\PhysicalDrive3", moved },
        { { "Disk image||1.00 MB||2048||3" }, { false }, LogLoadResult::Declined, "", moved },
        { { "Disk image||2.00 MB||4096||0" }, {}, LogLoadResult::MediaMissing, "", "" },
        { {}, {}, LogLoadResult::MediaMissing, "", "" },
    };
    for (const auto& c : cases) {
        Session session;
        StandInDisk(session);
        session.drives.identityList = c.identities;
        RecordingPage page;
        page.yesNoAnswers = c.answers;
        EXPECT_EQ(LoadRecoveryLog(session, page, path, LogMode::Basic), c.result);
        EXPECT_EQ(page.questions.empty() ? std::string() : page.questions[0], c.question);
        // A load keeps the saved folder count; any other outcome leaves the tree empty.
        if (c.result == LogLoadResult::Loaded) {
            EXPECT_EQ(session.target.devicePath, c.devicePath);
            EXPECT_EQ(session.results.folderCount, original.results.folderCount);
        } else {
            EXPECT_EQ(session.results.resultTree.ItemCount(), 0u);
        }
        if (c.result == LogLoadResult::MediaMissing) {
            ASSERT_FALSE(page.messages.empty());
            EXPECT_EQ(page.messages.back().text, kLogMediaMovedMessage);
        }
    }
}

// The medium of a log of a drive read through its own path: the same path
// and size, another letter of the same size (asked), or no such size.
TEST(RecoveryLogMedium, DriveOfTheSameSizeUnderAnotherLetterIsAsked)
{
    Session original;
    StandInDisk(original, { "\\\\.\\D:|2048" });
    FillResults(original, true, false);
    original.target.selectionKind = SelectionKind::Recognised;
    original.target.devicePath = "\\\\.\\D:";
    TempDir dir;
    std::string path = SaveToTemp(original, dir, LogMode::Deep);
    // The log must carry a LOG tag followed by the drive path and its size, which are the values
    // the loader compares.
    Bytes_ tag;
    tag.Text("LOG").Text("\\\\.\\D:").U64(2048);
    auto bytes = ReadBytes(path);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), tag.data.begin(), tag.data.end()), bytes.end());

    struct Case {
        std::vector<std::string> drives;
        std::deque<bool> answers;
        LogLoadResult result;
        std::string devicePath;
        bool asked;
    };
    // The exact path and size win even when another drive of that size is listed first. A D: of
    // another size next to an F: of 2048 asks about F:. F: alone asks and is declined, and a D: of
    // another size alone is missing without a question.
    const Case cases[] = {
        { { "\\\\.\\E:|2048", "\\\\.\\D:|2048" }, {}, LogLoadResult::Loaded, "\\\\.\\D:", false },
        { { "\\\\.\\D:|4096", "\\\\.\\F:|2048" }, { true }, LogLoadResult::Loaded, "\\\\.\\F:", true },
        { { "\\\\.\\F:|2048" }, { false }, LogLoadResult::Declined, "", true },
        { { "\\\\.\\D:|4096" }, {}, LogLoadResult::MediaMissing, "", false },
    };
    for (const auto& c : cases) {
        Session session;
        StandInDisk(session, c.drives);
        RecordingPage page;
        page.yesNoAnswers = c.answers;
        EXPECT_EQ(LoadRecoveryLog(session, page, path, LogMode::Deep), c.result);
        EXPECT_EQ(page.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(page.questions[0], "Original Media connection order on Drive letter '\\\\.\\D:' has been replaced "
                                         "with media of drive letter '\\\\.\\F:' since you saved the selected recovery "
                                         "Log.\n\nDo you want to continue?");
        }
        if (c.result == LogLoadResult::Loaded) {
            EXPECT_EQ(session.target.devicePath, c.devicePath);
        }
    }
}

// Damaged heads and tails end in the right message; nothing crashes.
TEST(RecoveryLogDamage, DamagedFieldsEndInTheirMessages)
{
    // The smallest tree section: a folder count of 0, the Root line and its record, and the
    // closing line.
    auto tree = [](Bytes_& b) {
        b.U64(0).Line("Root").Record("Root_Item", 0, 0, false).Line(std::string(kLogTerminator));
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        LogLoadResult result;
        std::string_view message;
        LogMode page { LogMode::Basic };
    };
    std::vector<Case> cases;
    {
        Bytes_ b;
        // A head whose magic is not kLogMagic ends in the select-drive message rather than the
        // plain invalid one.
        b.Head(1, "FAT32", "SomethingElse2013");
        tree(b);
        cases.push_back({ "wrong magic", b.data, LogLoadResult::Invalid, kLogInvalidSelectDriveMessage });
    }
    {
        Bytes_ b;
        // A mode value of 7 is refused with the media-moved message.
        b.Text("part").Text(std::string(kLogMagic)).Text("m").U32(7);
        cases.push_back({ "mode 7", b.data, LogLoadResult::Invalid, kLogMediaMovedMessage });
    }
    {
        Bytes_ b;
        // An unknown medium tag stops the read right after the identity.
        b.Text("part").Text(std::string(kLogMagic)).Text("m").U32(1).Text("USB").Text(kTestIdentity);
        cases.push_back({ "unknown medium tag", b.data, LogLoadResult::Invalid, kLogInvalidMessage });
    }
    {
        Bytes_ b;
        b.Head(1, "NTFS");
        tree(b);
        // A count of 50 million file records followed by a few bytes must end in Invalid, although
        // the count promises far more than the file holds.
        b.U64(50'000'000).Text("5|1|");
        cases.push_back({ "millions of file records in a small file", b.data, LogLoadResult::Invalid, kLogInvalidMessage });
    }
    {
        Bytes_ b;
        // A Deep head followed by a volume count of UINT64_MAX, read on the Deep page.
        b.Head(2, "FAT16").U64(UINT64_MAX);
        cases.push_back(
            { "volume count beyond the file", b.data, LogLoadResult::Invalid, kLogInvalidMessage, LogMode::Deep });
    }
    {
        Bytes_ b;
        // The TEXT head is followed by the 32-bit escape and a length of 0x7FFFFFFF units, about
        // four gigabytes of characters, with nothing after it.
        b.Text("part").Text(std::string(kLogMagic)).U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFF).U32(0x7FFFFFFF);
        cases.push_back({ "text longer than the file", b.data, LogLoadResult::Invalid, kLogInvalidMessage });
    }
    {
        Bytes_ b;
        // The head promises three folders, but the file holds Root and one child and ends before
        // the closing line.
        b.Head(1, "FAT32").U64(3).Line("Root").Record("Root_Item", 0, 0, false).Line("\tA").Record("A", 3, 0, false);
        cases.push_back({ "no closing line", b.data, LogLoadResult::Invalid, kLogInvalidMessage });
    }
    {
        Bytes_ b;
        b.Head(1, "FAT32");
        tree(b);
        // Replacing the first byte, the 0xFF that opens every TEXT, with 'A' breaks the very first
        // field.
        b.data[0] = 0x41;
        cases.push_back({ "no text mark", b.data, LogLoadResult::Invalid, kLogInvalidMessage });
    }
    // Whichever field fails, the load must not switch the selection kind or leave loadingLog set.
    for (const auto& c : cases) {
        Session session;
        StandInDisk(session);
        session.target.selectionKind = SelectionKind::HardDisk;
        RecordingPage page;
        EXPECT_EQ(LoadRecoveryLogBytes(session, page, c.bytes, c.page), c.result) << c.name;
        ASSERT_FALSE(page.messages.empty()) << c.name;
        EXPECT_EQ(page.messages.back().text, c.message) << c.name;
        EXPECT_EQ(page.messages.back().caption, "Message") << c.name;
        EXPECT_EQ(SelectionKindText(session.target.selectionKind), "Hard Disk") << c.name;
        EXPECT_FALSE(session.results.loadingLog) << c.name;
    }
}

// Every cut of a real log short of its end is refused, and what was read of
// the tree before the cut stays.
TEST(RecoveryLogDamage, EveryTruncationIsInvalid)
{
    Session original;
    StandInDisk(original);
    FillResults(original, true, true);
    TempDir dir;
    auto bytes = ReadBytes(SaveToTemp(original, dir, LogMode::Deep));
    // One session is reused across all the cuts, so whatever a cut leaves behind is visible to its
    // check and to the final full load.
    Session session;
    StandInDisk(session);
    std::size_t partialTrees = 0;
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        RecordingPage page;
        std::span<const std::uint8_t> prefix(bytes.data(), length);
        ASSERT_EQ(LoadRecoveryLogBytes(session, page, prefix, LogMode::Deep), LogLoadResult::Invalid) << length;
        ASSERT_FALSE(page.messages.empty());
        EXPECT_TRUE(page.messages.back().text == kLogInvalidMessage || page.messages.back().text == kLogInvalidSelectDriveMessage)
            << length;
        // The full tree has 7 folders, since Root is not counted, so a count from 1 to 6 means the
        // cut fell inside the tree and what was read before it stayed.
        partialTrees += session.results.folderCount > 0 && session.results.folderCount < 7 ? 1 : 0;
    }
    EXPECT_GT(partialTrees, 0u);
    RecordingPage page;
    // After all the failed loads, the same session still loads the whole file.
    EXPECT_EQ(LoadRecoveryLogBytes(session, page, bytes, LogMode::Deep), LogLoadResult::Loaded);
}

// A tree section no writer of ours makes: a first line deep in tabs, lines
// above it, a skipped level, empty lines and names, clashing self numbers.
TEST(RecoveryLogDamage, HostileTreeLoadsWithoutLoopingOrCrashing)
{
    Bytes_ b;
    // The head promises 8 folders, while the section below gives five records besides Root.
    b.Head(1, "FAT32").U64(8);
    // The first line is depth 0 whatever its tab count, and later lines are placed relative to it.
    b.Line(std::string(40, '\t') + "Root").Record("Root_Item", 0, 0, false);
    b.Line(std::string(42, '\t') + "Docs").Record("DOCS", 3, 0, false);      // two levels deeper: under Root
    b.Line(std::string(45, '\t') + "x").Record("", 3, 3, false);            // skipped levels: under DOCS
    b.Line("").Line("");                                                    // skipped
    b.Line(std::string(41, '\t') + "A").Record("A", 3, 0, false);           // a sibling of DOCS
    b.Line("top").Record("T", 9, 0, false);                                 // far above the first line
    // A line with the first line's tab count would be a second root; it lands under Root instead,
    // with the empty name from its record.
    b.Line(std::string(40, '\t')).Record("", 9, 0, false);
    b.Line(std::string(kLogTerminator));
    Session session;
    StandInDisk(session);
    RecordingPage page;
    ASSERT_EQ(LoadRecoveryLogBytes(session, page, b.data, LogMode::Basic), LogLoadResult::Loaded);
    const TreeModel& tree = session.results.resultTree;
    std::vector<std::string> shape;
    for (const auto& [item, depth] : tree.PreOrder())
        shape.push_back(std::to_string(depth) + ":" + tree.Text(item));
    // The names come from the records (x becomes empty, Docs becomes DOCS). The clashing self
    // numbers 3 and 9 still give separate items, five folders in all.
    const std::vector<std::string> expected = { "0:Root", "1:DOCS", "2:", "1:A", "1:T", "1:" };
    EXPECT_EQ(shape, expected);
    EXPECT_EQ(session.results.folderCount, 5u);
}

// Random damage to a real log: every outcome is a result, never a crash,
// and never a load that runs on with a missing closing line.
TEST(RecoveryLogDamage, FuzzedLogsEndInAResult)
{
    Session original;
    StandInDisk(original);
    FillResults(original, false, true);
    TempDir dir;
    auto bytes = ReadBytes(SaveToTemp(original, dir, LogMode::Basic));
    Session session;
    StandInDisk(session);
    // A fixed seed keeps the 3000 damaged files the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        auto damaged = bytes;
        // Each round overwrites 1 to 8 random bytes, and every fourth round also cuts the file to
        // a random shorter length, possibly 0.
        int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        if (round % 4 == 0)
            damaged.resize(random() % damaged.size());
        RecordingPage page;
        LogLoadResult result = LoadRecoveryLogBytes(session, page, damaged, LogMode::Basic);
        EXPECT_NE(result, LogLoadResult::NotOpened);
        EXPECT_FALSE(session.results.loadingLog);
    }
}

TEST(RecoveryLogSave, WriteErrorsAreReportedWithTheirText)
{
    Session session;
    StandInDisk(session);
    FillResults(session, false, false);
    struct Case {
        std::string path;
        std::string text;
    };
    // On Linux, writing to /dev/full fails with no space left and a file in a nonexistent folder
    // cannot be created, so both failures are reached; the message is the system's error text.
    const Case cases[] = {
        { "/dev/full", "No space left on device" },
        { "/nonexistent-folder/log.qtf", "No such file or directory" },
    };
    for (const auto& c : cases) {
        RecordingPage page;
        EXPECT_FALSE(SaveRecoveryLog(session, page, c.path, LogMode::Basic)) << c.path;
        // A failed save shows exactly one message, so the saved message never follows an error.
        ASSERT_EQ(page.messages.size(), 1u) << c.path;
        EXPECT_EQ(page.messages[0].text, c.text);
        EXPECT_EQ(page.messages[0].caption, "Message");
    }
}

TEST(RecoveryLogSave, NeverWritesOverTheImageBeingRecovered)
{
    // The SHA-256 of the fixture image is taken first, so any byte written to it would show in the
    // final comparison.
    std::string image = FixtureImage("fat16");
    std::string before = Sha256OfFile(image);
    Session session;
    session.drives.listHardware = false;
    // The image is attached as the session's source, so saving the log to its path must be
    // refused.
    ASSERT_TRUE(session.catalog.AttachImage(image));
    StandInDisk(session);
    FillResults(session, false, false);
    RecordingPage page;
    EXPECT_FALSE(SaveRecoveryLog(session, page, image, LogMode::Basic));
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].text, kLogOverSourceMessage);
    EXPECT_EQ(Sha256OfFile(image), before);
}

// CheckStartupLog judges a file by its head. It returns 1 for a Basic log and 2 for a Deep log. A
// bad magic, an unknown mode or a cut head give 0 with one invalid-log message, and a file that
// does not exist gives -1 with no message.
TEST(RecoveryLogStartup, HeadDecidesThePage)
{
    Session session;
    StandInDisk(session);
    FillResults(session, true, false);
    TempDir dir;
    std::string deepLog = SaveToTemp(session, dir, LogMode::Deep, "deep.qtf");
    std::string basicLog = SaveToTemp(session, dir, LogMode::Basic, "basic.qtf");
    Bytes_ badMagic, badMode, cut;
    badMagic.Head(1, "FAT32", "VantrelixWIN7SR2012");
    badMode.Text("part").Text(std::string(kLogMagic)).Text("m").U32(3);
    // Writing the mode as 16 bits leaves the head two bytes short.
    cut.Text("part").Text(std::string(kLogMagic)).Text("m").U16(1);
    WriteBytes(dir.Path() + "/magic.qtf", badMagic.data);
    WriteBytes(dir.Path() + "/mode.qtf", badMode.data);
    WriteBytes(dir.Path() + "/cut.qtf", cut.data);

    struct Case {
        std::string path;
        int mode;
    };
    const Case cases[] = { { basicLog, 1 }, { deepLog, 2 }, { dir.Path() + "/magic.qtf", 0 },
        { dir.Path() + "/mode.qtf", 0 }, { dir.Path() + "/cut.qtf", 0 }, { dir.Path() + "/missing.qtf", -1 } };
    for (const auto& c : cases) {
        RecordingPage page;
        EXPECT_EQ(CheckStartupLog(c.path, page), c.mode) << c.path;
        EXPECT_EQ(page.messages.size(), c.mode == 0 ? 1u : 0u) << c.path;
        if (c.mode == 0) {
            EXPECT_EQ(page.messages[0].text, kLogInvalidMessage);
        }
    }
}

}
}
