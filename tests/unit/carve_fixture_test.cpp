// The carve command on the carving fixture: real files made by real encoders
// in random filler. Every placed file must come back as the start of the
// carved file of its type, numbered in disk order, in the pass's folder.

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

using Placed = test::PlacedFile;

// Hashes only the first `size` bytes, so a carve that runs past the placed file still matches. A
// file that is missing or shorter gives `gcount()` below `size` and returns "short file", which
// fails the comparison instead of hashing a padded buffer.
std::string PrefixSha256(const std::string& path, std::uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in.gcount()) != size)
        return "short file";
    return test::Sha256OfBytes(bytes.data(), bytes.size());
}

// Uses the `error_code` overload, so a missing folder gives an empty list instead of throwing.
// Names are sorted, and the zero-padded numbers make that order the numeric one.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Pads to five digits, e.g. 7 becomes "00007", as in JPG00007.JPG.
std::string Number(std::size_t n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%05zu", n);
    return text;
}

// Runs the command line quietly over disk 0 from sector 0. `extra` is appended unquoted, so it can
// carry several options.
test::CommandResult Carve(const std::string& image, const std::string& dest, const std::string& extra)
{
    return RunCommand(ShellQuote(test::CliPath()) + " -q --image " + ShellQuote(image) + " carve --disk 0 --start 0 --dest "
        + ShellQuote(dest) + " " + extra);
}

// SetUp finds the carving fixture and its list of placed files; the ASSERT ends each test early if
// fewer than 15 are listed.
class CarveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = test::FixtureImage("carving");
        placed = test::LoadPlacedFiles(image);
        ASSERT_GE(placed.size(), 15u);
    }
    std::string image;
    std::vector<Placed> placed;
};

TEST_F(CarveFixture, EveryPlacedFileStartsTheCarvedFileOfItsType)
{
    // Hashed before the carve, to prove afterwards that carving only reads its source.
    std::string before = test::Sha256OfFile(image);
    TempDir out;
    auto result = Carve(image, out.Path(), "");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(test::Sha256OfFile(image), before); // the source is never written

    std::string general = out.Path() + "/Stelvoran/Signature Search/General/";
    std::map<std::string, std::size_t> perType;
    for (const auto& entry : placed) {
        // Counts per type in the order of the placed list, so the list must be in disk order. E.g.
        // the second JPG listed must be JPG00002.JPG.
        std::size_t n = ++perType[entry.type];
        std::string path = general + entry.type + "/" + entry.type + Number(n) + "." + entry.type;
        EXPECT_EQ(PrefixSha256(path, entry.size), entry.sha256) << entry.source << " at " << entry.offset << " as " << path;
    }
    // Nothing else in the filler looked like a header of any shipped type.
    std::size_t folders = 0;
    // Each type folder must hold exactly the files placed of that type. `perType[type]` inserts a
    // zero for an unexpected folder, so any file in it fails the size check.
    for (const auto& type : FilesIn(general)) {
        ++folders;
        auto names = FilesIn(general + type);
        ASSERT_EQ(names.size(), perType[type]) << type;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(names[i], type + Number(i + 1) + "." + type);
    }
    // Because the loop above already added any extra folder's type to `perType`, this mainly
    // catches a placed type whose folder was never made.
    EXPECT_EQ(folders, perType.size());
    // The found-types table counts them.
    EXPECT_NE(result.out.find("JPG        " + std::to_string(perType["JPG"]) + "\n"), std::string::npos) << result.out;
    // Only checks that the table has a total line, not its value.
    EXPECT_NE(result.out.find("Total"), std::string::npos);
}

TEST_F(CarveFixture, VideoAndPhotoSearchesUseTheirOwnFilesAndNames)
{
    TempDir video;
    auto result = Carve(image, video.Path(), "--kind video --no-thorough");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The video search writes under its own "Video Search" folder and, run with --no-thorough,
    // makes no Omitted folder.
    std::string videoGeneral = video.Path() + "/Stelvoran/Video Search/General/";
    EXPECT_EQ(FilesIn(videoGeneral), std::vector<std::string> { "MP4" });
    EXPECT_FALSE(fs::exists(video.Path() + "/Stelvoran/Video Search/Omitted"));
    std::size_t mp4 = 0;
    for (const auto& entry : placed) {
        if (entry.type == "MP4") {
            EXPECT_EQ(PrefixSha256(videoGeneral + "MP4/MP4" + Number(++mp4) + ".MP4", entry.size), entry.sha256);
        }
    }

    // The Photo search numbers every picture in one sequence, GNDR00001 on,
    // and with --thumbnails (made by a module the program loads only then)
    // writes a PNG thumbnail of each.
    TempDir photo;
    TempDir thumbnails;
    // Whether the thumbnail module sits beside the program decides which outcome of --thumbnails
    // is expected.
    const bool haveThumbnails = fs::exists(fs::path(test::CliPath()).parent_path() / "libstelvoran_thumbnail_writer.so");
    result = Carve(image, photo.Path(), "--kind photo --thumbnails " + ShellQuote(thumbnails.Path()));
    // Without the module, --thumbnails is refused with status 2. The carve is then run again
    // without it, so the naming checks below still run.
    if (!haveThumbnails) {
        // A build without the desktop libraries says so and carves nothing.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("--thumbnails is not available"), std::string::npos) << result.err;
        result = Carve(image, photo.Path(), "--kind photo");
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string photoGeneral = photo.Path() + "/Stelvoran/Photo Search/General/";
    std::size_t pictures = 0;
    std::vector<std::string> expectedThumbnails;
    for (const auto& entry : placed) {
        // Only these four picture types are checked here; other types do not advance the shared
        // counter.
        if (entry.type != "JPG" && entry.type != "PNG" && entry.type != "GIF" && entry.type != "TIF")
            continue;
        // One sequence across all picture types: e.g. JPG, PNG, JPG are named GNDR00001.JPG,
        // GNDR00002.PNG and GNDR00003.JPG.
        const std::string name = "GNDR" + Number(++pictures) + "." + entry.type;
        std::string path = photoGeneral + entry.type + "/" + name;
        EXPECT_EQ(PrefixSha256(path, entry.size), entry.sha256) << entry.source << " as " << path;
        // Each thumbnail is named after its carved file with ".png" added.
        expectedThumbnails.push_back(name + ".png");
    }
    EXPECT_GT(pictures, 0u);
    if (!haveThumbnails)
        return;
    // Sorted to match the sorted list that `FilesIn` returns.
    std::sort(expectedThumbnails.begin(), expectedThumbnails.end());
    EXPECT_EQ(FilesIn(thumbnails.Path()), expectedThumbnails);
    for (const std::string& name : FilesIn(thumbnails.Path())) {
        std::ifstream in(thumbnails.Path() + "/" + name, std::ios::binary);
        char magic[8] = {};
        in.read(magic, sizeof magic);
        // The first 8 bytes of every thumbnail must be the PNG signature.
        EXPECT_EQ(std::string(magic, sizeof magic), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    }
}

TEST(CarveCommand, RefusesMissingDefinitionsAndUnknownTypes)
{
    // The program beside no definition files: the message, and status 2.
    TempDir dir;
    // A copy of the program alone in a temporary folder, with no definition files beside it;
    // `owner_all` lets the copy be run.
    std::string lonely = dir.Path() + "/stelvoran-cli";
    fs::copy_file(test::CliPath(), lonely);
    fs::permissions(lonely, fs::perms::owner_all);
    std::string image = dir.Path() + "/blank.img";
    // One MiB of zeros, with nothing in it to carve.
    std::ofstream(image, std::ios::binary) << std::string(1 << 20, '\0');
    auto result = RunCommand(ShellQuote(lonely) + " --image " + ShellQuote(image) + " carve --disk 0 --dest "
        + ShellQuote(dir.Path()));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Couldn't open source file: No such file or directory"), std::string::npos) << result.err;

    // An unknown type name is refused with status 2, and the message names it.
    result = Carve(image, dir.Path(), "--types JPG,NOPE");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("NOPE"), std::string::npos);
    // A blank image holds nothing to carve.
    result = Carve(image, dir.Path(), "--types JPG");
    // Status 1 means the run worked but found nothing.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // A start sector equal to the end sector is refused before any carving begins.
    result = RunCommand(ShellQuote(test::CliPath()) + " --image " + ShellQuote(image) + " carve --disk 0 --start 10 --end 10 --dest "
        + ShellQuote(dir.Path()));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("cannot be less than or equal"), std::string::npos);
}


// --json lists every carved file with its type, name, path, first sector,
// size and pass; --dest is made when missing.
TEST_F(CarveFixture, JsonListsEveryCarvedFileAndTheDestinationIsMade)
{
    TempDir out;
    const std::string dest = out.Path() + "/new/below";
    // The destination is two folders deep under a fresh folder and does not exist yet; the carve
    // must create it.
    auto result = RunCommand(ShellQuote(test::CliPath()) + " -q --json --image " + ShellQuote(image)
        + " carve --disk 0 --start 0 --dest " + ShellQuote(dest));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out);
    const auto& files = document["files"];
    // The "total" figure must equal the number of files listed.
    ASSERT_EQ(files.size(), document["total"].get<std::size_t>());
    std::map<std::string, std::uint64_t> perType;
    for (const auto& file : files) {
        const std::string path = file["path"];
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(fs::file_size(path), file["size"].get<std::uint64_t>()) << path;
        EXPECT_EQ(fs::path(path).filename().string(), file["name"].get<std::string>());
        EXPECT_FALSE(file["incomplete"].is_null());
        // Only two pass names may appear. Only General files are counted, which is why the check
        // below uses at-least rather than equality.
        EXPECT_TRUE(file["pass"] == "General" || file["pass"] == "Omitted") << file["pass"];
        if (file["pass"] == "General")
            ++perType[file["type"].get<std::string>()];
    }
    for (const auto& row : document["types"])
        EXPECT_GE(row["found"].get<std::uint64_t>(), perType[row["type"].get<std::string>()]) << row["type"];
    // Every placed file is the General file that starts at its sector.
    for (const auto& entry : placed) {
        bool found = false;
        for (const auto& file : files)
            found = found || (file["pass"] == "General" && file["type"] == entry.type
                                 && file["firstSector"].get<std::uint64_t>() * 512 == entry.offset);
        EXPECT_TRUE(found) << entry.source << " at " << entry.offset;
    }
}

TEST(CarveCommand, ListsTypesAndRefusesADestinationOnTheSource)
{
    // Listing types needs no image.
    auto result = RunCommand(ShellQuote(test::CliPath()) + " carve --list-types");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("JPG        JPEG picture"), std::string::npos) << result.out;
    // With --kind video the list must hold MKV with a description, and must not hold JPG.
    result = RunCommand(ShellQuote(test::CliPath()) + " --json carve --list-types --kind video");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["kind"], "Video");
    bool mkv = false;
    bool jpg = false;
    for (const auto& row : document["types"]) {
        mkv = mkv || (row["type"] == "MKV" && !row["description"].get<std::string>().empty());
        jpg = jpg || row["type"] == "JPG";
    }
    EXPECT_TRUE(mkv) << result.out;
    EXPECT_FALSE(jpg) << result.out;

    // A folder "inside" the image file is the source itself: refused, not made.
    TempDir dir;
    std::string image = dir.Path() + "/blank.img";
    std::ofstream(image, std::ios::binary) << std::string(1 << 20, '\0');
    // The destination path lies under the image file itself, so the carve must refuse it with
    // status 2.
    result = Carve(image, image + "/out", "--types JPG");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Please select only different drive"), std::string::npos) << result.err;
}

}
}
