// Applies update-sequence fix-ups to fuzzed records of every size up to 4096
// bytes: nothing may be read or written outside the record.

#include "formats/ntfs/ntfs_record.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size > kMaxNtfsRecordBytes)
        return 0;
    // An exact-size copy, so the sanitizer sees any access past the record.
    std::vector<std::uint8_t> record(data, data + size);
    ApplyFixups(record);
    ReadRecordHeader(record);
    return 0;
}
