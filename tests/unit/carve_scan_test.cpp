// The carving scan over images held in memory: the extents of carved files,
// their names and folders, Stop, failed reads and the media-removed dialog,
// the Photo pass and the recovered-files view.

#include "recovery/carving/carve_output.h"
#include "recovery/carving/carving_scan.h"
#include "platform/recording_page.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace stelvoran {
namespace {

using test::TempDir;

// One ReadBlock call fills this many bytes. The tests below treat it as 512 sectors of 512 bytes,
// since block 1 starts at sector 512.
constexpr std::uint64_t kBlock = kCarveBlockBytes;

// An image in memory; sectors past its end read as zeros. Reads of listed
// blocks fail a given number of times; opening can be made to fail.
class MemorySource : public CarveBlockSource {
public:
    // The image is taken by value and moved in, so each source owns its own copy of the bytes.
    explicit MemorySource(std::vector<std::uint8_t> bytes)
        : image(std::move(bytes))
    {
    }
    // Every attempt is counted in opens, even failed ones. The first failOpens attempts fail, and
    // each failure uses one up.
    bool Open() override
    {
        ++opens;
        if (failOpens > 0) {
            --failOpens;
            return false;
        }
        open = true;
        return true;
    }
    bool IsOpen() const override { return open; }
    // sector is the block's first 512-byte sector and the key into failReads. Each listed failure
    // is used once, after which reads of that block succeed. A closed source fails every read.
    bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) override
    {
        if (!open)
            return false;
        auto failing = failReads.find(sector);
        if (failing != failReads.end() && failing->second > 0) {
            --failing->second;
            return false;
        }
        // The block is cleared first, so a block that runs past the image's end, or lies wholly
        // beyond it, reads as zeros after the copied part.
        std::memset(block.data(), 0, block.size());
        std::uint64_t at = sector * 512;
        if (at < image.size())
            std::memcpy(block.data(), image.data() + at, std::min<std::uint64_t>(block.size(), image.size() - at));
        return true;
    }
    void Close() override { open = false; }
    // A closed source reports no size, so a scan learns the device size only after Open succeeds.
    std::uint64_t DeviceBytes() const override { return open ? image.size() : 0; }

    std::vector<std::uint8_t> image;
    std::map<std::uint64_t, int> failReads; // block sector -> failures left
    int failOpens { 0 };
    int opens { 0 };
    bool open { false };
};

// Patterned bytes, so that any misplaced piece shows in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // A fixed seed makes the image the same on every run, so a carve can be compared byte for byte
    // with Slice.
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>((x >> 16) & 0x7F); // never 0xA0-0xFF: no stray header bytes
    }
    return bytes;
}

void Put(std::vector<std::uint8_t>& image, std::uint64_t at, std::string_view bytes)
{
    std::memcpy(image.data() + at, bytes.data(), bytes.size());
}

// Builds the same six-line definition as the loader test, with the maximum size given as a number
// and the description equal to the extension.
std::string Def(const std::string& ext, std::uint64_t maxSize, const std::string& header, int offset = 1)
{
    return "Extension:." + ext + "\nMaximum size:" + std::to_string(maxSize) + "\nHeader bytes:" + header
        + "\nHeader offset:" + std::to_string(offset) + "\nCategory:Test\nDescription:" + ext + "\n";
}

// The load result is not checked. A definition that the loader refuses simply leaves the set with
// fewer records.
SignatureSet LoadDefs(const TempDir& dir, const std::string& name, const std::string& text)
{
    std::string path = dir.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    SignatureSet set;
    LoadSignatureRecords(path, nullptr, set);
    return set;
}

std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The bytes a carve of size bytes starting at from should contain. Callers keep from+size within
// the image.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& image, std::uint64_t from, std::uint64_t size)
{
    return { image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(from + size) };
}

// One scan's fixture: its output folder, carving state, a page that records what is shown, and
// every carved file reported, in order.
struct Scan {
    TempDir dir;
    CarvingState state;
    RecordingPage page;
    std::vector<CarvedFileReport> reports;

    Scan()
    {
        // Reports are appended in the order the scan emits them, which the tests compare with
        // their expected lists.
        state.onReport = [this](const CarvedFileReport& report) { reports.push_back(report); };
        state.running = true;
    }

    // Output goes to the temporary folder, and every other parameter keeps its default.
    CarveScanParams Params(std::uint64_t start, std::uint64_t end)
    {
        CarveScanParams params;
        params.startSector = start;
        params.endSector = end;
        params.destination = dir.Path();
        return params;
    }

    // One General pass of the Signature page with the given definitions.
    void Run(MemorySource& source, const std::string& definitions, std::uint64_t start, std::uint64_t end)
    {
        SignatureSet set = LoadDefs(dir, "defs.dll", definitions);
        CarvingScan(state, page, source, Params(start, end), CarvePass::General, set);
    }

    // Reads the carved file back from the path in its report, so the tests check what was written,
    // not only the reported size.
    std::vector<std::uint8_t> Bytes(std::size_t index) const { return ReadAll(reports.at(index).path); }
};

// The extents of carved files: one table of images and the carves they give,
// as (name, first byte in the image, size).
TEST(CarveScan, ExtentsFollowHeadersBlocksAndMaximumSizes)
{
    struct Expected {
        std::string name;
        std::uint64_t from;
        std::uint64_t size;
    };
    struct Case {
        const char* title;
        std::string definitions;
        std::vector<std::pair<std::uint64_t, std::string>> headers; // byte offset, bytes
        std::uint64_t imageSize;
        std::uint64_t endSector;
        std::vector<Expected> carves;
    };
    const std::uint64_t mib = 1 << 20;
    // With end sector 2047 the range is 2048 sectors, or four blocks, and equals the 1 MiB image.
    // For example, the second carve in the first case runs from byte 512 to 4*kBlock, giving
    // 3*kBlock + (kBlock-512) bytes.
    std::vector<Case> cases = {
        { "consecutive headers: the first ends at the second's sector", Def("aaa", mib, "AAAA"),
            { { 0, "\xAA\xAA\xAA\xAA" }, { 512, "\xAA\xAA\xAA\xAA" } }, mib, 2047,
            { { "AAA00001.AAA", 0, 512 }, { "AAA00002.AAA", 512, 3 * kBlock + (kBlock - 512) } } },
        { "maxSize inside the first block: exactly maxSize bytes", Def("aaa", 100, "AAAA"),
            { { 1024, "\xAA\xAA\xAA\xAA" } }, mib, 2047, { { "AAA00001.AAA", 1024, 100 } } },
        { "maxSize past the first block: ends at a block boundary below it", Def("aaa", 3 * kBlock - 1, "AAAA"),
            { { 0, "\xAA\xAA\xAA\xAA" } }, mib, 2047, { { "AAA00001.AAA", 0, 2 * kBlock } } },
        { "a cut carve takes nothing after its gap when a later header ends it", Def("aaa", 100, "AAAA"),
            { { 0, "\xAA\xAA\xAA\xAA" }, { kBlock + 1024, "\xAA\xAA\xAA\xAA" } }, mib, 2047,
            { { "AAA00001.AAA", 0, 100 }, { "AAA00002.AAA", kBlock + 1024, 100 } } },
        { "maxSize 0: the bytes up to the next header in the same block", Def("zer", 0, "BBBB"),
            { { 512, "\xBB\xBB\xBB\xBB" }, { 5120, "\xBB\xBB\xBB\xBB" } }, mib, 2047,
            { { "ZER00001.ZER", 512, 4608 }, { "ZER00002.ZER", 5120, 0 } } },
        { "maxSize 0 across a block end holds nothing rather than a later block's bytes", Def("zer", 0, "BBBB"),
            { { 0, "\xBB\xBB\xBB\xBB" }, { 2 * kBlock + 512, "\xBB\xBB\xBB\xBB" } }, mib, 2047,
            { { "ZER00001.ZER", 0, 0 }, { "ZER00002.ZER", 2 * kBlock + 512, 0 } } },
        { "two records match one position: both start, both end at the next header",
            Def("one", mib, "CCDD") + Def("two", mib, "CCDDEE"),
            { { 2048, "\xCC\xDD\xEE" }, { 8192, "\xCC\xDD\x01" } }, mib, 2047,
            { { "ONE00001.ONE", 2048, 6144 }, { "TWO00001.TWO", 2048, 6144 },
                { "ONE00002.ONE", 8192, 4 * kBlock - 8192 } } },
        { "a header at an offset inside the sector starts the carve at the sector",
            Def("off", mib, "57415645", 9), { { 4096 + 8, "WAVE" } }, kBlock, 511,
            { { "OFF00001.OFF", 4096, kBlock - 4096 } } },
        { "no carve starts past the end of a short range", Def("aaa", mib, "AAAA"),
            { { 300 * 512, "\xAA\xAA\xAA\xAA" } }, mib, 99, {} },
        { "a carve that starts inside a short range runs on past its end to the device's end",
            Def("aaa", 2 * mib, "AAAA"), { { 50 * 512, "\xAA\xAA\xAA\xAA" } }, mib, 99,
            { { "AAA00001.AAA", 50 * 512, mib - 50 * 512 } } },
        { "past the range's end a carve stops at its maximum size, checked at block ends",
            Def("aaa", 2 * kBlock - 1, "AAAA"), { { 50 * 512, "\xAA\xAA\xAA\xAA" } }, mib, 99,
            { { "AAA00001.AAA", 50 * 512, 2 * kBlock - 50 * 512 } } },
        { "a device that ends inside a block ends the last carve there", Def("aaa", mib, "AAAA"),
            { { 50 * 512, "\xAA\xAA\xAA\xAA" } }, kBlock + 1000, 99,
            { { "AAA00001.AAA", 50 * 512, kBlock + 1000 - 50 * 512 } } },
        { "a header blocks past the end ends the carve and starts none", Def("aaa", mib, "AAAA"),
            { { 50 * 512, "\xAA\xAA\xAA\xAA" }, { 2 * kBlock + 4096, "\xAA\xAA\xAA\xAA" } }, mib, 99,
            { { "AAA00001.AAA", 50 * 512, 2 * kBlock + 4096 - 50 * 512 } } },
        { "a whole-device range ends its last carve at the device's end", Def("aaa", mib, "AAAA"),
            { { kBlock + 512, "\xAA\xAA\xAA\xAA" } }, 2 * kBlock - 512, 2 * kBlock / 512,
            { { "AAA00001.AAA", kBlock + 512, kBlock - 1024 } } },
        { "a header past the end still ends the carve before it", Def("aaa", mib, "AAAA"),
            { { 10 * 512, "\xAA\xAA\xAA\xAA" }, { 200 * 512, "\xAA\xAA\xAA\xAA" } }, mib, 99,
            { { "AAA00001.AAA", 10 * 512, 190 * 512 } } },
        { "a header running past the block's end does not match", Def("aaa", mib, "AAAAAAAA", 510),
            { { kBlock - 3, "\xAA\xAA\xAA" } }, mib, 511, {} },
    };
    // Each case builds a fresh image, source and Scan, so the numbering starts again at 00001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::uint8_t> image = Pattern(c.imageSize);
        for (const auto& [at, bytes] : c.headers)
            Put(image, at, bytes);
        MemorySource source(image);
        Scan scan;
        scan.Run(source, c.definitions, 0, c.endSector);
        ASSERT_EQ(scan.reports.size(), c.carves.size());
        for (std::size_t i = 0; i < c.carves.size(); ++i) {
            const Expected& want = c.carves[i];
            EXPECT_EQ(scan.reports[i].name, want.name);
            EXPECT_EQ(scan.reports[i].size, want.size) << want.name;
            // firstSector is the carve's first byte divided by 512. The "WAVE" case expects sector
            // 8, byte 4096, even though the header sits at byte 4104.
            EXPECT_EQ(scan.reports[i].firstSector, want.from / 512) << want.name;
            EXPECT_TRUE(scan.Bytes(i) == Slice(image, want.from, want.size)) << want.name;
        }
        // The scan closes the source once it has finished, in every case.
        EXPECT_FALSE(source.open);
    }
}

TEST(CarveScan, FilesGoIntoThePassAndTypeFoldersWithTheirNumbers)
{
    std::vector<std::uint8_t> image = Pattern(kBlock);
    Put(image, 0, "\xFF\xD8\xFF\xE0");
    Put(image, 4096, "\x89PNG");
    MemorySource source(image);
    Scan scan;
    ExtensionList& list = scan.state.extensions;
    // The rows are added first so that BuildFoundTypes can make one found-type row for each of
    // them.
    list.Insert(0, { "JPG", "", true });
    list.Insert(1, { "PNG", "", true });
    ASSERT_TRUE(BuildFoundTypes(scan.state));
    scan.state.foundTypes[1].lastFileNo = 11; // numbering continues from the row
    scan.Run(source, Def("jpg", 1 << 20, "FFD8FFE0") + Def("png", 1 << 20, "89504E47"), 0, 511);
    ASSERT_EQ(scan.reports.size(), 2u);
    // The folder is the destination, then Stelvoran, the page's search, the pass and the type.
    std::string base = scan.dir.Path() + "/Stelvoran/Signature Search/General/";
    EXPECT_EQ(scan.reports[0].path, base + "JPG/JPG00001.JPG");
    EXPECT_EQ(scan.reports[1].path, base + "PNG/PNG00012.PNG");
    EXPECT_TRUE(std::filesystem::exists(base + "PNG/PNG00012.PNG"));
    EXPECT_EQ(scan.state.foundTypes[0].filesFound, 1u);
    EXPECT_EQ(scan.state.foundTypes[1].lastName, "PNG00012.PNG");
    EXPECT_EQ(scan.state.generalFound, 2u);
    // The total shown is the range's end sector as given, 511.
    EXPECT_EQ(scan.page.Text(TextRole::TotalSectors), "sectors scanned of total 511");
    EXPECT_EQ(scan.page.Text(TextRole::Pass), "(Searching files based on:  General Signature Recovery Procedure)");
}

TEST(CarveScan, NamesHaveFiveDigitsAtLeast)
{
    // The number is padded with zeros to five digits and is never cut when longer. The third
    // argument goes before the dot, and a leading dot on the extension is not doubled.
    EXPECT_EQ(MakeCarvedFileName("JPG", 1, "", "JPG"), "JPG00001.JPG");
    EXPECT_EQ(MakeCarvedFileName("PNG", 12, "", ".PNG"), "PNG00012.PNG");
    EXPECT_EQ(MakeCarvedFileName("GNDR", 9999, "", "JPG"), "GNDR09999.JPG");
    EXPECT_EQ(MakeCarvedFileName("A", 10000, "_x", "B"), "A10000_x.B");
    EXPECT_EQ(MakeCarvedFileName("A", 1ull << 33, "", "B"), "A8589934592.B");
    // The Thorough pass writes to a folder named Omitted.
    EXPECT_EQ(CarvedOutputFolder("/d/", CarveKind::Video, CarvePass::Thorough, "MP4"),
        "/d/Stelvoran/Video Search/Omitted/MP4");
}

TEST(CarveScan, StopFinishesPendingCarvesAndSkipsTheThoroughPass)
{
    std::vector<std::uint8_t> image = Pattern(4 * kBlock);
    for (std::uint64_t sector : { 0, 1, 2, 3 })
        Put(image, sector * 512, "\xAA\xAA\xAA\xAA");
    MemorySource source(image);
    Scan scan;
    // Requesting stop from inside the first report makes the scan stop while the carve started at
    // sector 1 is still pending.
    scan.state.onReport = [&scan](const CarvedFileReport& report) {
        scan.reports.push_back(report);
        scan.state.RequestStop(); // Stop pressed as the first file is listed
    };
    std::string advanced = scan.dir.Path() + "/adv.dll";
    std::ofstream(advanced) << Def("aaa", 1 << 20, "AAAA");
    scan.state.extensions.Insert(0, { "AAA", "", true });
    BuildFoundTypes(scan.state);
    // CarvingThread takes the General records from state.records and loads the Thorough
    // definitions itself from advancedPath.
    scan.state.records = LoadDefs(scan.dir, "gen.dll", Def("aaa", 1 << 20, "AAAA"));
    CarveScanParams params = scan.Params(0, 2047);
    params.advancedPath = advanced;
    CarvingOutcome outcome = CarvingThread(scan.state, scan.page, source, params);
    EXPECT_TRUE(outcome.stopped);
    ASSERT_EQ(scan.reports.size(), 2u);
    // The first carve ends at the header in sector 1, giving 512 bytes. The headers in sectors 2
    // and 3 start no carve after Stop.
    EXPECT_EQ(scan.reports[0].size, 512u);
    EXPECT_EQ(scan.reports[1].size, 0u); // the block being examined is not added
    EXPECT_FALSE(std::filesystem::exists(scan.dir.Path() + "/Stelvoran/Signature Search/Omitted"));
    EXPECT_FALSE(scan.state.stop.load()); // cleared when the thread ends
    EXPECT_EQ(scan.page.Text(TextRole::Status), CarvingResultsText(CarveKind::Signature));
}

TEST(CarveScan, ThoroughPassContinuesEachTypesNumbering)
{
    std::vector<std::uint8_t> image = Pattern(kBlock);
    Put(image, 0, "\xAA\xAA\xAA\xAA");
    Put(image, 1024, "\xAB\xAB\xAB\xAB");
    MemorySource source(image);
    Scan scan;
    std::string advanced = scan.dir.Path() + "/adv.dll";
    // The advanced header matches only at byte 1024, so the Thorough pass finds one file, and the
    // General header matches only at byte 0.
    std::ofstream(advanced) << Def("aaa", 1 << 20, "ABABABAB");
    scan.state.extensions.Insert(0, { "AAA", "", true });
    BuildFoundTypes(scan.state);
    scan.state.records = LoadDefs(scan.dir, "gen.dll", Def("aaa", 1 << 20, "AAAA"));
    CarveScanParams params = scan.Params(0, 511);
    params.advancedPath = advanced;
    CarvingThread(scan.state, scan.page, source, params);
    ASSERT_EQ(scan.reports.size(), 2u);
    EXPECT_EQ(scan.reports[0].path, scan.dir.Path() + "/Stelvoran/Signature Search/General/AAA/AAA00001.AAA");
    EXPECT_EQ(scan.reports[1].path, scan.dir.Path() + "/Stelvoran/Signature Search/Omitted/AAA/AAA00002.AAA");
    EXPECT_EQ(scan.state.generalFound, 1u);
    EXPECT_EQ(scan.state.thoroughFound, 1u);

    // Without the Thorough check box only the General pass runs; a missing
    // advanced file is reported, not fatal to the results so far.
    Scan declined;
    declined.state.records = LoadDefs(declined.dir, "gen.dll", Def("aaa", 1 << 20, "AAAA"));
    CarveScanParams noThorough = declined.Params(0, 511);
    // With thorough off, the missing advanced file is never opened, so the outcome stays ok.
    noThorough.thorough = false;
    noThorough.advancedPath = declined.dir.Path() + "/missing.dll";
    EXPECT_TRUE(CarvingThread(declined.state, declined.page, source, noThorough).ok);
    EXPECT_EQ(declined.reports.size(), 1u);
    Scan missing;
    missing.state.records = LoadDefs(missing.dir, "gen.dll", Def("aaa", 1 << 20, "AAAA"));
    CarveScanParams params2 = missing.Params(0, 511);
    params2.advancedPath = missing.dir.Path() + "/missing.dll";
    CarvingOutcome outcome = CarvingThread(missing.state, missing.page, source, params2);
    // With thorough on, the missing file fails the outcome with its open error, while the General
    // pass's file stays reported.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "Couldn't open source file: No such file or directory");
    EXPECT_EQ(missing.reports.size(), 1u);

    // End not after start: the message, and nothing is read.
    Scan refused;
    MemorySource untouched(image);
    // Start 5 and end 5: the end is not after the start, so only the message is shown and the
    // source is never opened.
    CarvingThread(refused.state, refused.page, untouched, refused.Params(5, 5));
    ASSERT_EQ(refused.page.messages.size(), 1u);
    EXPECT_EQ(refused.page.messages[0].text, kEndBeforeStartMessage);
    EXPECT_EQ(untouched.opens, 0);
}

TEST(CarveScan, FailedReadsAndTheMediaRemovedDialog)
{
    // Sectors past the two-block image read as zeros, so the long range runs on through empty
    // blocks.
    const std::uint64_t end = 600000; // more than 262,144 sectors
    std::vector<std::uint8_t> image = Pattern(2 * kBlock);
    Put(image, 0, "\xAA\xAA\xAA\xAA");
    Put(image, kBlock + 512, "\xAA\xAA\xAA\xAA");
    const std::string defs = Def("aaa", 1 << 20, "AAAA");

    { // Cancel at the start: nothing is carved.
        MemorySource source(image);
        // The single failed open brings up the dialog, and Cancel sets stop before anything is
        // read.
        source.failOpens = 1;
        Scan scan;
        scan.page.mediaRemovedAnswers = { MediaRemovedAnswer::CancelSearching };
        scan.Run(source, defs, 0, end);
        EXPECT_EQ(scan.page.mediaRemovedCount, 1);
        EXPECT_TRUE(scan.reports.empty());
        EXPECT_TRUE(scan.state.stop.load());
    }
    { // A failed block, Retry: it is read again and its header found.
        MemorySource source(image);
        // Sector 512 is the second block, the one holding the header at kBlock+512. After Retry
        // the first carve ends at that header, at kBlock+512 bytes.
        source.failReads[512] = 1;
        Scan scan;
        scan.page.mediaRemovedAnswers = { MediaRemovedAnswer::Retry };
        scan.Run(source, defs, 0, end);
        EXPECT_EQ(scan.page.mediaRemovedCount, 1);
        ASSERT_EQ(scan.reports.size(), 2u);
        EXPECT_TRUE(scan.Bytes(0) == Slice(image, 0, kBlock + 512));
    }
    { // Retry always: later failures retry without asking.
        MemorySource source(image);
        source.failReads[512] = 1;
        // Sector 2048 lies past the image and reads as zeros. After RetryAlways its failure is
        // retried with no second dialog.
        source.failReads[2048] = 1;
        Scan scan;
        scan.page.mediaRemovedAnswers = { MediaRemovedAnswer::RetryAlways };
        scan.Run(source, defs, 0, end);
        EXPECT_EQ(scan.page.mediaRemovedCount, 1);
        EXPECT_EQ(scan.reports.size(), 2u);
    }
    { // Cancel after a failed block: the pending carve is still listed.
        MemorySource source(image);
        source.failReads[512] = 1;
        Scan scan;
        scan.page.mediaRemovedAnswers = { MediaRemovedAnswer::CancelSearching };
        scan.Run(source, defs, 0, end);
        ASSERT_EQ(scan.reports.size(), 1u);
        // The pending carve keeps only the first block, kBlock bytes, since the failed block is
        // never added.
        EXPECT_EQ(scan.reports[0].size, kBlock);
        EXPECT_FALSE(source.open);
    }
    { // A failed block near the end of the range is reported too, and
      // counted; Cancel keeps what was carved before it.
        MemorySource source(image);
        // Five failures are left on the block, but Cancel ends the scan after the first.
        // readFailures counts that one failure.
        source.failReads[512] = 5;
        Scan scan;
        scan.page.mediaRemovedAnswers = { MediaRemovedAnswer::CancelSearching };
        scan.Run(source, defs, 0, 2047);
        EXPECT_EQ(scan.page.mediaRemovedCount, 1);
        EXPECT_EQ(scan.state.readFailures, 1u);
        ASSERT_EQ(scan.reports.size(), 1u);
        EXPECT_EQ(scan.reports[0].size, kBlock);
    }
}

TEST(CarveScan, PhotoPassTakesOneHeaderPerPositionAndHandsTheBytesOn)
{
    std::vector<std::uint8_t> image = Pattern(2 * kBlock);
    Put(image, 0, "\xFF\xD8\xFF\xE0");
    // The header at 512 matches both the "jpg" and "thm" records, and the first in the list takes
    // it, so no THM file appears.
    Put(image, 512, "\xFF\xD8\xFF\xE1"); // consecutive sectors
    Put(image, kBlock + 4096, "\x89PNG");
    MemorySource source(image);
    Scan scan;
    // Both JPEG records match the second header; the first in the lists wins.
    scan.state.photoGeneral
        = LoadDefs(scan.dir, "p.dll", Def("jpg", 1 << 20, "FFD8FF") + Def("thm", 1 << 20, "FFD8FFE1")
                                          + Def("png", 1 << 20, "89504E47"));
    scan.state.photoThorough = LoadDefs(scan.dir, "pa.dll", Def("png", 1 << 20, "89504E47"));
    // The Photo types are built from both Photo sets. The test expects three rows.
    BuildPhotoTypes(scan.state);
    ASSERT_EQ(scan.state.photoTypes.size(), 3u);
    struct Photo {
        std::string name;
        std::string path;
        std::uint64_t index;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Photo> photos;
    PhotoHandler handler = [&photos](const std::string& name, const std::string& path, std::uint64_t index,
                               std::span<const std::uint8_t> bytes, bool complete) {
        EXPECT_TRUE(complete);
        photos.push_back({ name, path, index, { bytes.begin(), bytes.end() } });
    };
    CarveScanParams params = scan.Params(0, 1023);
    params.kind = CarveKind::Photo;
    params.cutAtFormatEnd = false; // headers in patterned bytes: no real picture ends anywhere
    PhotoCarvingThread(scan.state, scan.page, source, params, handler);
    ASSERT_EQ(photos.size(), 4u);
    // General files are named GNDR and Thorough files THDR. The number runs across types within a
    // pass, so the PNG is GNDR00003.
    EXPECT_EQ(photos[0].name, "GNDR00001.JPG");
    EXPECT_TRUE(photos[0].bytes == Slice(image, 0, 512));
    EXPECT_EQ(photos[1].name, "GNDR00002.JPG");
    // The second JPEG runs from byte 512 to the PNG header at kBlock+4096.
    EXPECT_TRUE(photos[1].bytes == Slice(image, 512, kBlock + 4096 - 512));
    EXPECT_EQ(photos[2].name, "GNDR00003.PNG");
    EXPECT_EQ(photos[3].name, "THDR00001.PNG");
    EXPECT_EQ(photos[3].index, 3u);
    // The Thorough pass carves the same PNG again and hands on the same bytes, with index 3.
    EXPECT_TRUE(photos[3].bytes == photos[2].bytes);
    EXPECT_TRUE(ReadAll(scan.reports[1].path) == photos[1].bytes);
    EXPECT_EQ(scan.reports[3].path, scan.dir.Path() + "/Stelvoran/Photo Search/Omitted/PNG/THDR00001.PNG");
    EXPECT_EQ(photos[3].path, scan.reports[3].path);
    // Counts run on over both passes: each says how many files were written.
    EXPECT_EQ(scan.state.photoTypes[0].count, 2u);
    EXPECT_EQ(scan.state.photoTypes[2].count, 2u);
    EXPECT_EQ(scan.page.TextHistory(TextRole::Pass).back(),
        "(Currently performing Search based on:  Thorough Scanning Algorithm)");
}

TEST(CarveScan, RecoveredFilesViewIsClearedEvery2000Files)
{
    CarvingState state;
    state.extensions.Insert(0, { "JPG", "", true });
    BuildFoundTypes(state);
    const std::string general = "/d/Stelvoran/Signature Search/General/JPG/";
    const std::string thorough = "/d/Stelvoran/Signature Search/Omitted/JPG/";
    // Each loop step raises generalFound before reporting, as a scan would, until the view holds
    // 2000 names.
    for (int i = 1; i <= 2000; ++i) {
        ++state.generalFound;
        ReportCarvedFile(state, CarveKind::Signature, "JPG", "x", general + "x");
    }
    EXPECT_EQ(state.recoveredView.size(), 2000u);
    EXPECT_FALSE(state.noteVisible);
    ++state.thoroughFound;
    // The 2001st report empties the view before adding its own name and shows the note.
    // generalFound is reset, while the type's total keeps counting, up to 2001. The lower-case
    // "jpg" still finds the JPG row.
    ReportCarvedFile(state, CarveKind::Signature, "jpg", "y", thorough + "y");
    EXPECT_EQ(state.recoveredView, std::vector<std::string> { "y" });
    EXPECT_TRUE(state.noteVisible);
    EXPECT_EQ(state.generalFound, 0u);
    EXPECT_EQ(state.foundTypes[0].filesFound, 2001u);

    // When the view is full after Stop, the file is not listed, but its type
    // still counts it; the Video page never shows the note.
    CarvingState video;
    video.extensions.Insert(0, { "MP4", "", true });
    BuildFoundTypes(video);
    // The view is already full and stop is set, so this report is counted for its type but not
    // listed, and the note stays hidden on the Video page.
    video.recoveredView.assign(2000, "v");
    video.stop = true;
    ReportCarvedFile(video, CarveKind::Video, "MP4", "z", "/d/Stelvoran/Video Search/General/MP4/z");
    EXPECT_EQ(video.recoveredView.size(), 2000u);
    EXPECT_FALSE(video.noteVisible);
    EXPECT_EQ(video.foundTypes[0].filesFound, 1u);
}

}
}
