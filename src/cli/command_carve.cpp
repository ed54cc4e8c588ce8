// `carve`: the Signature, Video and Photo searches. Finds files by their
// header bytes in the target's raw sectors, writes them below --dest in the
// carving pages' output folders, and prints the found-types table.

#include "recovery/carving/carving_scan.h"
#include "cli/carve_thumbnails.h"
#include "cli/cli_context.h"
#include "recovery/saving/destination_check.h"
#include "platform/terminal_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

namespace stelvoran::cli {

namespace {

// start and end stay empty unless given, so RunCarve can fall back to the target's range.
struct CarveOptions {
    TargetOptions target;
    std::string destination;
    std::string kind { "signature" };
    std::vector<std::string> types;
    bool noThorough { false };
    bool dryRun { false };
    bool listTypes { false };
    bool wholeRuns { false };
    std::string thumbnails; // --thumbnails DIR (photo only)
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
};

void PrintRefusals(const std::vector<std::string>& refusals)
{
    // Refusals are printed one per line and do not by themselves change the exit status.
    for (const auto& refusal : refusals)
        std::fprintf(stderr, "stelvoran-cli: %s\n", refusal.c_str());
}

// Ticks exactly the named types in the chooser; false (with the reason
// printed) when a name is not a type of the definition files.
bool SelectTypes(ExtensionList& list, const std::vector<std::string>& types)
{
    // With no --types, the chooser keeps the ticks it was loaded with.
    if (types.empty())
        return true;
    // All ticks are cleared first so only the named types end up checked; naming a type twice just
    // ticks it again.
    list.SetAllChecked(false);
    for (const auto& wanted : types) {
        std::string name = wanted;
        // A leading dot is dropped, so .JPG is looked up as JPG; the error quotes the name as
        // given.
        if (!name.empty() && name.front() == '.')
            name.erase(0, 1);
        int index = list.Find(name);
        if (index < 0) {
            UsageError("unknown file type " + wanted + " (the definition files do not define it)");
            return false;
        }
        list.Items()[static_cast<std::size_t>(index)].checked = true;
    }
    return true;
}

nlohmann::json FileRows(const std::vector<CarvedFileReport>& files)
{
    // One object per carved file, with its pass given by the pass's folder name.
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& file : files) {
        rows.push_back({ { "type", file.extension }, { "name", file.name }, { "path", file.path },
            { "firstSector", file.firstSector }, { "size", file.size }, { "pass", PassFolder(file.pass) },
            { "incomplete", file.incomplete } });
    }
    return rows;
}

void PrintFoundTypes(const CliContext& context, const CarvingState& state, CarveKind kind,
    const std::vector<CarvedFileReport>& files, const std::string& outputRoot)
{
    // The total counts the files reported, not the sum of the type rows.
    const std::uint64_t total = files.size();
    if (context.json) {
        nlohmann::json rows = nlohmann::json::array();
        // The Photo search keeps its counts in photoTypes and the others in foundTypes, with
        // different field names.
        if (kind == CarveKind::Photo) {
            for (const auto& row : state.photoTypes)
                rows.push_back({ { "type", row.extension }, { "found", row.count }, { "incomplete", row.incompleteFound },
                    { "folder", row.folderName } });
        } else {
            for (const auto& row : state.foundTypes) {
                rows.push_back({ { "type", row.fileType }, { "found", row.filesFound },
                    { "incomplete", row.incompleteFound }, { "lastName", row.lastName }, { "lastPath", row.lastPath } });
            }
        }
        // The damaged files as the save summary gives them.
        nlohmann::json damaged = nlohmann::json::array();
        for (const auto& file : files) {
            if (!file.damage.empty())
                damaged.push_back({ { "path", file.path }, { "reason", file.damage } });
        }
        // damaged carries the state's counter, while damagedFiles lists the paths with reasons;
        // JSON output ends here.
        nlohmann::json document = { { "kind", KindWord(kind) }, { "output", outputRoot }, { "total", total },
            { "types", rows }, { "files", FileRows(files) }, { "damaged", state.damagedFiles },
            { "damagedFiles", std::move(damaged) } };
        std::printf("%s\n", document.dump(2).c_str());
        return;
    }
    // The types with files, then how many of the searched types had none.
    std::printf("%-10s %s\n", "File Types", "No. of files found");
    // Types with no files are counted rather than printed. Rows JPG 3, PNG 0 and GIF 0 print JPG 3
    // and then (2 other types searched: none found).
    std::size_t none = 0;
    auto printRow = [&none](const std::string& type, std::uint64_t found, std::uint64_t incomplete) {
        if (found == 0)
            ++none;
        else if (incomplete == 0)
            std::printf("%-10s %llu\n", type.c_str(), static_cast<unsigned long long>(found));
        else
            std::printf("%-10s %llu (%llu incomplete)\n", type.c_str(), static_cast<unsigned long long>(found),
                static_cast<unsigned long long>(incomplete));
    };
    if (kind == CarveKind::Photo) {
        for (const auto& row : state.photoTypes)
            printRow(row.extension, row.count, row.incompleteFound);
    } else {
        for (const auto& row : state.foundTypes)
            printRow(row.fileType, row.filesFound, row.incompleteFound);
    }
    if (none > 0)
        std::printf("(%zu other type%s searched: none found)\n", none, none == 1 ? "" : "s");
    std::printf("%-10s %llu\n", "Total", static_cast<unsigned long long>(total));
    // Written files whose content fails their format's check, each with why
    // (a dry run writes and checks nothing).
    if (!outputRoot.empty()) {
        std::printf("%-10s %llu\n", "Damaged", static_cast<unsigned long long>(state.damagedFiles));
        for (const auto& file : files) {
            if (!file.damage.empty())
                std::printf("  %s: damaged: %s\n", EscapeForTerminal(file.path).c_str(),
                    EscapeForTerminal(file.damage).c_str());
        }
    }
    if (!outputRoot.empty() && total > 0)
        std::printf("Saved below %s\n", outputRoot.c_str());
}

// The definition files of a kind: general and advanced.
std::pair<std::string, std::string> DefinitionFiles(const std::string& folder, CarveKind kind)
{
    // Signature falls out of the switch to the return after it, which also serves any kind not
    // listed.
    switch (kind) {
    case CarveKind::Video:
        return { folder + "/" + kVideoGeneralFile, folder + "/" + kVideoAdvancedFile };
    case CarveKind::Photo:
        return { folder + "/" + kPhotoGeneralFile, folder + "/" + kPhotoAdvancedFile };
    case CarveKind::Signature:
        break;
    }
    return { folder + "/" + kSignatureGeneralFile, folder + "/" + kSignatureAdvancedFile };
}

// --list-types: the kind's types with their descriptions, as the type step
// lists them (sorted by extension).
int ListTypes(const CliContext& context, CarveKind kind, const std::string& folder)
{
    // --list-types reads the same two files the search itself would use.
    auto [general, advanced] = DefinitionFiles(folder, kind);
    ExtensionList list;
    DefinitionLoad load = LoadExtensionList(list, general, advanced, 0);
    if (!load.opened)
        return UsageError(load.error);
    list.SortByExtension();
    if (context.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& item : list.Items())
            rows.push_back({ { "type", item.text }, { "description", item.description } });
        std::printf("%s\n", nlohmann::json { { "kind", KindWord(kind) }, { "types", rows } }.dump(2).c_str());
        return kExitOk;
    }
    std::printf("%-10s %s\n", "Extension", "Description");
    for (const auto& item : list.Items())
        std::printf("%-10s %s\n", item.text.c_str(), item.description.c_str());
    return kExitOk;
}

int RunCarve(CliContext& context, const CarveOptions& options)
{
    // CLI11's IsMember check allows only signature, video or photo, so any other value reaching
    // here stays signature.
    CarveKind kind = CarveKind::Signature;
    if (options.kind == "video")
        kind = CarveKind::Video;
    else if (options.kind == "photo")
        kind = CarveKind::Photo;

    // The definition files lie beside the program; the Signature page's two
    // are proved at start whatever the page.
    const std::string folder = ProgramFolder();
    std::string error;
    // The Signature files are checked even for Video and Photo, and before --list-types, so a
    // missing file fails every carve.
    if (!CheckSignatureFiles(folder, &error))
        return UsageError(error);
    // Listing types returns before any target or destination is needed.
    if (options.listTypes)
        return ListTypes(context, kind, folder);

    // Option conflicts are refused before the target is applied, so a usage error never reaches a
    // device.
    if (kind == CarveKind::Photo && !options.types.empty())
        return UsageError("--types does not apply to --kind photo: the Photo search looks for every picture type");
    if (!options.thumbnails.empty()) {
        if (kind != CarveKind::Photo)
            return UsageError("--thumbnails applies to --kind photo only");
        if (!ThumbnailWriter::Available())
            return UsageError("--thumbnails is not available in this build (it was built without the desktop "
                              "program's libraries)");
        std::error_code thumbError;
        // The error from creating is ignored; whether a folder now exists decides.
        std::filesystem::create_directories(options.thumbnails, thumbError);
        if (!std::filesystem::is_directory(options.thumbnails, thumbError))
            return UsageError("the thumbnail folder " + options.thumbnails + " could not be created");
    }
    // Only a dry run may omit --dest.
    if (options.destination.empty() && !options.dryRun)
        return UsageError("name the destination folder with --dest DIR");
    std::error_code fsError;
    // A file standing where the destination should be is refused here; a missing folder is made
    // after the target is known.
    if (!options.destination.empty() && std::filesystem::exists(options.destination, fsError)
        && !std::filesystem::is_directory(options.destination, fsError))
        return UsageError("the destination " + options.destination + " is not a folder");

    if (!ApplyTarget(context, options.target))
        return kExitUsage;
    // The source check needs the session's target, so it follows ApplyTarget. A dry run still
    // checks the destination but creates nothing.
    if (!options.destination.empty()) {
        // Never write onto what is being recovered; then make the folder.
        if (DestinationOnSource(options.destination, SourceLocations(context.session)))
            return UsageError("the destination " + options.destination + " lies on the scanned source. " + kSameDriveText);
        if (!options.dryRun) {
            std::filesystem::create_directories(options.destination, fsError);
            if (!std::filesystem::is_directory(options.destination, fsError))
                return UsageError("the destination " + options.destination + " could not be created");
        }
    }
    Session& session = context.session;
    CarvingState& state = session.carving;
    CarveScanParams params;
    // --start and --end override the range the target selection filled.
    params.startSector = options.start.value_or(session.target.rangeStart);
    params.endSector = options.end.value_or(session.target.rangeEnd);
    // A dry run without --dest still needs a destination string, so it uses the current folder;
    // nothing is written there.
    params.destination = options.destination.empty() ? "." : options.destination;
    params.kind = kind;
    params.thorough = !options.noThorough;
    params.writeFiles = !options.dryRun;
    params.cutAtFormatEnd = !options.wholeRuns;
    // An empty range is refused too: --start 100 --end 100 fails because the end is not after the
    // start.
    if (params.endSector <= params.startSector) {
        static_cast<Page&>(context.page).ShowMessage(kEndBeforeStartMessage);
        return kExitUsage;
    }

    std::vector<CarvedFileReport> files;
    // Every report the scan makes is collected here for the table and the JSON.
    state.onReport = [&files](const CarvedFileReport& report) { files.push_back(report); };
    state.running.store(true);
    // stop is cleared so the scan does not begin already stopped.
    state.stop.store(false);
    DeviceBlockSource source(session.reader, session.target.devicePath);
    CarvingOutcome outcome;
    std::uint64_t thumbnailFailures = 0;
    if (kind == CarveKind::Photo) {
        auto [general, advanced] = DefinitionFiles(folder, kind);
        outcome = LoadPhotoDefinitions(state, general, advanced);
        PrintRefusals(outcome.refusals);
        if (!outcome.ok)
            return UsageError(outcome.error);
        // The writer lives until Finish below, outliving the handler that PhotoCarvingThread
        // calls.
        std::unique_ptr<ThumbnailWriter> thumbnails;
        PhotoHandler handler;
        if (!options.thumbnails.empty()) {
            thumbnails = std::make_unique<ThumbnailWriter>(options.thumbnails);
            handler = thumbnails->Handler();
        }
        outcome = PhotoCarvingThread(state, context.page, source, params, handler);
        if (thumbnails) {
            // Finish waits for the last thumbnails; any failures are reported now and raise the
            // exit status later.
            if (std::uint64_t failed = thumbnails->Finish()) {
                std::fprintf(stderr, "stelvoran-cli: %llu thumbnail%s could not be written below %s\n",
                    static_cast<unsigned long long>(failed), failed == 1 ? "" : "s", options.thumbnails.c_str());
                thumbnailFailures = failed;
            }
        }
    } else {
        // The paths go into params so the carving thread reads the same definition files.
        std::tie(params.generalPath, params.advancedPath) = DefinitionFiles(folder, kind);
        DefinitionLoad load = LoadExtensionList(state.extensions, params.generalPath, params.advancedPath, 0);
        if (!load.opened)
            return UsageError(load.error);
        // Sorted before the ticks are applied; the found-types rows and the signature records are
        // then built from the ticked list.
        state.extensions.SortByExtension();
        if (!SelectTypes(state.extensions, options.types))
            return kExitUsage;
        // A failing BuildFoundTypes is refused with the page's select-extension message.
        if (!BuildFoundTypes(state))
            return UsageError(kSelectExtensionMessage);
        load = LoadSignatureRecords(params.generalPath, &state.extensions, state.records);
        PrintRefusals(load.refusals);
        if (!load.opened)
            return UsageError(load.error);
        outcome = CarvingThread(state, context.page, source, params);
        PrintRefusals(outcome.refusals);
        if (!outcome.ok)
            return UsageError(outcome.error);
    }
    state.running.store(false);

    std::string outputRoot;
    // Builds the carving pages' output root: dest /data/out and /data/out/ both give
    // /data/out/Stelvoran/<kind word> Search, with no doubled slash.
    if (params.writeFiles)
        outputRoot = params.destination + (params.destination.back() == '/' ? "" : "/") + "Stelvoran/" + KindWord(kind)
            + " Search";
    // The table is printed before the exit status is chosen, so an interrupted or failing run
    // still shows what was found.
    PrintFoundTypes(context, state, kind, files, outputRoot);
    const std::uint64_t total = files.size();
    // Statuses are checked in order: interruption gives 130; a read failure that stopped the carve
    // gives 2; unwritten files or thumbnails give 3; otherwise 0 or 1 by the total.
    if (Interrupted())
        return InterruptedExit();
    if (state.readFailures > 0 && outcome.stopped) {
        return UsageError("the source could not be read and the carve was cancelled; the files listed were "
                          "written");
    }
    if (state.writeFailures > 0 || thumbnailFailures > 0) {
        // Thumbnail failures alone were already reported above, so only the status is returned.
        if (state.writeFailures == 0)
            return kExitFailures;
        std::fprintf(stderr, "stelvoran-cli: %s\n",
            (std::to_string(state.writeFailures) + " carved file" + (state.writeFailures == 1 ? " was" : "s were")
                + " not written completely below " + params.destination)
                .c_str());
        return kExitFailures;
    }
    return total > 0 ? kExitOk : kExitNothingFound;
}

}

void AddCarveCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("carve", "find files by their header bytes and save them below a folder");
    auto options = std::make_shared<CarveOptions>();
    AddTargetOptions(*command, options->target);
    command->add_option("--dest", options->destination, "folder below which the carved files are written");
    command->add_option("--kind", options->kind, "signature (all types), video or photo")
        ->check(CLI::IsMember({ "signature", "video", "photo" }));
    // Values are split on commas, so --types JPG,PNG gives two names.
    command->add_option("--types", options->types, "only these types, as JPG,PNG")->delimiter(',');
    command->add_flag("--no-thorough", options->noThorough, "skip the Thorough pass");
    command->add_option("--start", options->start, "first sector of the range");
    command->add_option("--end", options->end, "last sector of the range");
    command->add_flag("--dry-run", options->dryRun, "find and count the files, write nothing");
    command->add_flag("--list-types", options->listTypes, "print the kind's file types with their descriptions");
    command->add_option("--thumbnails", options->thumbnails,
        "photo only: write each carved picture's 100x100 thumbnail as DIR/<name>.png");
    command->add_flag("--whole-runs", options->wholeRuns,
        "do not cut files where their format ends: each runs to the next header or its type's maximum size");
    // Parsing only stores RunCarve in context.run; the options stay alive through the shared
    // pointer.
    command->callback([&context, options] { context.run = [&context, options] { return RunCarve(context, *options); }; });
}

}
