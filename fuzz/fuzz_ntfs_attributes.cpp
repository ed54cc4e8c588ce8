// Walks the attributes of a fuzzed file record (fix-ups applied first) and
// decodes its file names and size in every namespace.

#include "formats/ntfs/ntfs_attributes.h"
#include "formats/ntfs/ntfs_record.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    if (size > kMaxNtfsRecordBytes)
        return 0;
    std::vector<std::uint8_t> record(data, data + size);
    ApplyFixups(record);
    for (std::uint8_t nameSpace : kNamespaceOrder) {
        FindFileName(record, nameSpace, true);
        DecodeNtfsName(record, nameSpace, true);
    }
    NtfsFileSize(record);
    FindStandardTimes(record);
    if (auto dataAttribute = FindDataAttribute(record)) {
        ResidentValue(record, *dataAttribute);
        DecodeRunList(MappingPairs(record, *dataAttribute), record.size() / 2);
    }
    return 0;
}
