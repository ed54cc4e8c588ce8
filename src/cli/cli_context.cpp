/*
 * Helpers every command shares. Chief among them is ApplyTarget, which turns the target options
 * into a scan target: a drive letter is tried first, then a disk with or without a partition. A
 * value of -1 or an empty string means that option was not given.
 */
#include "cli/cli_context.h"

#include "app/target_selection.h"

#include <cstdio>

namespace stelvoran::cli {

void AddTargetOptions(CLI::App& command, TargetOptions& options)
{
    command.add_option("--disk", options.disk, "physical disk number, as `disks` lists it");
    command.add_option("--partition", options.partition, "partition number on that disk, from 1");
    command.add_option("--drive", options.drive, "logical drive letter, as D:");
}

int UsageError(const std::string& reason)
{
    std::fprintf(stderr, "stelvoran-cli: %s\n", reason.c_str());
    return kExitUsage;
}

bool Interrupted()
{
    return ConsolePage::interrupted.load();
}

int InterruptedExit()
{
    std::fprintf(stderr, "stelvoran-cli: interrupted; what was written is kept\n");
    return kExitInterrupted;
}

bool ApplyTarget(CliContext& context, const TargetOptions& options)
{
    std::string error;
    bool ok = false;
    if (!options.drive.empty()) {
        // A drive named together with a disk or partition is refused, as in --drive D: --disk 0.
        if (options.disk >= 0 || options.partition >= 0) {
            UsageError("give either --drive or --disk, not both");
            return false;
        }
        if (options.drive.size() > 2 || (options.drive.size() == 2 && options.drive[1] != ':')) {
            UsageError("a drive is named by its letter, as D:");
            return false;
        }
        ok = SelectDriveTarget(context.session, options.drive[0], &error);
    } else if (options.disk >= 0) {
        ok = options.partition >= 0 ? SelectPartitionTarget(context.session, options.disk, options.partition, &error)
                                    : SelectDiskTarget(context.session, options.disk, &error);
    } else {
        error = "name a target: --drive X: or --disk N [--partition M]";
    }
    // Each failing branch leaves its reason in error, so the reason is printed once here.
    if (!ok)
        UsageError(error);
    return ok;
}

}
