#include "formats/mbr_gpt/disk_sector_size.h"

#include "formats/fs_recognition.h"
#include "formats/mbr_gpt/mbr_table.h"
#include "io/byte_reader.h"

#include <array>

namespace stelvoran {

namespace {

using Block = std::array<std::uint8_t, 512>;

constexpr std::uint8_t kProtectiveType = 0xEE;

bool GptHeaderAt(const ReadDiskBytesFn& read, std::uint32_t sectorBytes)
{
    Block header {};
    if (!read(sectorBytes, header))
        return false;
    ByteReader reader(header);
    // The header's own LBA (offset 24) is 1 wherever the disk's sectors put it.
    return reader.Matches(0, "EFI PART") && reader.U64(24) == 1 && !reader.Failed();
}

bool BootSectorAt(const ReadDiskBytesFn& read, std::uint64_t byteOffset)
{
    Block first {};
    return read(byteOffset, first) && RecogniseFileSystem(first) != FsKind::None;
}

}

std::uint32_t DetectDiskSectorBytes(const ReadDiskBytesFn& read)
{
    for (std::uint32_t size : kDiskSectorSizes) {
        if (GptHeaderAt(read, size))
            return size;
    }
    Block sector {};
    if (!read(0, sector))
        return 512;
    // A volume's own boot sector at byte 0 is no partition table.
    const MbrTable table = DecodeMbr(sector);
    if (!table.SignatureLow() || !table.SignatureHigh() || RecogniseFileSystem(sector) != FsKind::None)
        return 512;
    for (const MbrEntry& entry : table.entries) {
        if (entry.type == 0 || entry.start == 0 || IsExtendedType(entry.type) || entry.type == kProtectiveType)
            continue;
        // The first partition decides; 512 wins when both sizes find a volume.
        for (std::uint32_t size : kDiskSectorSizes) {
            if (BootSectorAt(read, std::uint64_t { entry.start } * size))
                return size;
        }
        return 512;
    }
    return 512;
}

}
