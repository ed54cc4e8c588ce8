// stelvoran-cli: the recovery engines for scripts, headless machines and tests.

#include "platform/heap_pages.h"
#include "platform/time_zone.h"
#include "cli/cli_context.h"

#include <csignal>
#include <cstdio>

namespace {

void OnInterrupt(int)
{
    stelvoran::cli::ConsolePage::interrupted.store(true);
}

// SIGINT and SIGTERM ask the running work to stop cleanly; the handler is
// reset after the first, so a second Ctrl-C ends the program at once.
void InstallInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}

int main(int argc, char** argv)
{
    using namespace stelvoran::cli;
    stelvoran::UseLargeHeapPages();
    stelvoran::PinLocalTimeZone();
    CliContext context;

    CLI::App app("Recovers deleted files and lost FAT and NTFS volumes from disks and disk images.", "stelvoran-cli");
    app.add_option("--image", context.images, "attach a raw disk image as the next physical disk")->check(CLI::ExistingFile);
    app.add_flag("--json", context.json, "print listings as one JSON document");
    app.add_flag("-q,--quiet", context.page.quiet, "print no progress");
    app.require_subcommand(1);

    AddDisksCommand(app, context);
    AddParamsCommand(app, context);
    AddPartitionsCommand(app, context);
    AddCarveCommand(app, context);
    AddBasicCommand(app, context);
    AddLogCommand(app, context);
    AddDeepCommand(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    for (const auto& image : context.images) {
        std::string error;
        if (!context.session.catalog.AttachImage(image, &error))
            return UsageError(error);
    }
    // An image whose probe hit a read error may show fewer drives than it holds.
    for (const auto& disk : context.session.catalog.Disks()) {
        if (!disk.probeError.empty())
            std::fprintf(stderr, "stelvoran-cli: %s: %s; its drives may be missing\n", disk.file.c_str(),
                disk.probeError.c_str());
    }

    InstallInterruptHandlers();
    if (!context.run)
        return UsageError("no command");
    return context.run();
}
