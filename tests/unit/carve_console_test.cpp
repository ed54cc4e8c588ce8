// The command line's page during a carve: a read fault in the last block of
// the range reaches its message.

#include "recovery/carving/carving_scan.h"
#include "cli/console_page.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace stelvoran {
namespace {

// Zeros with one JPEG header at the start; the block at `failing` cannot be read.
class FailingSource : public CarveBlockSource {
public:
    explicit FailingSource(std::uint64_t failing)
        : m_failing(failing)
    {
    }
    bool Open() override { return m_open = true; }
    bool IsOpen() const override { return m_open; }
    bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) override
    {
        std::memset(block.data(), 0, block.size());
        if (sector == m_failing)
            return false;
        if (sector == 0)
            std::memcpy(block.data(), "\xFF\xD8\xFF\xE0", 4);
        return true;
    }
    void Close() override { m_open = false; }
    std::uint64_t DeviceBytes() const override { return m_open ? 64ull << 20 : 0; }

private:
    std::uint64_t m_failing;
    bool m_open { false };
};

TEST(CarveConsole, ReadFaultInTheLastBlockReachesTheMessage)
{
    test::TempDir dir;
    std::string defs = dir.Path() + "/defs.dll";
    std::ofstream(defs) << "Extension:.jpg\nMaximum size:1048576\nHeader bytes:FFD8FFE0\nHeader offset:1\nCategory:x\n"
                           "Description:JPEG\n";
    CarvingState state;
    ASSERT_TRUE(LoadSignatureRecords(defs, nullptr, state.records).opened);
    state.running = true;
    std::vector<CarvedFileReport> reports;
    state.onReport = [&reports](const CarvedFileReport& report) { reports.push_back(report); };
    CarveScanParams params;
    params.startSector = 0;
    params.endSector = 1100; // blocks at 0, 512 and 1024: the fault is in the last
    params.destination = dir.Path();
    params.thorough = false;
    // The header stands in zeros, which no real picture continues with: keep
    // the usual extent so the carve's size shows where the fault stopped it.
    params.cutAtFormatEnd = false;
    FailingSource source(1024);
    cli::ConsolePage page;
    page.quiet = true;

    testing::internal::CaptureStderr();
    CarvingOutcome outcome = CarvingThread(state, page, source, params);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The selected storage device is no longer available."), std::string::npos) << err;
    EXPECT_TRUE(outcome.stopped); // no terminal to answer: the carve is cancelled
    EXPECT_EQ(state.readFailures, 1u);
    ASSERT_EQ(reports.size(), 1u); // what was carved before the fault is kept
    EXPECT_EQ(reports[0].size, 2u * kCarveBlockBytes);
}

}
}
