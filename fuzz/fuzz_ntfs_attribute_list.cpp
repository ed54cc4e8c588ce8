// Gathers a fuzzed file record with its extension records: the first 1024
// bytes are the base record, the rest a pool of records (found by the number
// in their header) and of clusters for a non-resident attribute list.

#include "formats/ntfs/ntfs_attribute_list.h"
#include "formats/ntfs/ntfs_record.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    constexpr std::size_t kRecord = kNtfsRecordBytes;
    // Bases plus up to 64 pooled records keep a run quick.
    if (size < kRecord || size > 65 * kRecord)
        return 0;
    ParseAttributeList(Bytes(data, size));
    std::vector<std::uint8_t> base(data, data + kRecord);
    ApplyFixups(base);
    const Bytes pool(data + kRecord, size - kRecord);

    NtfsRecordFetch fetch;
    fetch.readRecord = [&](std::uint64_t number, std::vector<std::uint8_t>& bytes) {
        for (std::size_t at = 0; at + bytes.size() <= pool.size(); at += bytes.size()) {
            Bytes candidate = pool.subspan(at, bytes.size());
            if (OwnRecordNumber(candidate).value_or(number + 1) == number) {
                bytes.assign(candidate.begin(), candidate.end());
                return true;
            }
        }
        return false;
    };
    fetch.clusterBytes = 512;
    fetch.readCluster = [&](std::uint64_t cluster, std::vector<std::uint8_t>& bytes) {
        if (pool.size() < bytes.size())
            return false;
        std::size_t clusters = pool.size() / bytes.size();
        Bytes piece = pool.subspan(static_cast<std::size_t>(cluster % clusters) * bytes.size(), bytes.size());
        bytes.assign(piece.begin(), piece.end());
        return true;
    };
    NtfsFileView view = GatherNtfsFile(base, std::nullopt, fetch, true);
    DistinctLinks(view.names);
    GatherNtfsFile(base, 0, fetch, false);
    return 0;
}
