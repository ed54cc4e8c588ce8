// The saving machinery on a tiny hand-built FAT16 layout (one sector per
// cluster, cluster c filled with the byte c): chain following, loops,
// unreadable pieces, empty files; the collision answers; safe paths.

#include "platform/recording_page.h"
#include "platform/terminal_text.h"
#include "recovery/saving/safe_path.h"
#include "recovery/saving/save_files.h"
#include "app/session.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sector 0 unused, FAT 1 at sector 1, FAT 2 at sector 2, cluster c at
// sector 1 + c; 40 sectors in all, so clusters 2..38 exist on the image.
class TinyFat : public ::testing::Test {
protected:
    static constexpr std::uint32_t kSectors = 40;

    void SetUp() override
    {
        image = dir.Path() + "/tiny.img";
        bytes.assign(kSectors * 512, '\0');
        for (std::uint32_t cluster = 2; cluster + 1 < kSectors; ++cluster)
            std::fill_n(bytes.begin() + (1 + cluster) * 512, 512, static_cast<char>(cluster));
        session.target.devicePath = image;
        VolumeParams& p = session.scanParams;
        p.fileSystem = FsKind::Fat16;
        p.sectorsPerCluster = 1;
        p.sectorsPerFat = 1;
        p.firstFat = 1;
        p.secondFat = 2;
        p.cluster0Start = 1;
        out = dir.Path() + "/out";
        fs::create_directory(out);
    }

    void SetFat(std::uint32_t cluster, std::uint16_t next)
    {
        bytes[512 + cluster * 2] = static_cast<char>(next & 0xFF);
        bytes[512 + cluster * 2 + 1] = static_cast<char>(next >> 8);
    }

    SaveStatus Save(const std::string& name, std::uint64_t size, std::uint32_t firstCluster)
    {
        WriteAll(image, bytes);
        SaveRequest request;
        request.targetPath = out + "/" + name;
        request.name = name;
        request.size = size;
        request.firstCluster = firstCluster;
        return SaveRecoveredFile(context, request);
    }

    static std::string Clusters(std::initializer_list<int> clusters, std::size_t size)
    {
        std::string expected;
        for (int c : clusters)
            expected.append(512, static_cast<char>(c));
        expected.resize(size);
        return expected;
    }

    TempDir dir;
    std::string image;
    std::string out;
    std::string bytes;
    Session session;
    RecordingPage page;
    SaveContext context { session, page };
};

TEST_F(TinyFat, FollowsAChainThatEndsInFFF8)
{
    SetFat(2, 5);
    SetFat(5, 3);
    SetFat(3, 0xFFF8);
    ASSERT_EQ(Save("chain.bin", 1300, 2), SaveStatus::Saved);
    EXPECT_EQ(ReadAll(out + "/chain.bin"), Clusters({ 2, 5, 3 }, 1300));
    EXPECT_EQ(page.Text(TextRole::SaveBytes), "1300 / 1300 Bytes");
}

TEST_F(TinyFat, GuessedBytesAreNamedWithTheirReason)
{
    // A deleted file: its FAT entries are zero, so its clusters are taken
    // as contiguous.
    ASSERT_EQ(Save("deleted.bin", 1024, 10), SaveStatus::Saved);
    EXPECT_EQ(ReadAll(out + "/deleted.bin"), Clusters({ 10, 11 }, 1024));
    // A chain that loops back on itself before the file's size: saved as far
    // as the chain goes, not as contiguous clusters from its start.
    SetFat(20, 21);
    SetFat(21, 20);
    ASSERT_EQ(Save("loop.bin", 5 * 512, 20), SaveStatus::Saved);
    EXPECT_EQ(ReadAll(out + "/loop.bin"), Clusters({ 20, 21 }, 2 * 512));
    // A size beyond the data area is cut to it; the chain gives the bytes.
    SetFat(2, 5);
    SetFat(5, 3);
    SetFat(3, 0xFFF8);
    ASSERT_EQ(Save("huge.bin", 0xFFFFFFFFu, 2), SaveStatus::Saved);
    EXPECT_EQ(ReadAll(out + "/huge.bin"), Clusters({ 2, 5, 3 }, 3 * 512));
    // A sound chain is no guess.
    ASSERT_EQ(Save("chain.bin", 1300, 2), SaveStatus::Saved);

    const std::vector<SaveGuess>& guesses = context.totals.guesses;
    ASSERT_EQ(guesses.size(), 3u);
    EXPECT_EQ(guesses[0].path, out + "/deleted.bin");
    EXPECT_EQ(guesses[0].reason, GuessReason::ContiguousFallback);
    EXPECT_EQ(guesses[1].reason, GuessReason::ChainCutShort);
    EXPECT_EQ(guesses[1].recordedSize, 5u * 512);
    EXPECT_EQ(guesses[1].savedSize, 2u * 512);
    EXPECT_EQ(guesses[2].reason, GuessReason::SizeClamped);
    EXPECT_EQ(guesses[2].recordedSize, 0xFFFFFFFFu);
    EXPECT_EQ(guesses[2].savedSize, 3u * 512);
}

TEST_F(TinyFat, UnreadablePiecesAreZerosAndCounted)
{
    // Clusters 39 and 40 lie past the end of the image.
    ASSERT_EQ(Save("tail.bin", 3 * 512, 38), SaveStatus::Saved);
    std::string expected = Clusters({ 38 }, 512) + std::string(1024, '\0');
    EXPECT_EQ(ReadAll(out + "/tail.bin"), expected);
    EXPECT_EQ(context.totals.unreadablePieces, 2u);
}

TEST_F(TinyFat, EmptyAndZeroSizedEntries)
{
    // No cluster was ever allocated: an empty file.
    ASSERT_EQ(Save("empty.txt", 0, 0), SaveStatus::Saved);
    EXPECT_TRUE(fs::exists(out + "/empty.txt"));
    EXPECT_EQ(fs::file_size(out + "/empty.txt"), 0u);
    EXPECT_EQ(context.totals.filesRecordedEmpty, 0u);
    // Size 0 with a first cluster: empty too (the cluster is not the file's
    // any more), and named in the summary.
    ASSERT_EQ(Save("zero.bin", 0, 4), SaveStatus::Saved);
    EXPECT_EQ(fs::file_size(out + "/zero.bin"), 0u);
    EXPECT_EQ(context.totals.filesRecordedEmpty, 1u);
    ASSERT_EQ(context.totals.notes.size(), 1u);
    EXPECT_EQ(context.totals.notes[0], out + "/zero.bin: recorded size 0, saved as an empty file");
    EXPECT_EQ(context.totals.filesSaved, 2u);
}

// Every collision answer on a target that exists, and what a second
// collision in the same save does.
TEST_F(TinyFat, CollisionAnswers)
{
    struct Case {
        const char* label;
        CollisionReply reply;
        SaveStatus first;
        bool overwritten;     // the existing file now holds the new bytes
        bool renamed;         // the new bytes went to the _dd_ name
        bool askedAgain;      // the second collision opened the window again
    };
    const Case cases[] = {
        { "overwrite", { CollisionAnswer::Overwrite, false, {} }, SaveStatus::Saved, true, false, true },
        { "skip", { CollisionAnswer::Skip, false, {} }, SaveStatus::Skipped, false, false, true },
        { "overwrite all", { CollisionAnswer::OverwriteAll, false, {} }, SaveStatus::Saved, true, false, false },
        { "skip all", { CollisionAnswer::SkipAll, false, {} }, SaveStatus::Skipped, false, false, false },
        { "rename", { CollisionAnswer::Rename, false, {} }, SaveStatus::Saved, false, true, true },
        { "rename all", { CollisionAnswer::RenameAll, false, {} }, SaveStatus::Saved, false, true, false },
        { "cancel", { CollisionAnswer::SkipAll, true, {} }, SaveStatus::Stopped, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out);
        fs::create_directory(out);
        Session local;
        local.target.devicePath = image;
        local.scanParams = session.scanParams;
        local.duplicateCounter = 7;
        RecordingPage asker;
        asker.collisionReplies.push_back(c.reply);
        asker.defaultCollision = { CollisionAnswer::Skip, false, {} };
        SaveContext save(local, asker);
        WriteAll(image, bytes);
        WriteAll(out + "/Report.doc", "old");
        WriteAll(out + "/Other.doc", "old");

        SaveRequest request;
        request.targetPath = out + "/Report.doc";
        request.name = "Report.doc";
        request.size = 512;
        request.firstCluster = 12;
        EXPECT_EQ(SaveRecoveredFile(save, request), c.first);
        ASSERT_EQ(asker.collisions.size(), 1u);
        EXPECT_EQ(asker.collisions[0].proposedPath, out + "/Report_dd_7.doc");
        EXPECT_EQ(ReadAll(out + "/Report.doc") == Clusters({ 12 }, 512), c.overwritten);
        EXPECT_EQ(fs::exists(out + "/Report_dd_7.doc"), c.renamed);

        SaveRequest second;
        second.targetPath = out + "/Other.doc";
        second.name = "Other.doc";
        second.size = 512;
        second.firstCluster = 13;
        SaveRecoveredFile(save, second);
        EXPECT_EQ(asker.collisions.size() > 1, c.askedAgain);
        EXPECT_EQ(local.stopAll.load(), std::string(c.label) == "cancel");
    }
}

// The collision check creates a free target at once (one exclusive create,
// no look first); the save writes into that file. A target so created that
// no save took is removed when the next file is done, and a name that
// exists is still asked about.
TEST_F(TinyFat, TargetsCreatedByTheCollisionCheck)
{
    WriteAll(image, bytes);
    SaveRequest request;
    request.targetPath = out + "/ahead.bin";
    ASSERT_EQ(TargetPathFor(context, request), request.targetPath);
    EXPECT_TRUE(fs::exists(request.targetPath));
    ASSERT_EQ(Save("next.bin", 600, 5), SaveStatus::Saved);
    EXPECT_FALSE(fs::exists(request.targetPath));
    EXPECT_EQ(ReadAll(out + "/next.bin"), Clusters({ 5, 6 }, 600));
    EXPECT_TRUE(page.collisions.empty());

    WriteAll(out + "/taken.bin", "old");
    page.defaultCollision = { CollisionAnswer::Skip, false, {} };
    EXPECT_EQ(Save("taken.bin", 600, 5), SaveStatus::Skipped);
    EXPECT_EQ(page.collisions.size(), 1u);
    EXPECT_EQ(ReadAll(out + "/taken.bin"), "old");
}

TEST(SavePaths, ProposedFreeNames)
{
    TempDir dir;
    Session session;
    WriteAll(dir.Path() + "/Report_dd_0.doc", "x");
    EXPECT_EQ(ProposeFreeName(session, dir.Path() + "/Report.doc"), dir.Path() + "/Report_dd_1.doc");
    EXPECT_EQ(session.duplicateCounter, 1u);
    EXPECT_EQ(ProposeFreeName(session, dir.Path() + "/a.b/README"), dir.Path() + "/a.b/README_dd_1");
}

TEST(SavePaths, NamesFromTheMediumStayBelowTheDestination)
{
    struct Case {
        std::string name;
        std::string safe;
    };
    const Case cases[] = {
        { "..", "_.." },
        { ".", "_." },
        { "", "_" },
        { "../../etc/passwd", ".._.._etc_passwd" },
        { std::string("a\0b", 3), "a_b" },
        { "Übersicht.txt", "Übersicht.txt" },
        // Control characters would reach whoever lists the folder later.
        { "\x1B[2Jx\x07.txt", "_[2Jx_.txt" },
        { "a\x7F\x1F\tb", "a___b" },
        { "\xC2\x9B" "31m.jpg", "_31m.jpg" },     // C1 CSI, U+009B
        { "\xC2\xA0nbsp", "\xC2\xA0nbsp" },      // U+00A0 is no control
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeComponent(c.name), c.safe);
    // The listing shows the same characters escaped, byte by byte.
    const std::pair<std::string, std::string> shown[] = {
        { "\x1B[31mred\x07", "\\033[31mred\\007" },
        { "\xC2\x9B" "1m", "\\302\\2331m" },
        { "back\\slash", "back\\\\slash" },
        { "\x7F", "\\177" },
        { "Übersicht", "Übersicht" },
        { "\xC2", "\xC2" }, // a lone lead byte at the end is no control
    };
    for (const auto& [name, escaped] : shown)
        EXPECT_EQ(EscapeForTerminal(name), escaped);
    std::string longName = std::string(300, 'x') + ".jpg";
    std::string cut = SafeComponent(longName);
    EXPECT_LE(cut.size(), kMaxNameBytes);
    EXPECT_TRUE(cut.ends_with(".jpg"));
}

TEST(SavePaths, SymbolicLinksBelowTheDestinationAreNotFollowed)
{
    TempDir dir;
    std::string dest = dir.Path() + "/dest";
    std::string outside = dir.Path() + "/outside";
    fs::create_directories(dest);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, dest + "/link");
    EXPECT_EQ(CreateFoldersBelow(dest, { "link", "x" }), "");
    EXPECT_FALSE(fs::exists(outside + "/x"));
    EXPECT_EQ(CreateFoldersBelow(dest, { "..", "y" }), dest + "/_../y");

    // A target that is a symbolic link is not written through, even on overwrite.
    WriteAll(outside + "/victim", "keep");
    fs::create_symlink(outside + "/victim", dest + "/file.bin");
    Session session;
    RecordingPage page;
    page.defaultCollision = { CollisionAnswer::OverwriteAll, false, {} };
    SaveContext context(session, page);
    auto target = TargetFile::Create(context, dest + "/file.bin");
    EXPECT_FALSE(target.has_value());
    EXPECT_EQ(ReadAll(outside + "/victim"), "keep");
}

}
}
