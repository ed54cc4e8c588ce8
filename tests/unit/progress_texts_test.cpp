// The texts of long jobs that people read: the terminal's progress line and
// the save's list of files it could not write.

#include "cli/console_page.h"
#include "results/failed_files_text.h"

#include <gtest/gtest.h>

using namespace stelvoran;

// Each case checks how the line is built: the percent is padded to three characters ("  5%", "
// 45%", "100%"), and the rate and found texts follow it, each after a middle dot, only when they
// are not empty.
TEST(ProgressTexts, TerminalLineLeavesOutWhatIsNotKnown)
{
    struct Case {
        int percent;
        std::string rate;
        std::string found;
        std::string line;
    } cases[] = {
        { 5, "", "", "  5%" },
        { 45, "0:12 elapsed \xC2\xB7 0:30 left \xC2\xB7 45.6 MB/s", "3 Folders, 12 Files",
            " 45% \xC2\xB7 0:12 elapsed \xC2\xB7 0:30 left \xC2\xB7 45.6 MB/s \xC2\xB7 3 Folders, 12 Files" },
        { 100, "", "files 7 / 7", "100% \xC2\xB7 files 7 / 7" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::ConsolePage::ProgressLine(c.percent, c.rate, c.found), c.line);
}

TEST(ProgressTexts, FailedFilesAreNamedFirstFewThenCounted)
{
    std::vector<FileOutcome> outcomes;
    // No outcomes at all give an empty text, not a bare heading.
    EXPECT_EQ(FailedFilesText(outcomes), "");
    // Files saved with unreadable pieces are not failures.
    outcomes.push_back({ "/out/a.jpg", "", 2, "" });
    // An outcome with an empty error text is left out of the list, whatever its third field holds.
    EXPECT_EQ(FailedFilesText(outcomes), "");
    outcomes.push_back({ "/out/b.doc", "No space left on device", 0, "" });
    EXPECT_EQ(FailedFilesText(outcomes), "Not written:\n/out/b.doc: No space left on device");
    for (int i = 0; i < 7; ++i)
        outcomes.push_back({ "/out/f" + std::to_string(i), "Read-only file system", 0, "" });
    // With a limit of 3 and eight failed outcomes (b.doc and f0 to f6), three are named and the
    // other 8 - 3 = 5 are counted in the last line.
    const std::string text = FailedFilesText(outcomes, 3);
    EXPECT_EQ(text, "Not written:\n/out/b.doc: No space left on device\n/out/f0: Read-only file system\n"
                    "/out/f1: Read-only file system\nand 5 more.");
}
