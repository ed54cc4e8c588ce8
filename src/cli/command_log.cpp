// `log`: loads a recovery log instead of scanning, after checking that the
// disk or drive it was saved from is attached, then lists or saves from it
// exactly as the scan command that wrote it would, or writes it again.
//
// Questions (the same disk under another number, a drive under another
// letter) are asked on a terminal; otherwise they are answered yes, or no
// with --no.

#include "cli/cli_context.h"
#include "cli/filter_options.h"
#include "cli/scan_output.h"
#include "recovery/listing/folder_listing.h"
#include "app/logs/recovery_log.h"

namespace stelvoran::cli {

namespace {

struct LogOptions {
    FilterOptions filter;
    std::string file;
    bool list { false };
    std::string saveAll;
    std::string onExists;
    bool no { false };
    std::string logSave;
};

int RunLog(CliContext& context, const LogOptions& options)
{
    ApplyOnExists(context, options.onExists);
    context.page.assumeYes = !options.no;
    Session& session = context.session;

    // The head of the file says which page the log belongs to.
    int mode = CheckStartupLog(options.file, context.page);
    if (mode < 0)
        return UsageError("cannot open the recovery log " + options.file);
    if (mode == 0)
        return kExitUsage;
    const bool deep = mode == static_cast<int>(LogMode::Deep);
    session.drives.page = deep ? PageKind::Deep : PageKind::Basic;

    switch (LoadRecoveryLog(session, context.page, options.file, deep ? LogMode::Deep : LogMode::Basic)) {
    case LogLoadResult::Loaded:
        break;
    case LogLoadResult::NotOpened:
        return UsageError("cannot open the recovery log " + options.file);
    case LogLoadResult::Declined:
        return UsageError("the log was not loaded");
    default:
        // The reason was shown as the page's message.
        return kExitUsage;
    }

    // Written again before any listing, the log is the same file as the one loaded.
    int status = WriteListAndSave(context, deep ? LogMode::Deep : LogMode::Basic, options.logSave, options.list,
        options.saveAll,
        MakeFileFilter(options.filter));
    if (status != kExitOk)
        return status;
    return IsResultEmpty(session) ? kExitNothingFound : kExitOk;
}

}

void AddLogCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("log", "load a recovery log instead of scanning, list or save from it");
    auto options = std::make_shared<LogOptions>();
    command->add_option("FILE", options->file, "the recovery log (.QTF)")->required()->check(CLI::ExistingFile);
    command->add_flag("--list", options->list, "print the result tree with each folder's files");
    command->add_option("--save-all", options->saveAll, "save every file of every folder below DIR")
        ->type_name("DIR");
    AddFilterOptions(*command, options->filter);
    command->add_option("--on-exists", options->onExists, "answer for every file that exists already")
        ->check(CLI::IsMember({ "rename", "overwrite", "skip" }));
    command->add_flag("--no", options->no,
        "answer no when the disk or drive is attached under another number or letter (default: yes, or ask on a "
        "terminal)");
    command->add_option("--log-save", options->logSave, "write the loaded results as a recovery log to FILE")
        ->type_name("FILE");
    command->callback([&context, options] { context.run = [&context, options] { return RunLog(context, *options); }; });
}

}
