// `basic`: runs the Basic scan of a target, lists the result tree with each
// folder's files, saves every file below a folder, and writes the scan's
// recovery log.

#include "cli/cli_context.h"
#include "cli/filter_options.h"
#include "cli/scan_output.h"
#include "cli/volume_notes.h"
#include "recovery/basic_scan.h"
#include "recovery/listing/folder_listing.h"
#include "app/logs/recovery_log.h"
#include "app/target_selection.h"

namespace stelvoran::cli {

namespace {

struct BasicOptions {
    FilterOptions filter;
    TargetOptions target;
    bool list { false };
    std::string saveAll;
    std::string onExists;
    std::string logSave;
};

int RunBasic(CliContext& context, const BasicOptions& options)
{
    // The on-exists answer is recorded first so the saves in WriteListAndSave use it.
    ApplyOnExists(context, options.onExists);
    if (!ApplyTarget(context, options.target))
        return kExitUsage;
    Session& session = context.session;
    // The range is completed only after a target is applied, and the refusal check reads it.
    PrepareScanRange(session, "Basic Search");
    if (auto refusal = BasicSearchRefusal(session))
        return UsageError(*refusal);
    // The note is set before the scan so the page has it if nothing is found.
    context.page.nothingFoundNote = NothingFoundNote(session, false);
    RunBasicScan(session, context.page);
    // Emptiness is taken after the scan but only decides the status when listing and saving
    // succeed; a failing write status is returned instead.
    bool empty = IsResultEmpty(session);
    int status = WriteListAndSave(context, LogMode::Basic, options.logSave, options.list, options.saveAll,
        MakeFileFilter(options.filter));
    if (status != kExitOk)
        return status;
    return empty ? kExitNothingFound : kExitOk;
}

}

void AddBasicCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("basic", "run a Basic Search of a target, list or save what it finds");
    // Shared so the options outlive this function: CLI11 writes parsed values into the struct, and
    // the run closure keeps it alive.
    auto options = std::make_shared<BasicOptions>();
    AddTargetOptions(*command, options->target);
    command->add_flag("--list", options->list, "print the result tree with each folder's files");
    command->add_option("--save-all", options->saveAll, "save every file of every folder below DIR")
        ->type_name("DIR");
    AddFilterOptions(*command, options->filter);
    command->add_option("--on-exists", options->onExists, "answer for every file that exists already")
        ->check(CLI::IsMember({ "rename", "overwrite", "skip" }));
    command->add_option("--log-save", options->logSave, "write the recovery log of the scan to FILE")
        ->type_name("FILE");
    // The callback fires during parsing and only stores the command; RunBasic runs later through
    // context.run.
    command->callback([&context, options] { context.run = [&context, options] { return RunBasic(context, *options); }; });
}

}
