// The content check on real files made by real encoders (the carving
// fixtures' pictures, documents and films): every one is whole as made, and
// each kind of harm a recovery does to a file (cut short, other data after
// it, bytes shifted, a changed byte, a first cluster from elsewhere) makes it
// damaged. Then the check after a real save: a Basic Search of a volume with
// fragmented deleted pictures reports exactly the pictures whose saved bytes
// differ from their originals.

#include "formats/file_ends/content_check.h"
#include "app/session.h"
#include "app/target_selection.h"
#include "platform/recording_page.h"
#include "recovery/basic_scan.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/listing/list_selection.h"
#include "recovery/saving/save_walk.h"
#include "cli_save_support.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace stelvoran {
namespace {

using Blob = std::vector<std::uint8_t>;

// One file of a checked type, cut out of a fixture image. Its source name is kept for failure
// messages.
struct RealFile {
    std::string type; // the carved type, used as the extension
    std::string source;
    Blob bytes;
};

// The files the carving fixtures placed, read out of their images.
std::vector<RealFile> PlacedFiles()
{
    // Only these carved types are read out; every other placed type is skipped.
    static const std::set<std::string> kChecked = { "JPG", "PNG", "GIF", "PDF", "ZIP", "DOCX", "ODT", "MP4", "MOV" };
    std::vector<RealFile> files;
    for (const char* name : { "carving", "carving_rich" }) {
        const std::string image = test::FixtureImage(name);
        std::ifstream in(image, std::ios::binary);
        // Within one image, a source placed more than once is read only once: insert's second
        // member is false for a repeat.
        std::set<std::string> seen;
        for (const test::PlacedFile& placed : test::LoadPlacedFiles(image)) {
            if (!kChecked.count(placed.type) || !seen.insert(placed.source).second)
                continue;
            RealFile file { placed.type, placed.source, Blob(placed.size) };
            // Reads placed.size bytes at the placed offset. The tests below take these bytes as
            // the whole original file.
            in.seekg(static_cast<std::streamoff>(placed.offset));
            in.read(reinterpret_cast<char*>(file.bytes.data()), static_cast<std::streamsize>(placed.size));
            files.push_back(std::move(file));
        }
    }
    return files;
}

// Wraps the bytes in an in-memory source and runs the content check with the given extension as
// the claimed kind.
ContentVerdict Check(const Blob& bytes, const std::string& extension)
{
    MemoryContentSource source(bytes);
    return CheckContent(source, extension);
}

TEST(ContentCheck, EveryRealFileIsWholeAsMade)
{
    std::vector<RealFile> files = PlacedFiles();
    // At least fifteen files, so that the checks below cover enough real encoders to mean
    // something.
    ASSERT_GE(files.size(), 15u);
    for (const RealFile& file : files) {
        ContentVerdict verdict = Check(file.bytes, file.type);
        EXPECT_EQ(verdict.state, ContentState::Whole) << file.source << ": " << verdict.reason;
    }
}

// Progressive JPEGs are told apart only by the word in their source name. Both the donor choice
// and the trailer harms treat them differently from sequential ones.
bool Progressive(const RealFile& file)
{
    return file.source.find("progressive") != std::string::npos;
}

TEST(ContentCheck, RecoveryHarmMakesARealFileDamaged)
{
    std::vector<RealFile> files = PlacedFiles();
    // The largest sequential JPEG gives the middles spliced into the others.
    const RealFile* donor = nullptr;
    // Picks the largest sequential JPEG. Its middle is spliced into the other sequential JPEGs,
    // and being largest, its midpoint plus the piece always fits.
    for (const RealFile& file : files) {
        if (file.type == "JPG" && !Progressive(file) && (!donor || file.bytes.size() > donor->bytes.size()))
            donor = &file;
    }
    ASSERT_NE(donor, nullptr);
    const Blob& other = donor->bytes;
    // Each harm's applies filter chooses which files it runs on. `only` builds such a filter from
    // a set of types captured by value.
    auto any = [](const RealFile&) { return true; };
    auto only = [](std::set<std::string> types) {
        return [types](const RealFile& file) { return types.count(file.type) > 0; };
    };
    auto sequentialJpeg = [](const RealFile& file) { return file.type == "JPG" && !Progressive(file); };
    struct Harm {
        const char* name;
        std::function<bool(const RealFile&)> applies;
        std::function<Blob(Blob)> apply;
        ContentState expected;
    };
    const std::vector<Harm> harms = {
        { "cut to two thirds", any, [](Blob b) { b.resize(b.size() * 2 / 3); return b; }, ContentState::Damaged },
        { "other data after it", [](const RealFile& file) { return file.type != "JPG" || Progressive(file); },
            [](Blob b) {
                // Appends 1500 bytes cycling through seven values from 0x5A upward. They are never
                // zero, so this differs from the zero-padding case at the end.
                for (int i = 0; i < 1500; ++i)
                    b.push_back(static_cast<std::uint8_t>(0x5A + i % 7));
                return b;
            },
            ContentState::Damaged },
        // A camera's trailer after a picture that decodes whole is its own.
        { "a trailer after a whole picture", sequentialJpeg,
            [](Blob b) {
                for (int i = 0; i < 1500; ++i)
                    b.push_back(static_cast<std::uint8_t>(0x5A + i % 7));
                return b;
            },
            ContentState::Whole },
        { "a middle from another picture", [&](const RealFile& file) { return sequentialJpeg(file) && &file != donor; },
            [&](Blob b) {
                // Copies up to 4096 bytes from the donor's midpoint over this file's midpoint, or
                // a quarter of the file if that is smaller. For a 10,000-byte file, min(4096,
                // 2500) = 2500 bytes land at offset 5000, ending at 7500, inside the file.
                const std::size_t piece = std::min<std::size_t>(4096, b.size() / 4);
                std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(other.size() / 2), piece,
                    b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
                return b;
            },
            ContentState::Damaged },
        { "a byte inserted near the start", only({ "PNG", "PDF", "ZIP", "DOCX", "ODT", "MP4", "MOV" }),
            [](Blob b) {
                // Inserting one byte at offset 200 shifts every later byte by one and grows the
                // file by one.
                b.insert(b.begin() + 200, 0x20);
                return b;
            },
            ContentState::Damaged },
        { "a byte changed in the middle", only({ "PNG" }),
            [](Blob b) {
                // Flips bit 0x10 of the middle byte; this harm is tried on PNG files only.
                b[b.size() / 2] ^= 0x10;
                return b;
            },
            ContentState::Damaged },
        { "first cluster from elsewhere", any,
            [](Blob b) {
                // Overwrites the first 512 bytes with 0x41, so the file's own start is gone.
                std::fill(b.begin(), b.begin() + 512, std::uint8_t { 0x41 });
                return b;
            },
            ContentState::Damaged },
        { "zeros after its end", only({ "JPG", "PNG", "GIF" }),
            [](Blob b) {
                // 3000 zero bytes after a picture's end leave it Whole, unlike the nonzero
                // trailing data above.
                b.resize(b.size() + 3000, 0);
                return b;
            },
            ContentState::Whole },
    };
    for (const Harm& harm : harms) {
        SCOPED_TRACE(harm.name);
        int applied = 0;
        for (const RealFile& file : files) {
            // Files under 1024 bytes are skipped. The 512-byte overwrite and the insert at offset
            // 200 index into the file and need that much room.
            if (!harm.applies(file) || file.bytes.size() < 1024)
                continue;
            ++applied;
            ContentVerdict verdict = Check(harm.apply(file.bytes), file.type);
            EXPECT_EQ(verdict.state, harm.expected) << file.source << ": " << verdict.reason;
            if (harm.expected == ContentState::Damaged) {
                EXPECT_FALSE(verdict.reason.empty()) << file.source;
            }
        }
        // Every harm must run on at least one file, or a filter that matched nothing would pass
        // unnoticed.
        EXPECT_GT(applied, 0);
    }
}

TEST(ContentCheck, KindComesFromTheBytesAndTheNameOnlyAddsAClaim)
{
    // 4000 bytes from a fixed formula, so every run sees the same bytes; byte 0 is 17, byte 1 is
    // (131+17)%251 = 148.
    const Blob noise = [] {
        Blob b(4000);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>((i * 131 + 17) % 251);
        return b;
    }();
    // Unrecognised bytes are NotChecked, not Damaged, when the name claims no checked kind or has
    // no extension at all.
    EXPECT_EQ(Check(noise, "txt").state, ContentState::NotChecked);
    EXPECT_EQ(Check(noise, "").state, ContentState::NotChecked);
    // Any extension claiming a checked kind, in either case, turns the same noise into Damaged.
    // The reason then says the bytes do not start like that kind.
    for (const char* claimed : { "jpg", "JPEG", "png", "gif", "pdf", "docx", "xlsx", "odt", "zip", "mp4", "MOV" }) {
        ContentVerdict verdict = Check(noise, claimed);
        EXPECT_EQ(verdict.state, ContentState::Damaged) << claimed;
        EXPECT_NE(verdict.reason.find("do not start like"), std::string::npos) << verdict.reason;
    }
    // Empty content is NotChecked, even when the name claims a kind.
    EXPECT_EQ(Check({}, "jpg").state, ContentState::NotChecked);
    // A real picture under another name is checked as what it is.
    std::vector<RealFile> files = PlacedFiles();
    auto png = std::find_if(files.begin(), files.end(), [](const RealFile& f) { return f.type == "PNG"; });
    ASSERT_NE(png, files.end());
    // A real PNG under "dat" is still recognised as Png from its bytes and checked whole.
    ContentVerdict verdict = Check(png->bytes, "dat");
    EXPECT_EQ(verdict.state, ContentState::Whole);
    EXPECT_EQ(verdict.kind, ContentKind::Png);
}

// One row of a fixture's truth table: a file's name, whether it was deleted, and the hash of its
// original bytes.
struct Truth {
    std::string name;
    bool deleted { false };
    std::string sha256;
};

std::vector<Truth> LoadTruth(const std::string& image)
{
    // The table sits beside the image. Its name is the image path with the last four characters
    // dropped and ".truth.tsv" added.
    std::ifstream in(image.substr(0, image.size() - 4) + ".truth.tsv");
    std::vector<Truth> rows;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Truth row;
        int deleted = 0;
        std::uint64_t size = 0;
        // Columns are name, deleted flag, size and hash. The size is read and dropped, and a row
        // that fails to parse is skipped.
        if (fields >> row.name >> deleted >> size >> row.sha256) {
            row.deleted = deleted != 0;
            rows.push_back(row);
        }
    }
    return rows;
}

TEST(FragmentedJpegs, SaveReportsDamagedExactlyTheFilesThatDiffer)
{
    const std::string image = test::FixtureImage("frag_jpegs");
    const std::vector<Truth> truth = LoadTruth(image);
    ASSERT_GE(truth.size(), 12u);
    test::TempDir out;
    // Saves everything found on drive D:, with JSON output. Its "save" object carries the damaged
    // count and each damaged file's path and reason.
    test::CommandResult run = test::RunCommand(test::ShellQuote(test::CliPath()) + " -q --json --image "
        + test::ShellQuote(image) + " basic --drive D: --save-all " + test::ShellQuote(out.Path()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json save = nlohmann::json::parse(run.out).at("save");
    std::map<std::string, std::string> damaged; // lower-case name -> reason
    for (const auto& file : save.at("damagedFiles")) {
        std::string path = file.at("path");
        // Keys each damaged file by its lower-cased name after the last slash. The same name is
        // then looked up among the saved files.
        damaged[test::Lower(path.substr(path.rfind('/') + 1))] = file.at("reason");
    }
    EXPECT_EQ(save.at("damaged").get<std::size_t>(), damaged.size());
    const auto saved = test::SavedFiles(out.Path());
    int differ = 0, deletedIntact = 0;
    for (const Truth& row : truth) {
        SCOPED_TRACE(row.name);
        // Building a manifest entry from the truth row lets Candidates supply two names for a
        // deleted file: its name as stored, and its name with the first character replaced by "_".
        test::ManifestEntry entry { row.name, "file", 0, row.sha256, row.deleted };
        std::string name;
        // When both candidates exist among the saved files, the later one, the underscore form, is
        // used.
        for (const std::string& candidate : test::Candidates(entry)) {
            if (saved.count(candidate))
                name = candidate;
        }
        ASSERT_FALSE(name.empty()) << "not saved";
        // Each file must be listed as damaged exactly when its saved hash differs from the
        // original's.
        const bool same = saved.at(name) == row.sha256;
        EXPECT_EQ(damaged.count(name), same ? 0u : 1u) << (same ? damaged[name] : "intact by the check");
        differ += same ? 0 : 1;
        deletedIntact += same && row.deleted ? 1 : 0;
    }
    // The volume holds both cases: pictures the save got wrong and deleted
    // pictures it got right.
    EXPECT_GE(differ, 3);
    EXPECT_GE(deletedIntact, 2);
    // The human-readable output on standard error must carry the same damaged count.
    EXPECT_NE(run.err.find("damaged " + std::to_string(damaged.size())), std::string::npos) << run.err;
}

// The damage a save found is kept with the results: every later listing of
// the folder marks exactly the files the save reported damaged, with their
// reasons, and a new scan's results start without marks.
TEST(FragmentedJpegs, DamageMarksComeBackWithEveryListing)
{
    Session session;
    session.drives.listHardware = false;
    ASSERT_TRUE(session.catalog.AttachImage(test::FixtureImage("frag_jpegs")));
    std::string error;
    ASSERT_TRUE(SelectDriveTarget(session, 'D', &error)) << error;
    PrepareScanRange(session, "Basic Search");
    RecordingPage page;
    RunBasicScan(session, page);
    const TreeHandle root = session.results.resultTree.FirstRoot();
    ASSERT_NE(root, kNoItem);

    test::TempDir out;
    SaveContext save(session, page);
    // The save records one outcome per file in save.totals. An outcome's damage text is non-empty
    // when the check found the file damaged.
    SaveAllItems(save, out.Path());
    // Names compare without their first letter, which a deleted entry
    // loses (and the saved name may spell differently).
    std::map<std::string, std::string> reported; // saved name -> reason
    for (const FileOutcome& outcome : save.totals.outcomes) {
        if (!outcome.damage.empty())
            reported[outcome.path.substr(outcome.path.rfind('/') + 2)] = outcome.damage;
    }
    ASSERT_GE(reported.size(), 3u);
    // The session's damage store holds one record for each reported file.
    EXPECT_EQ(session.results.fileDamage.Count(), reported.size());

    // Lists the root folder afresh, then reapplies the stored damage. Returns each marked row's
    // name, without its first character, mapped to its reason.
    auto marks = [&] {
        FileList list;
        ListingContext listing { session, list };
        ListFolderContents(listing, root);
        RestoreDamage(session, list, root);
        std::map<std::string, std::string> marked;
        for (std::size_t row = 0; row < list.RowCount(); ++row) {
            if (!list.Damage(row).empty())
                marked[list.Cell(row, ListCol::Name).substr(1)] = list.Damage(row);
        }
        return marked;
    };
    EXPECT_EQ(marks(), reported);
    // A second listing must give the same marks, so restoring them neither loses nor duplicates
    // any.
    EXPECT_EQ(marks(), reported); // and again

    // Clearing the results, as a new scan does, must empty the damage store.
    ClearResults(session.results);
    EXPECT_EQ(session.results.fileDamage.Count(), 0u);
}

}
}
