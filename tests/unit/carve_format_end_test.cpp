// Carved files that end where their format ends: the walkers over real files
// fed in odd pieces, and the carve command over the carving fixtures, where
// every placed file must come back byte for byte, while --whole-runs keeps
// each carve running to the next header.

#include "formats/file_ends/format_end.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

using Placed = test::PlacedFile;

// The placed files; an Office or OpenDocument file is listed once more as a
// ZIP, since the ZIP header matches at its start as well and starts a ZIP
// carve of its own.
std::vector<Placed> LoadPlaced(const std::string& image)
{
    std::vector<Placed> placed;
    for (Placed entry : test::LoadPlacedFiles(image)) {
        placed.push_back(entry);
        if (entry.type == "DOCX" || entry.type == "ODT") {
            entry.type = "ZIP";
            placed.push_back(entry);
        }
    }
    return placed;
}

std::vector<std::uint8_t> ReadRange(const std::string& path, std::uint64_t offset, std::uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string Number(std::size_t n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%05zu", n);
    return text;
}

test::CommandResult Carve(const std::string& image, const std::string& dest, const std::string& extra)
{
    return RunCommand(ShellQuote(test::CliPath()) + " -q --image " + ShellQuote(image) + " carve --disk 0 --start 0 --dest "
        + ShellQuote(dest) + " " + extra);
}

std::size_t ChunkLength(const std::vector<std::uint8_t>& png, std::size_t at)
{
    return (std::size_t { png[at] } << 24) | (std::size_t { png[at + 1] } << 16) | (std::size_t { png[at + 2] } << 8)
        | png[at + 3];
}

// Feeds bytes in pieces of random sizes (1 byte to 64 KiB) until the walker
// settles; returns the verdict.
EndVerdict FeedInPieces(FormatEndWalker& walker, const std::vector<std::uint8_t>& bytes, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::size_t at = 0;
    EndVerdict verdict;
    while (at < bytes.size() && verdict.state == EndState::NeedMore) {
        std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + random() % (random() % 2 ? 16 : 65536));
        verdict = walker.Feed({ bytes.data() + at, piece });
        at += piece;
    }
    return verdict;
}

// Every file of the rich fixture, followed by random bytes or by zeros, fed
// in odd pieces, ends exactly at its size; cut short, it asks for more.
TEST(FormatEndWalkers, RealFilesEndAtTheirSizeWhateverThePieces)
{
    std::string image = test::FixtureImage("carving_rich");
    std::set<std::string> seen;
    std::mt19937 random(7);
    for (const auto& entry : LoadPlaced(image)) {
        if (!seen.insert(entry.source + entry.type).second || entry.source.find(":inner") != std::string::npos)
            continue;
        SCOPED_TRACE(entry.source);
        std::vector<std::uint8_t> file = ReadRange(image, entry.offset, entry.size);
        ASSERT_EQ(test::Sha256OfBytes(file.data(), file.size()), entry.sha256);
        for (int tail = 0; tail < 2; ++tail) {
            std::vector<std::uint8_t> bytes = file;
            for (int i = 0; i < 4096; ++i)
                bytes.push_back(tail == 0 ? 0 : static_cast<std::uint8_t>(random()));
            auto walker = MakeFormatEndWalker(entry.type);
            ASSERT_TRUE(walker);
            EndVerdict verdict = FeedInPieces(*walker, bytes, static_cast<std::uint32_t>(entry.offset + tail));
            EXPECT_EQ(verdict.state, EndState::Ended) << "tail " << tail;
            EXPECT_EQ(verdict.at, entry.size) << "tail " << tail;
        }
        // Cut at its end, a file is whole (at most a look past its end is
        // missing); cut in its middle, it is not.
        auto whole = MakeFormatEndWalker(entry.type);
        EndVerdict verdict = FeedInPieces(*whole, file, 3);
        if (verdict.state == EndState::NeedMore)
            EXPECT_EQ(whole->Candidate(), std::optional<std::uint64_t>(entry.size));
        else
            EXPECT_EQ(verdict.at, entry.size);
        auto half = MakeFormatEndWalker(entry.type);
        std::vector<std::uint8_t> front(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
        verdict = FeedInPieces(*half, front, 5);
        if (entry.type != "PDF") {
            EXPECT_EQ(verdict.state, EndState::NeedMore);
            EXPECT_FALSE(half->Candidate());
        }
    }
}

// Broken structures: where each walker says the file stops being sound.
TEST(FormatEndWalkers, BrokenStructuresBreakWhereTheyStopBeingSound)
{
    std::string image = test::FixtureImage("carving_rich");
    std::map<std::string, Placed> byName;
    for (const auto& entry : LoadPlaced(image))
        byName.emplace(entry.source, entry);
    auto file = [&](const std::string& name) {
        const Placed& entry = byName.at(name);
        return ReadRange(image, entry.offset, entry.size);
    };

    // A PNG with one byte of an IDAT chunk changed: its CRC fails, and the
    // file is sound up to that chunk's start.
    std::vector<std::uint8_t> png = file("manyidat.png");
    std::size_t flip = png.size() / 2;
    png[flip] ^= 0x55;
    std::size_t chunk = 8;
    while (chunk + 12 + ChunkLength(png, chunk) <= flip)
        chunk += 12 + ChunkLength(png, chunk);
    auto walker = MakePngEndWalker();
    EndVerdict verdict = FeedInPieces(*walker, png, 11);
    EXPECT_EQ(verdict.state, EndState::Broken);
    EXPECT_EQ(verdict.at, chunk);

    // A JPEG whose entropy data runs into the start of another JPEG breaks
    // at that second SOI.
    std::vector<std::uint8_t> jpeg = file("progressive.jpg");
    jpeg.resize(jpeg.size() / 2);
    std::vector<std::uint8_t> next = file("exif_thumb.jpg");
    std::size_t joint = jpeg.size();
    jpeg.insert(jpeg.end(), next.begin(), next.end());
    walker = MakeJpegEndWalker();
    verdict = FeedInPieces(*walker, jpeg, 13);
    EXPECT_EQ(verdict.state, EndState::Broken);
    EXPECT_EQ(verdict.at, joint);

    // An MP4 box size of 0 runs to the end of the file: no end can be told.
    std::vector<std::uint8_t> mp4 = file("faststart.mp4");
    std::vector<std::uint8_t> open(mp4.begin(), mp4.begin() + 64);
    std::size_t second = (std::size_t { mp4[0] } << 24) | (mp4[1] << 16) | (mp4[2] << 8) | mp4[3];
    open.resize(second + 8);
    std::copy(mp4.begin() + static_cast<std::ptrdiff_t>(second), mp4.begin() + static_cast<std::ptrdiff_t>(second + 8),
        open.begin() + static_cast<std::ptrdiff_t>(second));
    open[second] = open[second + 1] = open[second + 2] = open[second + 3] = 0;
    walker = MakeIsoBoxEndWalker();
    EXPECT_EQ(FeedInPieces(*walker, open, 17).state, EndState::Unknown);

    // A PDF updated in place goes on to its last %%EOF; bytes that do not
    // continue it end it at the first.
    std::vector<std::uint8_t> pdf = file("pages.pdf");
    std::string update = "1 0 obj\n<< >>\nendobj\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< >>\nstartxref\n0\n%%EOF\n";
    std::vector<std::uint8_t> updated = pdf;
    updated.insert(updated.end(), update.begin(), update.end());
    updated.insert(updated.end(), 100, 0);
    walker = MakePdfEndWalker();
    verdict = FeedInPieces(*walker, updated, 19);
    EXPECT_EQ(verdict.state, EndState::Ended);
    EXPECT_EQ(verdict.at, pdf.size() + update.size());

    // A GIF whose block introducer is garbage breaks there.
    std::vector<std::uint8_t> gif = file("interlaced.gif");
    gif.back() = 0x99; // the trailer
    walker = MakeGifEndWalker();
    verdict = FeedInPieces(*walker, gif, 23);
    EXPECT_EQ(verdict.state, EndState::Broken);
    EXPECT_EQ(verdict.at, gif.size() - 1);
}

class CarveEnds : public ::testing::TestWithParam<const char*> {};

// Every placed file is carved byte for byte, and numbered in disk order.
TEST_P(CarveEnds, EveryPlacedFileIsCarvedWhole)
{
    std::string image = test::FixtureImage(GetParam());
    std::vector<Placed> placed = LoadPlaced(image);
    TempDir out;
    auto result = Carve(image, out.Path(), "");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("incomplete"), std::string::npos) << result.out;
    std::string general = out.Path() + "/Stelvoran/Signature Search/General/";
    std::map<std::string, std::size_t> perType;
    for (const auto& entry : placed) {
        std::size_t n = ++perType[entry.type];
        std::string path = general + entry.type + "/" + entry.type + Number(n) + "." + entry.type;
        EXPECT_EQ(test::Sha256OfFile(path), entry.sha256) << entry.source << " at " << entry.offset << " as " << path;
    }
    for (const auto& [type, count] : perType) {
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& item : fs::directory_iterator(general + type))
            ++files;
        EXPECT_EQ(files, count) << type;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CarveEnds, ::testing::Values("carving", "carving_rich"));

// The Photo and Video searches cut at the same ends: every picture and every
// video of the rich fixture comes back whole under its search's names.
TEST(CarveEnds, PhotoAndVideoSearchesCutAtTheSameEnds)
{
    std::string image = test::FixtureImage("carving_rich");
    std::vector<Placed> placed = LoadPlaced(image);
    TempDir photo;
    auto result = Carve(image, photo.Path(), "--kind photo --no-thorough");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::size_t pictures = 0;
    for (const auto& entry : placed) {
        if (entry.type != "JPG" && entry.type != "PNG" && entry.type != "GIF" && entry.type != "TIF" && entry.type != "BMP")
            continue;
        std::string path = photo.Path() + "/Stelvoran/Photo Search/General/" + entry.type + "/GNDR" + Number(++pictures)
            + "." + entry.type;
        EXPECT_EQ(test::Sha256OfFile(path), entry.sha256) << entry.source << " as " << path;
    }
    TempDir video;
    result = Carve(image, video.Path(), "--kind video --no-thorough");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::size_t> perType;
    for (const auto& entry : placed) {
        if (entry.type != "MP4" && entry.type != "MOV" && entry.type != "AVI")
            continue;
        std::string path = video.Path() + "/Stelvoran/Video Search/General/" + entry.type + "/" + entry.type
            + Number(++perType[entry.type]) + "." + entry.type;
        EXPECT_EQ(test::Sha256OfFile(path), entry.sha256) << entry.source << " as " << path;
    }
    EXPECT_EQ(perType.size(), 3u);
}

// --whole-runs keeps the usual extents: each carve runs from its header to
// the next header (here, the next placed file), byte for byte the image's.
TEST(CarveEnds, WholeRunsRunEachCarveToTheNextHeader)
{
    std::string image = test::FixtureImage("carving_rich");
    std::vector<Placed> placed = LoadPlaced(image);
    TempDir out;
    auto result = Carve(image, out.Path(), "--whole-runs --no-thorough");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string general = out.Path() + "/Stelvoran/Signature Search/General/";
    std::map<std::string, std::size_t> perType;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& entry = placed[i];
        std::size_t n = ++perType[entry.type];
        std::string path = general + entry.type + "/" + entry.type + Number(n) + "." + entry.type;
        std::uint64_t end = 0;
        for (std::size_t j = i + 1; j < placed.size() && end == 0; ++j) {
            if (placed[j].offset > entry.offset)
                end = placed[j].offset;
        }
        if (end == 0)
            end = fs::file_size(image); // the last file runs on to the device's end
        std::vector<std::uint8_t> run = ReadRange(image, entry.offset, end - entry.offset);
        EXPECT_EQ(test::Sha256OfFile(path), test::Sha256OfBytes(run.data(), run.size())) << path;
    }
}

// A range that ends two sectors into a file: the file still comes back whole
// (or, with --whole-runs, up to the next header past the range's end), and
// no file starts past the end. One file of each type.
TEST(CarveEnds, AFileOpenAtTheRangesEndRunsOnPastIt)
{
    std::string image = test::FixtureImage("carving_rich");
    std::vector<Placed> placed = LoadPlaced(image);
    const std::uint64_t imageBytes = fs::file_size(image);
    std::set<std::string> tried;
    for (const Placed& entry : placed) {
        if (entry.source.find(":inner") != std::string::npos || entry.type == "ZIP" || entry.size <= 4096
            || !tried.insert(entry.type).second)
            continue;
        SCOPED_TRACE(entry.source);
        const std::uint64_t first = entry.offset / 512;
        std::size_t inRange = 0; // placed files whose header lies in the range
        std::uint64_t next = imageBytes;
        for (const Placed& other : placed) {
            if (other.offset / 512 >= first && other.offset / 512 <= first + 1)
                ++inRange;
            if (other.offset > entry.offset)
                next = std::min(next, other.offset);
        }
        for (bool wholeRuns : { false, true }) {
            SCOPED_TRACE(wholeRuns ? "--whole-runs" : "cut at format end");
            TempDir out;
            auto result = RunCommand(ShellQuote(test::CliPath()) + " -q --image " + ShellQuote(image)
                + " carve --disk 0 --start " + std::to_string(first) + " --end " + std::to_string(first + 1)
                + " --no-thorough --dest " + ShellQuote(out.Path()) + (wholeRuns ? " --whole-runs" : ""));
            ASSERT_EQ(result.exitCode, 0) << result.err;
            std::string general = out.Path() + "/Stelvoran/Signature Search/General/";
            std::size_t written = 0;
            for (const auto& item : fs::recursive_directory_iterator(general))
                written += item.is_regular_file() ? 1 : 0;
            EXPECT_EQ(written, inRange);
            std::string path = general + entry.type + "/" + entry.type + Number(1) + "." + entry.type;
            if (wholeRuns) {
                std::vector<std::uint8_t> run = ReadRange(image, entry.offset, next - entry.offset);
                EXPECT_EQ(test::Sha256OfFile(path), test::Sha256OfBytes(run.data(), run.size())) << path;
            } else {
                EXPECT_EQ(test::Sha256OfFile(path), entry.sha256) << path;
            }
        }
    }
    EXPECT_GE(tried.size(), 5u);
}

// A file whose structure breaks is written as far as it is sound and counted
// as incomplete in the found-types table and its JSON.
TEST(CarveEnds, BrokenFilesAreCutAndCountedIncomplete)
{
    std::string rich = test::FixtureImage("carving_rich");
    std::map<std::string, Placed> byName;
    for (const auto& entry : LoadPlaced(rich))
        byName.emplace(entry.source, entry);
    const Placed& pngEntry = byName.at("manyidat.png");
    std::vector<std::uint8_t> png = ReadRange(rich, pngEntry.offset, pngEntry.size);
    const std::size_t flip = png.size() - 20; // inside the last IDAT chunk, before IEND
    png[flip] ^= 0x55;
    std::size_t last = 8;
    while (last + 12 + ChunkLength(png, last) <= flip)
        last += 12 + ChunkLength(png, last);

    TempDir dir;
    std::string image = dir.Path() + "/broken.img";
    std::vector<std::uint8_t> bytes(8 << 20, 0x11);
    std::copy(png.begin(), png.end(), bytes.begin() + 4096);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    auto result = Carve(image, dir.Path(), "--types PNG --no-thorough");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("PNG        1 (1 incomplete)"), std::string::npos) << result.out;
    std::string path = dir.Path() + "/Stelvoran/Signature Search/General/PNG/PNG00001.PNG";
    EXPECT_EQ(fs::file_size(path), last);
    result = RunCommand(ShellQuote(test::CliPath()) + " -q --json --image " + ShellQuote(image)
        + " carve --disk 0 --start 0 --dry-run --types PNG --no-thorough");
    EXPECT_NE(result.out.find("\"incomplete\": 1"), std::string::npos) << result.out;

    // A PNG cut short by a GIF written over its rest: the PNG's chunks run on
    // into the GIF and break; the PNG keeps its sound chunks, the GIF is whole.
    const Placed& gifEntry = byName.at("interlaced.gif");
    std::vector<std::uint8_t> gif = ReadRange(rich, gifEntry.offset, gifEntry.size);
    std::vector<std::uint8_t> cut(bytes.size(), 0x11);
    const std::size_t gifAt = 4096 + 100 * 512;
    std::copy(png.begin(), png.begin() + (gifAt - 4096), cut.begin() + 4096);
    std::copy(gif.begin(), gif.end(), cut.begin() + static_cast<std::ptrdiff_t>(gifAt));
    std::string cutImage = dir.Path() + "/cut.img";
    std::ofstream(cutImage, std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    TempDir out;
    result = Carve(cutImage, out.Path(), "--types PNG,GIF --no-thorough");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("PNG        1 (1 incomplete)"), std::string::npos) << result.out;
    std::string general = out.Path() + "/Stelvoran/Signature Search/General/";
    // The PNG is sound up to the start of the chunk that the GIF cut.
    std::size_t sound = 8;
    while (sound + 12 + ChunkLength(png, sound) <= gifAt - 4096)
        sound += 12 + ChunkLength(png, sound);
    EXPECT_EQ(fs::file_size(general + "PNG/PNG00001.PNG"), sound);
    EXPECT_EQ(test::Sha256OfFile(general + "GIF/GIF00001.GIF"), gifEntry.sha256);
    // The cut PNG fails its content check; the whole GIF passes.
    EXPECT_NE(result.out.find("Damaged    1\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("PNG00001.PNG: damaged: "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("GIF00001.GIF: damaged"), std::string::npos) << result.out;
}

// Every carved file is checked as a saved file is: over every carving
// fixture and every kind of search, no carve whose bytes equal a placed
// file is reported damaged, and the count agrees with the files named.
TEST(CarveEnds, NoIntactCarveIsReportedDamaged)
{
    for (const char* fixture : { "carving", "carving_rich", "carving_video", "carving_many" }) {
        const std::string image = test::FixtureImage(fixture);
        std::set<std::string> placed;
        for (const auto& entry : LoadPlaced(image))
            placed.insert(entry.sha256);
        ASSERT_FALSE(placed.empty()) << fixture;
        for (const char* kind : { "signature", "video", "photo" }) {
            SCOPED_TRACE(std::string(fixture) + ", " + kind);
            TempDir out;
            auto result = RunCommand(ShellQuote(test::CliPath()) + " -q --json --image " + ShellQuote(image)
                + " carve --disk 0 --start 0 --kind " + kind + " --dest " + ShellQuote(out.Path()));
            ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.err;
            const nlohmann::json document = nlohmann::json::parse(result.out);
            std::map<std::string, std::string> damaged; // path -> reason
            for (const auto& file : document.at("damagedFiles"))
                damaged[file.at("path")] = file.at("reason");
            EXPECT_EQ(document.at("damaged").get<std::size_t>(), damaged.size());
            std::size_t intact = 0;
            for (const auto& file : document.at("files")) {
                const std::string path = file.at("path");
                if (placed.count(test::Sha256OfFile(path)) == 0)
                    continue;
                ++intact;
                EXPECT_EQ(damaged.count(path), 0u) << path << ": " << damaged[path];
            }
            if (document.at("total").get<std::size_t>() > 0) {
                EXPECT_GT(intact, 0u);
            }
        }
    }
}

}
}
