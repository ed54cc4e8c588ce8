// Decodes fuzzed bytes as an exFAT directory: every entry set from every
// offset, with and without deleted sets, and the packed folder extents.

#include "formats/exfat/exfat_entry_set.h"
#include "formats/exfat/exfat_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    Bytes bytes(data, size);
    for (const ExfatEntrySet& set : DecodeExfatDirectory(bytes, true)) {
        std::uint64_t date = PackExfatFolderDate(set.modified.date, set.modified.utcOffset, set.dataLength);
        std::uint64_t time = PackExfatFolderTime(set.modified.time, set.modified.tenMs, set.streamFlags);
        (void)UnpackExfatFolderExtent(set.firstCluster, date, time, set.deleted);
        (void)set.modified.UtcOffsetMinutes();
    }
    (void)DecodeExfatDirectory(bytes, false);
    for (std::size_t offset = 0; offset < size; offset += 32)
        (void)DecodeExfatEntrySet(bytes, offset);
    (void)DecodeExfatEntrySet(bytes, size + 32);
    (void)ExfatSetChecksum(bytes);
    return 0;
}
