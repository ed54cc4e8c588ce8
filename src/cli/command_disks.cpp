// `disks`: the drive tree as the command line shows it.

#include "cli/cli_context.h"
#include "platform/format_size.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace stelvoran::cli {

namespace {

int RunDisks(CliContext& context)
{
    const DeviceCatalog& catalog = context.session.catalog;
    auto disks = catalog.Disks();
    auto drives = catalog.Drives();

    if (context.json) {
        nlohmann::json physical = nlohmann::json::array();
        for (const auto& disk : disks) {
            nlohmann::json partitions = nlohmann::json::array();
            for (const auto& drive : drives) {
                if (drive.disk != disk.number || drive.partitionNumber == 0)
                    continue;
                partitions.push_back({ { "number", drive.partitionNumber },
                    { "label", "Partition - " + std::to_string(drive.partitionNumber) + " ( " + drive.fileSystem + " )" },
                    { "fileSystem", drive.fileSystem }, { "start", drive.startSector }, { "end", drive.endSector } });
            }
            physical.push_back({ { "number", disk.number }, { "label", DiskLabel(disk) }, { "path", disk.file },
                { "sectors", disk.sectorCount }, { "partitions", partitions } });
        }
        nlohmann::json logical = nlohmann::json::array();
        for (const auto& drive : drives) {
            logical.push_back({ { "letter", std::string(1, drive.letter) + ":" }, { "label", DriveLabel(drive) },
                { "path", drive.file }, { "fileSystem", drive.fileSystem }, { "disk", drive.disk },
                { "start", drive.startSector }, { "end", drive.endSector } });
        }
        nlohmann::json document = { { "physical", physical }, { "logical", logical } };
        std::printf("%s\n", document.dump(2).c_str());
        return kExitOk;
    }

    std::printf("My Computer\n  Physical Drives\n");
    for (const auto& disk : disks) {
        std::printf("    %s  [%s]\n", DiskLabel(disk).c_str(), disk.file.c_str());
        for (const auto& drive : drives) {
            if (drive.disk == disk.number && drive.partitionNumber != 0)
                std::printf("      Partition - %u ( %s )  sectors %llu-%llu\n", drive.partitionNumber,
                    drive.fileSystem.c_str(), static_cast<unsigned long long>(drive.startSector),
                    static_cast<unsigned long long>(drive.endSector));
        }
    }
    std::printf("  Logical Drives\n");
    for (const auto& drive : drives)
        std::printf("    %s  [%s, disk %d, sectors %llu-%llu]\n", DriveLabel(drive).c_str(), drive.file.c_str(),
            drive.disk, static_cast<unsigned long long>(drive.startSector),
            static_cast<unsigned long long>(drive.endSector));
    return kExitOk;
}

}

void AddDisksCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("disks", "list the physical drives with their partitions, and the logical drives");
    command->callback([&context] { context.run = [&context] { return RunDisks(context); }; });
}

}
