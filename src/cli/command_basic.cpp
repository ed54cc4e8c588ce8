// `basic`: runs the Basic scan of a target, lists the result tree with each
// folder's files, and saves every file below a folder.

#include "cli/cli_context.h"
#include "fs/basic_scan.h"
#include "results/file_list.h"
#include "results/folder_listing.h"
#include "results/result_table.h"
#include "results/save_files.h"
#include "results/save_walk.h"
#include "storage/target_selection.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

namespace stelvoran::cli {

namespace {

struct BasicOptions {
    TargetOptions target;
    bool list { false };
    std::string saveAll;
    std::string onExists;
};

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

// Lists every folder of the result tree in pre-order, so that each folder is
// named and marked deleted by its parent's listing before it is printed.
void PrintListing(CliContext& context)
{
    Session& session = context.session;
    TreeModel& tree = session.results.resultTree;
    nlohmann::json folders = nlohmann::json::array();
    for (const auto& [item, depth] : tree.PreOrder()) {
        FileList list;
        ListingContext listing { session, list };
        ListFolderContents(listing, item);
        const FolderNode* node = tree.Folder(item);
        bool deleted = node && node->deleted != 0;
        std::string path = JoinParts(FolderPathParts(tree, item));
        nlohmann::json files = nlohmann::json::array();
        if (!context.json)
            std::printf("%s%s\n", path.empty() ? std::string(kRootName).c_str() : path.c_str(), deleted ? "  (deleted)" : "");
        for (std::size_t row = 0; row < list.RowCount(); ++row) {
            if (list.IsFolderRow(row))
                continue;
            std::string name = list.Cell(row, ListCol::Name);
            std::uint64_t size = ParseUnsigned(list.Cell(row, ListCol::Size));
            std::string date = list.Cell(row, ListCol::Date);
            std::string time = list.Cell(row, ListCol::Time);
            if (context.json)
                files.push_back({ { "name", name }, { "size", size }, { "date", date }, { "time", time } });
            else
                std::printf("    %-40s %12llu  %s %s\n", name.c_str(), static_cast<unsigned long long>(size), date.c_str(),
                    time.c_str());
        }
        if (context.json)
            folders.push_back({ { "path", path }, { "deleted", deleted }, { "files", std::move(files) } });
    }
    if (context.json) {
        nlohmann::json document = { { "folders", std::move(folders) } };
        // Names from damaged media may hold invalid UTF-8; replace it rather than fail.
        std::printf("%s\n", document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
}

int RunBasic(CliContext& context, const BasicOptions& options)
{
    static const std::map<std::string, CollisionAnswer> kAnswers = { { "rename", CollisionAnswer::RenameAll },
        { "overwrite", CollisionAnswer::OverwriteAll }, { "skip", CollisionAnswer::SkipAll } };
    if (!options.onExists.empty())
        context.page.onExists = kAnswers.at(options.onExists);
    if (!ApplyTarget(context, options.target))
        return kExitUsage;
    Session& session = context.session;
    PrepareScanRange(session, "Basic Search");
    RunBasicScan(session, context.page);
    bool empty = IsResultEmpty(session);

    if (options.list)
        PrintListing(context);

    if (!options.saveAll.empty()) {
        if (!CreateDirectoryPath(options.saveAll))
            return UsageError("cannot create the destination folder " + options.saveAll);
        session.stopAll = false;
        SaveContext save(session, context.page);
        SaveAllItems(save, options.saveAll);
        const SaveTotals& totals = save.totals;
        // Keep stdout one JSON document when a listing was printed as JSON.
        FILE* out = context.json && options.list ? stderr : stdout;
        std::fprintf(out, "Saved %llu files to %s, skipped %llu, failed %llu, unreadable pieces %llu%s\n",
            static_cast<unsigned long long>(totals.filesSaved), options.saveAll.c_str(),
            static_cast<unsigned long long>(totals.filesSkipped), static_cast<unsigned long long>(totals.filesFailed),
            static_cast<unsigned long long>(totals.unreadablePieces), save.StopAll() ? " (stopped)" : "");
        // Files that could not be restored faithfully say why, one line each.
        for (const auto& note : totals.notes)
            std::fprintf(out, "  %s\n", note.c_str());
    }
    return empty ? kExitNothingFound : kExitOk;
}

}

void AddBasicCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("basic", "run a Basic Search of a target, list or save what it finds");
    auto options = std::make_shared<BasicOptions>();
    AddTargetOptions(*command, options->target);
    command->add_flag("--list", options->list, "print the result tree with each folder's files");
    command->add_option("--save-all", options->saveAll, "save every file of every folder below DIR")
        ->type_name("DIR");
    command->add_option("--on-exists", options->onExists, "answer for every file that exists already")
        ->check(CLI::IsMember({ "rename", "overwrite", "skip" }));
    command->callback([&context, options] { context.run = [&context, options] { return RunBasic(context, *options); }; });
}

}
