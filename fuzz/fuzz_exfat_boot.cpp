// Decodes fuzzed bytes as an exFAT boot region: the boot sector's fields, the
// region checksum, and the parameters derived from accepted fields.

#include "formats/exfat/exfat_boot.h"
#include "formats/exfat/exfat_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    Bytes region(data, size);
    auto fields = DecodeExfatBootSector(region);
    for (std::uint8_t shift = 8; shift <= 13; ++shift)
        (void)ExfatBootRegionValid(region, shift);
    if (fields) {
        (void)ExfatBootChecksum(region, fields->bytesPerSectorShift);
        VolumeParams params = ExfatParams(*fields, size);
        (void)params.ClusterSector(fields->rootCluster);
    }
    return 0;
}
