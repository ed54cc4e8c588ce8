// `params`: decodes a target's boot sector and prints its volume parameters.

#include "cli/cli_context.h"
#include "recovery/fat/boot_sector.h"
#include "app/target_selection.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace stelvoran::cli {

namespace {

// Decodes the boot sector at the target's start. If that fails on a FAT16 or FAT32 target, it
// infers the parameters instead. It then prints the result as JSON or as text and reports whether
// the values were decoded or inferred.
int RunParams(CliContext& context, const TargetOptions& options)
{
    if (!ApplyTarget(context, options))
        return kExitUsage;
    Session& session = context.session;
    // The range is prepared under the Basic Search rules, whichever page the session was on.
    PrepareScanRange(session, "Basic Search");
    // Cleared so that nothing from an earlier decode can reach the output.
    session.decodedParams = {};
    bool decoded = DecodeBootSector(session);
    bool inferred = false;
    // Only FAT16 and FAT32 fall back to inference. An NTFS or unknown target whose boot sector
    // fails to decode ends at the error below.
    if (!decoded && (session.target.fileSystem == FsKind::Fat16 || session.target.fileSystem == FsKind::Fat32))
        inferred = InferFatParams(session, context.page);
    if (!decoded && !inferred) {
        std::fprintf(stderr, "stelvoran-cli: cannot decode the %s boot sector at sector %llu\n",
            FsKindText(session.target.fileSystem).c_str(), static_cast<unsigned long long>(session.target.startSector));
        // An undecodable boot sector counts as nothing found, not as a usage error.
        return kExitNothingFound;
    }
    const VolumeParams& p = session.decodedParams;
    const ScanTarget& t = session.target;
    if (context.json) {
        // JSON carries the FAT and the NTFS fields together, whatever the file system; "source"
        // tells a decoded result from an inferred one.
        nlohmann::json document = { { "devicePath", t.devicePath }, { "fileSystem", FsKindText(t.fileSystem) },
            { "startSector", t.startSector }, { "endSector", t.endSector },
            { "source", decoded ? "boot sector" : "inferred" }, { "sectorsPerFat", p.sectorsPerFat },
            { "sectorsPerCluster", p.sectorsPerCluster }, { "rootSectors", p.rootSectors },
            { "rootStart", p.rootStart }, { "reserveSectors", p.reserveSectors },
            { "cluster0Start", p.cluster0Start }, { "firstFat", p.firstFat }, { "secondFat", p.secondFat },
            { "mftSector", p.mftSector }, { "mftMirrorSector", p.mftMirrorSector },
            { "sectorsPerRecord", p.sectorsPerRecord }, { "sectorsPerIndexRecord", p.sectorsPerIndexRecord } };
        std::printf("%s\n", document.dump(2).c_str());
        return kExitOk;
    }
    std::printf("%s volume at sector %llu (%s)\n", FsKindText(t.fileSystem).c_str(),
        static_cast<unsigned long long>(t.startSector),
        decoded ? "boot sector" : "inferred");
    std::printf("  sectors per cluster  %u\n", p.sectorsPerCluster);
    // Text prints only the fields of the target's own file system: NTFS gets the MFT and record
    // sizes, and every other kind gets the FAT layout.
    if (t.fileSystem == FsKind::Ntfs) {
        std::printf("  MFT sector           %llu\n", static_cast<unsigned long long>(p.mftSector));
        std::printf("  MFT mirror sector    %llu\n", static_cast<unsigned long long>(p.mftMirrorSector));
        std::printf("  sectors per record   %u\n", p.sectorsPerRecord);
        std::printf("  sectors per index    %u\n", p.sectorsPerIndexRecord);
    } else {
        std::printf("  reserved sectors     %u\n", p.reserveSectors);
        std::printf("  sectors per FAT      %u\n", p.sectorsPerFat);
        std::printf("  first FAT            %u\n", p.firstFat);
        std::printf("  second FAT           %u\n", p.secondFat);
        std::printf("  root sectors         %u\n", p.rootSectors);
        std::printf("  root start           %u\n", p.rootStart);
    }
    // The cluster 0 start is printed for every file system.
    std::printf("  cluster 0 start      %llu\n", static_cast<unsigned long long>(p.cluster0Start));
    return kExitOk;
}

}

// The options live in a shared_ptr captured by the closure, and RunParams runs only after parsing
// has finished.
void AddParamsCommand(CLI::App& app, CliContext& context)
{
    auto* command = app.add_subcommand("params", "decode a target's boot sector and print its volume parameters");
    auto options = std::make_shared<TargetOptions>();
    AddTargetOptions(*command, *options);
    command->callback([&context, options] { context.run = [&context, options] { return RunParams(context, *options); }; });
}

}
