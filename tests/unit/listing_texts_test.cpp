// Texts and marks of the result lists: dates, times, type descriptions,
// folder paths, the file list's columns and the tri-state check marks.

#include "results/check_marks.h"
#include "results/date_text.h"
#include "recovery/listing/file_list.h"
#include "results/file_types.h"
#include "recovery/listing/folder_listing.h"
#include "platform/recording_page.h"
#include "results/result_stores.h"
#include "app/session.h"

#include <gtest/gtest.h>

namespace stelvoran {
namespace {

// Each value is read both as a FAT date and as a FAT time. Take (33 << 9) | (3 << 5) | 5 = 16997:
// as a date it is year 1980 + 33 = 2013, month 3, day 5. As a time it is hours 16997 >> 11 = 8,
// minutes (16997 >> 5) & 63 = 19 and seconds 5 * 2 = 10. Date and time are each refused on their
// own.
TEST(ListingTexts, FatDatesAndTimes)
{
    struct Case {
        std::uint16_t value;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        // Fields that name no day or time give empty texts.
        { 0, "", "00:00:00" },
        { static_cast<std::uint16_t>((33 << 9) | (3 << 5) | 5), "05-MAR-2013", "08:19:10" },
        { static_cast<std::uint16_t>((43 << 9) | (13 << 5) | 31), "", "" },
        { static_cast<std::uint16_t>((13 << 11) | (45 << 5) | 29), "", "13:45:58" },
        { 0xFFFF, "", "" },
        { static_cast<std::uint16_t>((20 << 9) | (2 << 5) | 29), "29-FEB-2000", "05:02:58" },
        { static_cast<std::uint16_t>((21 << 9) | (2 << 5) | 29), "", "05:18:58" },
        { static_cast<std::uint16_t>((21 << 9) | (4 << 5) | 31), "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFatDate(c.value), c.date) << c.value;
        EXPECT_EQ(FormatFatTime(c.value), c.time) << c.value;
    }
}

// FormatFileTime counts 100-nanosecond ticks from 1601, and 11644473600 seconds separate 1601 from
// 1970. The extra 1234567 ticks are about 0.12 s and do not show in the seconds.
TEST(ListingTexts, FileTimes)
{
    // 1,700,000,000 seconds after 1970 is 2023-11-14 22:13:20 UTC.
    std::uint64_t fileTime = (1700000000ull + 11644473600ull) * 10000000ull + 1234567;
    DateTimeText text = FormatFileTime(fileTime);
    EXPECT_EQ(text.date, "14-NOV-2023");
    EXPECT_EQ(text.time, "22:13:20");
    // Tick zero is the first day that can be shown. A value with the top bit set gives no date
    // text.
    EXPECT_EQ(FormatFileTime(0).date, "01-JAN-1601");
    EXPECT_EQ(FormatFileTime(0x8000000000000000ull).date, "");
    // The "DD-MMM-YYYY" form always takes 11 characters.
    EXPECT_EQ(TodayDateText().size(), 11u);
}

TEST(ListingTexts, TypeDescriptions)
{
    struct Case {
        const char* name;
        const char* description;
    };
    // The case of the extension matters. An all-lower or all-upper extension finds its
    // description, and a mixed one falls back to the upper-cased extension plus " File". No
    // extension gives plain "File".
    const Case cases[] = {
        { "REPORT.Doc", "DOC File" },
        { "report.doc", "Microsoft Word File" },
        { "REPORT.DOC", "Microsoft Word File" },
        { "photo.jpeg", "Image File" },
        { "README", "File" },
        { "notes.xyz", "XYZ File" },
        { "LOG.TXT", "Text file" },
        { "clip.mp4", "Video File" },
        { "a.b c", "File" }, // a space after the last dot: no extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTypeDescription(ExtensionOf(c.name)), c.description) << c.name;
}

TEST(ListingTexts, FileListColumns)
{
    // The deep list has one more column than the basic one, and it titles Debug1 after the sector
    // instead of the self cluster.
    FileList basic;
    FileList deep(true);
    ASSERT_EQ(basic.Columns().size(), 9u);
    ASSERT_EQ(deep.Columns().size(), 10u);
    EXPECT_EQ(basic.Columns()[ListCol::Debug1].title, "SelfCluster-Debug Info 1");
    EXPECT_EQ(deep.Columns()[ListCol::Debug1].title, "Sector-Debug Info 1");
    EXPECT_FALSE(basic.IsHidden(ListCol::Time));
    EXPECT_TRUE(basic.IsHidden(ListCol::Sfn));
    // A row given only two cells is padded to the full width. "FOLDER" in the second cell makes it
    // a folder row.
    std::size_t row = basic.AddRow({ "a", "FOLDER" });
    EXPECT_TRUE(basic.IsFolderRow(row));
    EXPECT_EQ(basic.Row(row).size(), 9u);
    basic.SetChecked(row, true);
    EXPECT_EQ(basic.CheckedRows(), std::vector<std::size_t> { row });
}

// Members are set up in declaration order, so tree must stay first: each handle is inserted into
// it. Every item starts unchecked.
struct SmallTree {
    TreeModel tree;
    TreeHandle root = tree.InsertItem(kNoItem, "Root");
    TreeHandle dcim = tree.InsertItem(root, "DCIM");
    TreeHandle photos = tree.InsertItem(dcim, "Photos");
    TreeHandle video = tree.InsertItem(dcim, "Video");
    TreeHandle music = tree.InsertItem(root, "Music");
    SmallTree()
    {
        for (const auto& [item, depth] : tree.PreOrder())
            tree.SetState(item, StateImage::Unchecked);
    }
};

// A path leaves out the root's name unless the root itself is asked for. Parts are joined with "
// \".
TEST(ListingTexts, FolderPaths)
{
    SmallTree t;
    EXPECT_EQ(FolderPath(t.tree, t.root), "Root");
    EXPECT_EQ(FolderPath(t.tree, t.photos), "DCIM \\Photos");
    EXPECT_TRUE(FolderPathParts(t.tree, t.root).empty());
    EXPECT_EQ(FolderPathParts(t.tree, t.photos), (std::vector<std::string> { "DCIM", "Photos" }));
}

// Toggling a checked or partly checked item unchecks its subtree, and toggling an unchecked one
// checks it. Each ancestor then shows whether all, some or none of its children are checked.
TEST(CheckMarks, CheckingCarriesDownAndUp)
{
    SmallTree t;
    TreeModel& tree = t.tree;
    ToggleCheck(tree, t.dcim);
    EXPECT_EQ(tree.State(t.photos), StateImage::Checked);
    EXPECT_EQ(tree.State(t.video), StateImage::Checked);
    EXPECT_EQ(tree.State(t.root), StateImage::Partial);

    // Unchecking one child leaves its parent and the root partly checked.
    ToggleCheck(tree, t.photos);
    EXPECT_EQ(tree.State(t.dcim), StateImage::Partial);
    EXPECT_EQ(tree.State(t.root), StateImage::Partial);

    // A partly checked item unchecks its whole subtree; with nothing
    // checked the root is unchecked again.
    ToggleCheck(tree, t.dcim);
    EXPECT_EQ(tree.State(t.video), StateImage::Unchecked);
    EXPECT_EQ(tree.State(t.root), StateImage::Unchecked);

    // Once DCIM and Music are both checked, every child of Root is, so Root turns checked.
    ToggleCheck(tree, t.dcim);
    ToggleCheck(tree, t.music);
    EXPECT_EQ(tree.State(t.root), StateImage::Checked);
}

// A tree holding only the miscellaneous folder counts as empty until resultsFound is set. The
// second check in the same scan returns false and does not tell the page again.
TEST(Listing, NothingFoundShowsOncePerScan)
{
    Session session;
    RecordingPage page;
    AddFolderNode(session.results, kNoItem, "QZR_Miscellaneous", kMiscellaneousSelf, 0, 0, 0, 0, 0);
    EXPECT_TRUE(IsResultEmpty(session));
    EXPECT_TRUE(CheckNothingFound(session, page, false));
    EXPECT_FALSE(CheckNothingFound(session, page, false));
    EXPECT_EQ(page.nothingFoundCount, 1);
    session.resultsFound = true;
    EXPECT_FALSE(IsResultEmpty(session));
}

}
}
