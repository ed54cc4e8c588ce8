#include "cli/scan_output.h"

#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/listing/list_selection.h"
#include "recovery/listing/listing_in_order.h"
#include "results/result_table.h"
#include "recovery/saving/save_files.h"
#include "results/save_guess.h"
#include "recovery/saving/save_walk.h"
#include "platform/terminal_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

namespace stelvoran::cli {

namespace {

std::string JoinParts(const std::vector<std::string>& parts)
{
    std::string path;
    for (const auto& part : parts) {
        if (!path.empty())
            path += '/';
        path += part;
    }
    return path;
}

}

void ApplyOnExists(CliContext& context, const std::string& onExists)
{
    static const std::map<std::string, CollisionAnswer> kAnswers = { { "rename", CollisionAnswer::RenameAll },
        { "overwrite", CollisionAnswer::OverwriteAll }, { "skip", CollisionAnswer::SkipAll } };
    auto found = kAnswers.find(onExists);
    if (found != kAnswers.end())
        context.page.onExists = found->second;
}

namespace {

// The rows of a listed folder that the listing shows: its file rows, those
// that pass the filter when there is one. The filter reads the list by row;
// then the rows leave it whole, so printing takes no lock or copy per cell.
std::vector<FileList::TakenRow> ShownFileRows(const ScanContext& session, FileList& list, TreeHandle item,
    const FileFilter& filter)
{
    std::vector<bool> passes;
    if (!filter.Empty()) {
        passes.resize(list.RowCount());
        for (std::size_t row = 0; row < passes.size(); ++row)
            passes[row] = !list.IsFolderRow(row) && RowPassesFilter(session, list, row, item, filter);
    }
    std::vector<FileList::TakenRow> rows = list.TakeRows();
    std::size_t kept = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].IsFolder() || (!filter.Empty() && (row >= passes.size() || !passes[row])))
            continue;
        if (kept != row)
            rows[kept] = std::move(rows[row]);
        ++kept;
    }
    rows.resize(kept);
    return rows;
}

// No file holds more than its device: a larger recorded size is flagged,
// since saving cuts it to the device's length.
bool IsBeyondDevice(std::uint64_t size, std::uint64_t deviceBytes)
{
    return deviceBytes != 0 && size > deviceBytes;
}

// "    NAME SIZE  DATE TIME": the name left-aligned in 40 bytes and the size
// right-aligned in 12, built by hand since a listing prints one line per
// file. Deleted files carry their state in brackets; live files no mark.
void AppendFileLine(std::string& text, const FileList::TakenRow& row, std::uint64_t deviceBytes)
{
    const std::vector<std::string>& cells = row.cells;
    const std::size_t start = text.size();
    text += "    ";
    text += EscapeForTerminal(cells[ListCol::Name]);
    if (text.size() - start < 44)
        text.append(44 - (text.size() - start), ' ');
    const std::uint64_t size = ParseUnsigned(cells[ListCol::Size]);
    const std::string sizeText = std::to_string(size);
    text.append(sizeText.size() < 12 ? 13 - sizeText.size() : 1, ' ');
    text += sizeText;
    text += "  ";
    text += cells[ListCol::Date];
    text += ' ';
    text += cells[ListCol::Time];
    if (IsDeletedState(row.state)) {
        text += "  [";
        text += FileStateText(row.state);
        text += ']';
    }
    if (IsBeyondDevice(size, deviceBytes))
        text += "  (size larger than the device; cut when saved)";
    text += '\n';
}

nlohmann::json FileJson(const FileList::TakenRow& row, std::uint64_t deviceBytes)
{
    const std::vector<std::string>& cells = row.cells;
    const std::uint64_t size = ParseUnsigned(cells[ListCol::Size]);
    nlohmann::json file = { { "name", cells[ListCol::Name] }, { "size", size }, { "date", cells[ListCol::Date] },
        { "time", cells[ListCol::Time] } };
    if (row.state != FileState::Unknown)
        file["state"] = std::string(FileStateText(row.state));
    if (IsBeyondDevice(size, deviceBytes))
        file["note"] = "size-clamped";
    return file;
}

}

// Each folder is listed in pre-order, so that it is named and marked deleted
// by its parent's listing before it is printed. Names are printed with their
// control characters escaped, so a name cannot drive the terminal.
void PrintListing(CliContext& context, bool deepPage, nlohmann::json& document, const FileFilter& filter)
{
    Session& session = context.session;
    TreeModel& tree = session.results.resultTree;
    // A filtered listing shows the folders on the paths of matching files only.
    const bool filtered = !filter.Empty();
    const FilterMatches matches = filtered ? FindFilterMatches(session, filter, deepPage) : FilterMatches {};
    std::vector<TreeHandle> items;
    for (const auto& [item, depth] : tree.PreOrder()) {
        if (!filtered || matches.shown.count(item) != 0)
            items.push_back(item);
    }
    const std::uint64_t deviceBytes = session.reader.OpenDevice(session.target.devicePath).ByteLength();
    // The file lines are made on the thread that listed the files, while
    // their rows are at hand; only the folder lines need the tree.
    FolderRowsToText toText;
    if (!context.json) {
        toText = [&](TreeHandle item, FileList& list) {
            std::string text;
            for (const FileList::TakenRow& row : ShownFileRows(session, list, item, filter))
                AppendFileLine(text, row, deviceBytes);
            return text;
        };
    }
    nlohmann::json folders = nlohmann::json::array();
    const auto take = [&](TreeHandle item, FileList& list, const std::string& text) {
        const FolderNode* node = tree.Folder(item);
        const bool deleted = node && node->deleted != 0;
        const std::string path = JoinParts(FolderPathParts(tree, item));
        if (context.json) {
            nlohmann::json files = nlohmann::json::array();
            for (const FileList::TakenRow& row : ShownFileRows(session, list, item, filter))
                files.push_back(FileJson(row, deviceBytes));
            folders.push_back({ { "path", path }, { "deleted", deleted }, { "files", std::move(files) } });
            return true;
        }
        std::printf("%s%s\n", path.empty() ? std::string(kRootName).c_str() : EscapeForTerminal(path).c_str(),
            deleted ? "  (deleted)" : "");
        std::fwrite(text.data(), 1, text.size(), stdout);
        return true;
    };
    ListFoldersInOrder(session, deepPage, items, take, toText);
    if (context.json)
        document["folders"] = std::move(folders);
}

int SaveAllAndReport(CliContext& context, const std::string& destination, nlohmann::json& document,
    const FileFilter& filter)
{
    if (!CreateDirectoryPath(destination))
        return UsageError("cannot create the destination folder " + destination);
    Session& session = context.session;
    session.stopAll = false;
    SaveContext save(session, context.page);
    if (filter.Empty())
        SaveAllItems(save, destination);
    else
        SaveMatchingItems(save, destination, filter);
    context.page.EndProgress();
    const SaveTotals& totals = save.totals;
    // Keep stdout for the JSON document when one is printed.
    FILE* out = context.json ? stderr : stdout;
    std::fprintf(out, "Saved %llu files to %s, skipped %llu, failed %llu, damaged %llu, unreadable pieces %llu%s\n",
        static_cast<unsigned long long>(totals.filesSaved), EscapeForTerminal(destination).c_str(),
        static_cast<unsigned long long>(totals.filesSkipped), static_cast<unsigned long long>(totals.filesFailed),
        static_cast<unsigned long long>(totals.filesDamaged), static_cast<unsigned long long>(totals.unreadablePieces),
        save.StopAll() ? " (stopped)" : "");
    // Each file that failed says why; each with unreadable pieces says how
    // many; each whose content fails its format's check says what broke.
    nlohmann::json files = nlohmann::json::array();
    nlohmann::json damaged = nlohmann::json::array();
    for (const FileOutcome& outcome : totals.outcomes) {
        const std::string shown = EscapeForTerminal(outcome.path);
        if (!outcome.error.empty())
            std::fprintf(out, "  %s: not written: %s\n", shown.c_str(), outcome.error.c_str());
        if (outcome.unreadablePieces > 0)
            std::fprintf(out, "  %s: %llu unreadable pieces written as zeros\n", shown.c_str(),
                static_cast<unsigned long long>(outcome.unreadablePieces));
        if (!outcome.damage.empty()) {
            std::fprintf(out, "  %s: damaged: %s\n", shown.c_str(), EscapeForTerminal(outcome.damage).c_str());
            damaged.push_back({ { "path", outcome.path }, { "reason", outcome.damage } });
            // A file listed only for its damage stays out of "files", which
            // lists what could not be written or read.
            if (outcome.error.empty() && outcome.unreadablePieces == 0)
                continue;
        }
        files.push_back({ { "path", outcome.path }, { "error", outcome.error },
            { "unreadablePieces", outcome.unreadablePieces } });
    }
    // Files that could not be restored faithfully say why, one line each.
    for (const auto& note : totals.notes)
        std::fprintf(out, "  %s\n", EscapeForTerminal(note).c_str());
    // Files whose bytes rest on an assumption, so the user knows to check them.
    nlohmann::json guesses = nlohmann::json::array();
    for (const SaveGuess& guess : totals.guesses) {
        std::fprintf(out, "  %s: guessed: %s\n", EscapeForTerminal(guess.path).c_str(), GuessReasonText(guess).c_str());
        guesses.push_back({ { "path", guess.path }, { "reason", std::string(GuessReasonWord(guess.reason)) },
            { "recordedSize", guess.recordedSize }, { "savedSize", guess.savedSize },
            { "text", GuessReasonText(guess) } });
    }
    if (totals.filesRecordedEmpty > 0)
        std::fprintf(out, "%llu files have a recorded size of 0 and were saved empty; a carving search may find their "
                          "content\n",
            static_cast<unsigned long long>(totals.filesRecordedEmpty));
    // Files that were to be written and were not (failed, or never reached
    // because the save stopped) make the save one that finished with failures.
    const std::uint64_t notHandled = totals.filesTotal > totals.filesDone ? totals.filesTotal - totals.filesDone : 0;
    const std::uint64_t notWritten = totals.filesFailed + notHandled;
    document["save"] = { { "saved", totals.filesSaved },
        { "skipped", totals.filesSkipped }, { "failed", totals.filesFailed }, { "damaged", totals.filesDamaged },
        { "damagedFiles", std::move(damaged) }, { "notReached", notHandled },
        { "unreadablePieces", totals.unreadablePieces }, { "stopped", save.StopAll() }, { "files", std::move(files) },
        { "notes", totals.notes }, { "guesses", std::move(guesses) }, { "destination", destination } };
    if (notWritten > 0) {
        std::fprintf(stderr, "stelvoran-cli: %llu of %llu files could not be written%s\n",
            static_cast<unsigned long long>(notWritten), static_cast<unsigned long long>(totals.filesTotal),
            notHandled > 0 ? (" (" + std::to_string(notHandled) + " not reached after the save stopped)").c_str() : "");
        return kExitFailures;
    }
    // Pieces that could not be read were written as zeros: the files are
    // there, but not all of their bytes are the medium's.
    if (totals.unreadablePieces > 0)
        return kExitFailures;
    return kExitOk;
}

nlohmann::json ScanJson(const ReadDamage& damage)
{
    nlohmann::json scan = { { "unreadableSectors", damage.unreadableSectors } };
    if (damage.unreadableSectors > 0)
        scan["firstUnreadableSector"] = damage.firstUnreadable;
    if (damage.endedAt) {
        scan["stoppedAtSector"] = *damage.endedAt;
        scan["endSector"] = damage.plannedEnd;
    }
    return scan;
}

int WriteListAndSave(CliContext& context, LogMode mode, const std::string& logSave, bool list,
    const std::string& saveAll, const FileFilter& filter)
{
    // A scan that was interrupted is neither logged, listed nor saved.
    if (Interrupted())
        return InterruptedExit();
    // The log is written before any listing, from the tree as the scan or load left it.
    if (!logSave.empty() && !SaveRecoveryLog(context.session, context.page, logSave, mode))
        return UsageError("cannot write the recovery log " + logSave);
    nlohmann::json document = nlohmann::json::object();
    context.page.EndProgress();
    if (list)
        PrintListing(context, mode == LogMode::Deep, document, filter);
    int status = kExitOk;
    if (!saveAll.empty())
        status = SaveAllAndReport(context, saveAll, document, filter);
    const ReadDamage& damage = context.session.readDamage;
    if (context.json && !document.empty()) {
        document["scan"] = ScanJson(damage);
        // Names from damaged media may hold invalid UTF-8; replace it rather than fail.
        std::printf("%s\n", document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    if (status == kExitUsage)
        return status;
    if (Interrupted())
        return InterruptedExit();
    // Sectors the scan could not read may hide folders and files: the
    // result is not complete.
    if (damage.Any()) {
        // The scan's own report said it already when nothing was added since.
        const std::string text = DescribeReadDamage(damage);
        if (!context.page.WasShown(text))
            std::fprintf(stderr, "stelvoran-cli: %s\n", text.c_str());
        return kExitFailures;
    }
    return status;
}

}
