// Loads fuzzed text as signature definition files, through both loaders, and
// runs one carving pass with whatever records they accepted over the same
// bytes as a disk (writing nothing).

#include "recovery/carving/carving_scan.h"
#include "formats/signatures/signature_defs.h"
#include "memory_image.h"
#include "platform/recording_page.h"

#include <algorithm>
#include <cstring>

namespace {

// The fuzz bytes as a block source: a block of them, then zeros.
class BytesSource : public stelvoran::CarveBlockSource {
public:
    BytesSource(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool Open() override { return m_open = true; }
    bool IsOpen() const override { return m_open; }
    bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) override
    {
        std::memset(block.data(), 0, block.size());
        std::uint64_t at = sector * 512;
        if (at < m_size)
            std::memcpy(block.data(), m_data + at, std::min<std::uint64_t>(block.size(), m_size - at));
        return true;
    }
    void Close() override { m_open = false; }
    std::uint64_t DeviceBytes() const override { return m_open ? m_size : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    bool m_open { false };
};

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stelvoran;
    // The first half is the general file, the rest the advanced file.
    std::size_t half = size / 2;
    fuzz::MemoryImage general(data, half);
    fuzz::MemoryImage advanced(data + half, size - half);
    if (!general.Valid() || !advanced.Valid())
        return 0;

    CarvingState state;
    LoadExtensionList(state.extensions, general.Path(), advanced.Path(), 0);
    state.extensions.SortByExtension();
    if (!state.extensions.Items().empty())
        state.extensions.Items()[0].checked = false;
    LoadSignatureRecords(general.Path(), &state.extensions, state.records);
    SignatureSet all;
    LoadSignatureRecords(advanced.Path(), nullptr, all);
    for (const auto& record : all.records) {
        if (record.headerLength < 0 || record.headerLength > static_cast<int>(kMaxHeaderBytes) || record.headerOffset < 1
            || static_cast<std::uint64_t>(record.headerOffset) + static_cast<std::uint64_t>(record.headerLength)
                > kCarveBlockBytes + 1)
            __builtin_trap();
    }
    BuildFoundTypes(state);

    RecordingPage page;
    BytesSource source(data, size);
    CarveScanParams params;
    params.startSector = 0;
    params.endSector = 1;
    params.writeFiles = false;
    state.running = true;
    CarvingScan(state, page, source, params, CarvePass::General, state.records);
    CarvingScan(state, page, source, params, CarvePass::Thorough, all, nullptr);
    return 0;
}
