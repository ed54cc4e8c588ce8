// `partitions TARGET`: Search More Partitions. On a disk (--disk N) the disk
// probe looks for FAT16, FAT32 and NTFS volumes that its partition table no
// longer lists; on a logical drive (--drive X:) the Deep page's range scan
// tests every sector of the drive. Prints what the search added.

#include "cli/cli_context.h"
#include "cli/drive_listing.h"
#include "drives/device_discovery.h"
#include "drives/drive_selection.h"
#include "recovery/partitions/partition_search.h"

#include <cstdio>

namespace stelvoran::cli {

namespace {

int RunPartitions(CliContext& context, const TargetOptions& options)
{
    Session& session = context.session;
    DriveState& drives = session.drives;
    bool onDrive = !options.drive.empty();
    if (onDrive == (options.disk >= 0))
        return UsageError("name either a disk (--disk N) or a drive (--drive X:)");
    if (options.partition >= 0)
        return UsageError("the search runs on a whole disk or a logical drive, not on a partition");
    if (onDrive && (options.drive.size() > 2 || (options.drive.size() == 2 && options.drive[1] != ':')))
        return UsageError("a drive is named by its letter, as D:");

    // The Deep page's button takes both disks and drives. The disks are not
    // searched automatically here, so that the search reports what it finds.
    drives.page = PageKind::Deep;
    if (!ListDevicesOrAsk(session, context.page))
        return kExitUsage;
    TreeHandle item = onDrive ? DriveItem(session, options.drive[0]) : DiskItem(session, options.disk);
    if (item == kNoItem)
        return UsageError(onDrive ? "no logical drive " + options.drive : "no disk " + std::to_string(options.disk));
    SelectDriveItem(session, item);

    int before = onDrive ? 0 : drives.partitions[static_cast<std::size_t>(options.disk)].count;
    std::string key = onDrive ? RecognisedKey(EntryOf(session, item)->devicePath) : std::string();
    std::size_t rowsBefore = session.results.recognisedPartitionTable.RowCount();
    if (!SearchMorePartitions(session, context.page))
        return UsageError("the search could not start");

    nlohmann::json added = nlohmann::json::array();
    if (onDrive) {
        const ResultTable& table = session.results.recognisedPartitionTable;
        for (std::size_t row = rowsBefore; row < table.RowCount(); ++row) {
            if (table.GetCell(row, RecognisedCol::SerialNo) != key)
                continue;
            added.push_back({ { "label", table.GetCell(row, RecognisedCol::FoundFileSystem) },
                { "fileSystem", table.GetCell(row, RecognisedCol::FileSystemName) },
                { "start", table.GetNumber(row, RecognisedCol::StartSector) },
                { "end", table.GetNumber(row, RecognisedCol::EndSector) } });
        }
    } else {
        const DiskPartitions& row = drives.partitions[static_cast<std::size_t>(options.disk)];
        for (int i = before; i < row.count && i < kMaxPartitions; ++i)
            added.push_back(PartitionJson(session, options.disk, i));
    }

    if (context.json) {
        std::printf("%s\n", nlohmann::json { { "added", added } }.dump(2).c_str());
    } else {
        for (const auto& find : added)
            std::printf("%s  %s  sectors %llu-%llu\n", find["label"].get<std::string>().c_str(),
                find["fileSystem"].get<std::string>().c_str(),
                static_cast<unsigned long long>(find["start"].get<std::uint64_t>()),
                static_cast<unsigned long long>(find["end"].get<std::uint64_t>()));
    }
    return added.empty() ? kExitNothingFound : kExitOk;
}

}

void AddPartitionsCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("partitions", "search a disk or a logical drive for lost partitions");
    auto options = std::make_shared<TargetOptions>();
    AddTargetOptions(*command, *options);
    command->callback([&context, options] { context.run = [&context, options] { return RunPartitions(context, *options); }; });
}

}
