// `disks`: the drive tree as the command line shows it: the physical drives
// with their partitions (those a search found marked as found), then the
// logical drives.

#include "cli/cli_context.h"
#include "cli/drive_listing.h"
#include "drives/device_discovery.h"
#include "recovery/partitions/partition_search.h"

#include <cstdio>

namespace stelvoran::cli {

namespace {

int RunDisks(CliContext& context)
{
    Session& session = context.session;
    session.drives.page = PageKind::Basic;
    if (!ListDevicesOrAsk(session, context.page))
        return kExitUsage;
    // The Basic page searches the disks it lists without partitions.
    RunAutomaticSearch(session, context.page);

    if (context.json) {
        std::printf("%s\n", DriveTreeJson(session).dump(2).c_str());
        return kExitOk;
    }
    PrintDriveTree(session);
    return kExitOk;
}

}

void AddDisksCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("disks", "list the physical drives with their partitions, and the logical drives");
    command->callback([&context] { context.run = [&context] { return RunDisks(context); }; });
}

}
