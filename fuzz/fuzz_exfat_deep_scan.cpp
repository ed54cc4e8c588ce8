// Runs the exFAT Deep scan over a fuzzed range: the sweep for boot regions,
// directory sectors and folder sets, the volume assignment (with geometry
// inferred when no boot region holds), the FAT search and the folder rebuild;
// then lists every folder as the Deep page does. The fuzzed bytes are also
// examined as one sweep block and inferred from directly.

#include "recovery/deep_scan.h"
#include "formats/exfat/exfat_deep_sweep.h"
#include "memory_image.h"
#include "platform/recording_page.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "app/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    Bytes bytes(data, size);
    ExfatSweepFindings findings;
    ExamineExfatBlock(bytes, 0, size / 512, findings);
    std::vector<std::uint32_t> clusters;
    for (const ExfatNamedFolder& named : findings.named)
        clusters.push_back(named.cluster);
    (void)InferExfatGeometry(findings.dirSectors, clusters);
    (void)AssignExfatVolumes(findings, size / 512);

    fuzz::MemoryImage image(data, size);
    if (!image.Valid())
        return 0;
    Session session;
    session.target.devicePath = image.Path();
    session.target.fileSystem = FsKind::ExFat;
    session.target.modeName = "Deep Search";
    session.target.endSector = size / 512;
    RecordingPage page;
    RunDeepScan(session, page);
    FileList list;
    ListingContext context { session, list, nullptr, true };
    for (const auto& entry : session.results.resultTree.PreOrder())
        ListFolderContents(context, entry.first);
    return 0;
}
