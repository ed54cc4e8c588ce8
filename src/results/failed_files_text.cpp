/*
 * Builds the message that names the files whose outcome carries an error, listing at most `named`
 * of them.
 */
#include "results/failed_files_text.h"

namespace stelvoran {

std::string FailedFilesText(const std::vector<FileOutcome>& outcomes, std::size_t named)
{
    std::string text;
    std::size_t failed = 0;
    for (const FileOutcome& outcome : outcomes) {
        if (outcome.error.empty())
            continue;
        // Counting goes on past the cap: seven failures with named 5 list five files and end with
        // "and 2 more."
        if (failed++ < named)
            text += "\n" + outcome.path + ": " + outcome.error;
    }
    if (failed == 0)
        return {};
    if (failed > named)
        text += "\nand " + std::to_string(failed - named) + " more.";
    return "Not written:" + text;
}

}
