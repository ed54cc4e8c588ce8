#pragma once

// Where a carving scan reads its 256 KiB blocks. The device form reads
// through the sector reader and reads the next block ahead on a worker thread
// while the scan examines the current one; tests substitute sources that
// fail on purpose.

#include "storage/sector_reader.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace stelvoran {

class CarveBlockSource {
public:
    virtual ~CarveBlockSource() = default;
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    // Positions at `sector` and reads block.size() bytes in one read; bytes
    // past the end of the device read as zeros. False when the read failed.
    virtual bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) = 0;
    virtual void Close() = 0;
};

class DeviceBlockSource final : public CarveBlockSource {
public:
    DeviceBlockSource(const SectorReader& reader, std::string devicePath);
    ~DeviceBlockSource() override;
    DeviceBlockSource(const DeviceBlockSource&) = delete;
    DeviceBlockSource& operator=(const DeviceBlockSource&) = delete;

    bool Open() override;
    bool IsOpen() const override { return m_handle.IsValid(); }
    bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) override;
    void Close() override;

private:
    bool ReadNow(std::uint64_t sector, std::span<std::uint8_t> block);
    void StartReadAhead(std::uint64_t sector, std::size_t size);
    // Waits until no read ahead is in flight; the handle is then ours.
    void WaitReadAhead();
    void Worker(std::stop_token stop);

    const SectorReader& m_reader;
    std::string m_devicePath;
    DeviceHandle m_handle;

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_requested { false }; // a read ahead was asked for and not yet taken
    bool m_done { false };      // ... and it has finished
    std::uint64_t m_aheadSector { 0 };
    bool m_aheadOk { false };
    std::size_t m_aheadSize { 0 };
    std::unique_ptr<std::uint8_t[]> m_aheadBuffer;
    std::jthread m_worker;
};

}
