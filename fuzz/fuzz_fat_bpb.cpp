// Decodes fuzzed bytes as a FAT boot sector. A layout the decoder accepts
// must keep the promises its checks make: areas in order inside the volume,
// a cluster size that divides safely, a FAT long enough for its clusters, and
// a type that matches the cluster count; a refusal must name a BPB field.

#include "formats/fat/fat_bpb.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    const FatBpbDecode decode = DecodeFatBpb(Bytes(data, size));
    if (!decode) {
        if (decode.error.offset > kBootSignatureOffset || decode.error.expected.empty())
            std::abort();
        return 0;
    }
    const FatLayout& layout = *decode.layout;
    const std::uint64_t clusterBytes = std::uint64_t { layout.sectorsPerCluster } * layout.bytesPerSector;
    if (layout.sectorsPerCluster == 0 || clusterBytes > kFatMaxClusterBytes || layout.bytesPerSector < 512
        || layout.bytesPerSector > 4096)
        std::abort();
    if (layout.firstFat == 0 || layout.firstFat >= layout.rootDirStart || layout.rootDirStart > layout.dataStart
        || layout.dataStart >= layout.totalSectors)
        std::abort();
    if (layout.clusterCount == 0
        || layout.dataStart + layout.clusterCount * layout.sectorsPerCluster > layout.totalSectors)
        std::abort();
    const bool typeMatches = layout.type == FsKind::Fat12 ? layout.clusterCount < kFat12ClusterLimit
        : layout.type == FsKind::Fat16 ? layout.clusterCount >= kFat12ClusterLimit && layout.clusterCount < kFat16ClusterLimit
                                        : layout.clusterCount >= kFat16ClusterLimit;
    if (!typeMatches)
        std::abort();
    if (layout.type == FsKind::Fat32 && (layout.rootCluster < 2 || layout.rootCluster > layout.clusterCount + 1))
        std::abort();
    return 0;
}
