// `deep`: runs the Deep scan of a target's sector range for FAT16, FAT32 or
// NTFS, lists what it rebuilds, saves every file and writes the recovery log.

#include "cli/cli_context.h"
#include "cli/filter_options.h"
#include "cli/scan_output.h"
#include "cli/volume_notes.h"
#include "recovery/deep_scan.h"
#include "recovery/listing/folder_listing.h"
#include "app/logs/recovery_log.h"
#include "drives/disk_partition_rows.h"
#include "app/target_selection.h"

#include <optional>

namespace stelvoran::cli {

namespace {

// Holds what CLI11 parses for `deep`. A shared_ptr to it is kept by both the parser and the run
// closure, so it outlives AddDeepCommand; start and end stay empty unless given, and
// ApplyDeepRange then falls back to the target's own bounds.
struct DeepOptions {
    FilterOptions filter;
    TargetOptions target;
    std::string fileSystem;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    bool list { false };
    std::string saveAll;
    std::string onExists;
    std::string logSave;
};

// Fills the target's range by the Deep page's rules (a whole disk from
// sector 0), then narrows it to --start/--end. False after a one-line
// reason when the narrowed range leaves the target.
bool ApplyDeepRange(CliContext& context, const DeepOptions& options)
{
    Session& session = context.session;
    ScanTarget& target = session.target;
    // Set before PrepareScanRange runs, so that the Deep range of a whole disk begins at its first
    // sector.
    if (target.selectionKind == SelectionKind::HardDisk)
        target.rangeStart = 0;
    PrepareScanRange(session, ModeName(PageKind::Deep));
    // Assigned after PrepareScanRange, so --fs decides the file system whatever the range
    // preparation left there.
    target.fileSystem = FsKindOrUnknown(options.fileSystem);

    const std::uint64_t first = target.startSector;
    const std::uint64_t last = target.endSector;
    const std::uint64_t start = options.start.value_or(first);
    const std::uint64_t end = options.end.value_or(last);
    const std::string bounds = std::to_string(first) + " to " + std::to_string(last);
    // The end is exclusive (--end is the sector after the last), so a valid start is first <=
    // start < last. For a target of 2048 to 10000, a --start of 2047 or 10000 is rejected and 2048
    // to 9999 passes.
    if (start < first || start >= last) {
        UsageError("--start " + std::to_string(start) + " lies outside the target's sectors " + bounds);
        return false;
    }
    // The end must lie after the start and not past the target's end, so at least one sector is
    // searched. With a --start of 5000 on the target above, an --end of 5000 or 10001 is rejected
    // and 10000 passes.
    if (end <= start || end > last) {
        UsageError("--end " + std::to_string(end) + " lies outside the target's sectors " + bounds + " or not after --start");
        return false;
    }
    // The target is narrowed only after both checks pass, so a rejected range leaves the prepared
    // one in place.
    target.startSector = start;
    target.endSector = end;
    return true;
}

// Applies the on-exists answer, the target and the range, then scans, lists, saves and logs. A bad
// target or range exits as a usage error before any scan runs.
int RunDeep(CliContext& context, const DeepOptions& options)
{
    ApplyOnExists(context, options.onExists);
    Session& session = context.session;
    session.drives.page = PageKind::Deep;
    if (!ApplyTarget(context, options.target) || !ApplyDeepRange(context, options))
        return kExitUsage;
    AppendDiskPartitionRows(session);
    // Worked out before the scan, so ShowNothingFound prints this note in place of its default
    // text.
    context.page.nothingFoundNote = NothingFoundNote(session, true);
    RunDeepScan(session, context.page);
    const bool empty = IsResultEmpty(session);
    // The NTFS and exFAT sweeps end without the window; say it all the same.
    if (empty && !context.page.nothingFoundShown)
        context.page.ShowNothingFound(true);
    // Listing, saving and the log run even when the scan found nothing, so an empty scan can still
    // be logged.
    int status = WriteListAndSave(context, LogMode::Deep, options.logSave, options.list, options.saveAll,
        MakeFileFilter(options.filter));
    if (status != kExitOk)
        return status;
    // A failed write outranks the empty result. An empty scan whose output succeeded exits with
    // kExitNothingFound.
    return empty ? kExitNothingFound : kExitOk;
}

}

// The callback only stores a closure in context.run, so the scan runs after parsing has finished
// and not while options are still being read.
void AddDeepCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("deep",
        "run a Deep Search of a target's sectors for lost FAT, exFAT or NTFS volumes, list or save what it finds");
    auto options = std::make_shared<DeepOptions>();
    AddTargetOptions(*command, options->target);
    command->add_option("--fs", options->fileSystem, "file system to search for")
        ->required()
        ->check(CLI::IsMember({ "FAT16", "FAT32", "NTFS", "exFAT", "FAT12" }));
    command->add_option("--start", options->start, "first sector to search, absolute on the disk (default: the target's first)")
        ->type_name("S");
    command->add_option("--end", options->end, "sector after the last one to search (default: the target's end)")
        ->type_name("E");
    command->add_flag("--list", options->list, "print the result tree with each folder's files");
    command->add_option("--save-all", options->saveAll, "save every file of every folder below DIR")
        ->type_name("DIR");
    AddFilterOptions(*command, options->filter);
    command->add_option("--on-exists", options->onExists, "answer for every file that exists already")
        ->check(CLI::IsMember({ "rename", "overwrite", "skip" }));
    command->add_option("--log-save", options->logSave, "write the recovery log of the scan to FILE")
        ->type_name("FILE");
    command->callback([&context, options] { context.run = [&context, options] { return RunDeep(context, *options); }; });
}

}
