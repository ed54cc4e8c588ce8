// Decodes fuzzed mapping pairs and checks what the decoder promises: every
// run lies inside the cluster range, and nothing is read past the bytes.

#include "formats/ntfs/ntfs_runs.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    std::vector<std::uint8_t> pairs(data, data + size);
    RunListResult result = DecodeRunList(pairs, 4096);
    for (const DataRun& run : result.runs) {
        if (run.length == 0 || run.length > kMaxVolumeCluster)
            std::abort();
        if (!run.sparse && run.startCluster + run.length > kMaxVolumeCluster + 1)
            std::abort();
    }
    if (result.complete != result.error.empty())
        std::abort();
    return 0;
}
