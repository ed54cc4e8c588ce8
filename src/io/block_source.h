#pragma once

// Where a carving scan reads its 256 KiB blocks: the device through the
// sector reader, or in tests a source that fails on purpose.

#include "io/sector_reader.h"

#include <cstdint>
#include <span>
#include <string>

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
    // The device's size in bytes while it is open; 0 when it is not known.
    virtual std::uint64_t DeviceBytes() const = 0;
};

// Reads one block at a time on the scan's own thread. (Reading ahead on a
// second thread was measured slower on a busy machine: each block's
// hand-over waits for the other thread to be scheduled.)
class DeviceBlockSource final : public CarveBlockSource {
public:
    DeviceBlockSource(const SectorReader& reader, std::string devicePath)
        : m_reader(reader)
        , m_devicePath(std::move(devicePath))
    {
    }

    bool Open() override;
    bool IsOpen() const override { return m_handle.IsValid(); }
    bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) override;
    void Close() override { m_handle.Close(); }
    std::uint64_t DeviceBytes() const override { return m_handle.IsValid() ? m_handle.ByteLength() : 0; }

private:
    const SectorReader& m_reader;
    std::string m_devicePath;
    DeviceHandle m_handle;
};

}
