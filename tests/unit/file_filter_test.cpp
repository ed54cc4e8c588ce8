// The find filter: names, types, deleted marks, sizes and dates as the rows
// show them; the texts the command line reads; the ticks kept per folder.

#include "results/file_filter.h"
#include "results/file_ticks.h"

#include <gtest/gtest.h>

using namespace stelvoran;

namespace {

// One row of the table below: a label printed on failure, the filter under test, the file facts it
// is judged on (name, size, date text, deleted flag) and the expected verdict.
struct FilterCase {
    const char* what;
    FileFilter filter;
    FileFacts file;
    bool matches;
};

// Sets only the name pattern. A pattern without wildcards matches as a case-insensitive substring
// ("cat" in "MyCAT.png"). One with * or ? must cover the whole name.
FileFilter Named(const char* pattern)
{
    FileFilter filter;
    filter.namePattern = pattern;
    return filter;
}

// Sets only the type list. Entries may be extensions with or without a leading dot, or a group
// name such as "Image File", all compared without regard to case.
FileFilter Typed(std::vector<std::string> types)
{
    FileFilter filter;
    filter.types = std::move(types);
    return filter;
}

}

TEST(FileFilter, MatchesByEachCondition)
{
    FileFilter deleted;
    deleted.deletedOnly = true;
    FileFilter sized;
    // Both bounds are inclusive: 200 matches, 201 and 99 do not.
    sized.minSize = 100;
    sized.maxSize = 200;
    FileFilter dated;
    // Dates are yyyymmdd keys. The row text "05-MAR-2023" becomes 20230305, inside
    // 20230101..20231231. A row with no date text is outside any date range.
    dated.since = 20230101;
    dated.until = 20231231;
    // Combines four conditions, so the last two cases show each must hold: size 5 fails minSize 10
    // while 50 passes.
    FileFilter all = Named("*.jpg");
    all.types = { "Image File" };
    all.deletedOnly = true;
    all.minSize = 10;

    const FilterCase cases[] = {
        { "empty filter", {}, { "x", 0, "", false }, true },
        { "substring any case", Named("cat"), { "MyCAT.png", 1, "", false }, true },
        { "substring missing", Named("dog"), { "MyCAT.png", 1, "", false }, false },
        { "wildcard whole name", Named("*.JPG"), { "img_001.jpg", 1, "", false }, true },
        { "wildcard is anchored", Named("img*"), { "old_img_001.jpg", 1, "", false }, false },
        { "question mark one char", Named("F?.TXT"), { "F1.TXT", 1, "", false }, true },
        { "question mark not zero", Named("F?.TXT"), { "F.TXT", 1, "", false }, false },
        { "star backtracks", Named("*a*b*c"), { "xaxbxbxc", 1, "", false }, true },
        { "star backtracks fails", Named("*a*b*c"), { "xaxbxcxb", 1, "", false }, false },
        { "extension with dot", Typed({ ".mp3" }), { "song.MP3", 1, "", false }, true },
        { "extension without dot", Typed({ "doc", "txt" }), { "a.TXT", 1, "", false }, true },
        { "extension other", Typed({ "doc" }), { "a.docx", 1, "", false }, false },
        { "no extension", Typed({ "doc" }), { "README", 1, "", false }, false },
        { "type group", Typed({ "image file" }), { "photo.Jpg", 1, "", false }, true },
        { "type group other", Typed({ "Image File" }), { "song.mp3", 1, "", false }, false },
        { "deleted only, deleted", deleted, { "a", 1, "", true }, true },
        { "deleted only, live", deleted, { "a", 1, "", false }, false },
        { "size inside", sized, { "a", 150, "", false }, true },
        { "size at both ends", sized, { "a", 200, "", false }, true },
        { "size below", sized, { "a", 99, "", false }, false },
        { "size above", sized, { "a", 201, "", false }, false },
        { "date inside", dated, { "a", 1, "05-MAR-2023", false }, true },
        { "date on the first day", dated, { "a", 1, "01-JAN-2023", false }, true },
        { "date before", dated, { "a", 1, "31-DEC-2022", false }, false },
        { "date after", dated, { "a", 1, "01-JAN-2024", false }, false },
        { "no date is outside", dated, { "a", 1, "", false }, false },
        { "every condition", all, { "x.jpg", 50, "", true }, true },
        { "every condition but one", all, { "x.jpg", 5, "", true }, false },
    };
    // Streaming the label names the failing row in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(c.filter.Matches(c.file), c.matches) << c.what;
    // Empty holds for a default filter only; deletedOnly alone already makes it non-empty.
    EXPECT_TRUE(FileFilter {}.Empty());
    EXPECT_FALSE(deleted.Empty());
}

TEST(FileFilter, ReadsSizesDatesAndTypeLists)
{
    EXPECT_EQ(ParseSizeText("0"), 0u);
    EXPECT_EQ(ParseSizeText("1500"), 1500u);
    // Suffixes are binary multiples and take either case: "4k" is 4 * 1024 = 4096.
    EXPECT_EQ(ParseSizeText("4k"), 4096u);
    EXPECT_EQ(ParseSizeText("2M"), 2u << 20);
    EXPECT_EQ(ParseSizeText("3G"), 3ull << 30);
    // Rejected cases are an empty text, a suffix without digits, a sign, a fraction and the
    // unknown suffix T. Also rejected are a number past 64 bits and 17179869184G, which is 2^34 *
    // 2^30 = 2^64 and overflows only after scaling.
    for (const char* bad : { "", "K", "-1", "1.5M", "12T", "99999999999999999999", "17179869184G" })
        EXPECT_FALSE(ParseSizeText(bad)) << bad;

    EXPECT_EQ(ParseIsoDate("2024-02-29"), 20240229u);
    EXPECT_EQ(ParseIsoDate("2000-02-29"), 20000229u);
    // 2024 and 2000 accept Feb 29, but 2023 and 1900 do not. Month and day are checked per month
    // (April has 30 days). Fields need four, two and two digits.
    for (const char* bad : { "2023-02-29", "1900-02-29", "2024-13-01", "2024-04-31", "2024-4-1", "24-04-01", "" })
        EXPECT_FALSE(ParseIsoDate(bad)) << bad;

    EXPECT_EQ(ListDateKey("05-MAR-2013"), 20130305u);
    // An unknown month or unreadable text gives key 0 rather than a failure.
    EXPECT_EQ(ListDateKey("05-ERR-2013"), 0u);
    EXPECT_EQ(ListDateKey("today"), 0u);

    // Splits on commas, trims surrounding spaces, drops empty entries, and keeps dots and inner
    // spaces.
    EXPECT_EQ(SplitTypeList(" jpg, .png,,Image File "), (std::vector<std::string> { "jpg", ".png", "Image File" }));
    EXPECT_TRUE(SplitTypeList("").empty());
}

TEST(FileTicks, CountsTicksAtAndBelowEachFolder)
{
    TreeModel tree;
    // Root holds A and C; A holds B.
    TreeHandle root = tree.InsertItem(kNoItem, "Root");
    TreeHandle a = tree.InsertItem(root, "A");
    TreeHandle b = tree.InsertItem(a, "B");
    TreeHandle c = tree.InsertItem(root, "C");
    FileTicks ticks;
    ticks.Set(tree, b, "one", true);
    // Ticks are keyed by folder and file key, so a repeated tick counts once: B holds two, and
    // root sees three.
    ticks.Set(tree, b, "one", true); // once only
    ticks.Set(tree, b, "two", true);
    ticks.Set(tree, c, "three", true);
    EXPECT_EQ(ticks.CountAtOrBelow(root), 3u);
    EXPECT_EQ(ticks.CountAtOrBelow(a), 2u);
    EXPECT_EQ(ticks.CountAtOrBelow(c), 1u);
    EXPECT_TRUE(ticks.Has(b, "two"));
    // Only folders that hold ticks are listed.
    EXPECT_EQ(ticks.Folders(), (std::vector<TreeHandle> { b, c }));

    ticks.Set(tree, b, "one", false);
    // Unticking a key that was never ticked changes nothing.
    ticks.Set(tree, b, "absent", false);
    EXPECT_EQ(ticks.CountAtOrBelow(a), 1u);

    // Drops the ticks of A and every folder below it, so root keeps only C's tick.
    ticks.ClearSubtree(tree, a);
    EXPECT_EQ(ticks.CountAtOrBelow(a), 0u);
    EXPECT_EQ(ticks.CountAtOrBelow(root), 1u);
    EXPECT_TRUE(ticks.KeysOf(b).empty());
    ticks.Clear();
    EXPECT_TRUE(ticks.Empty());
    EXPECT_EQ(ticks.CountAtOrBelow(root), 0u);
}
