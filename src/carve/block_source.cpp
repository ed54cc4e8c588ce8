/*
 * Reads a carving scan's blocks from a device. After each good read, a worker thread reads the
 * following block so the next ReadBlock can copy it instead of waiting. One mutex guards a
 * handshake: StartReadAhead sets m_requested and clears m_done, the worker reads with the lock
 * released and then sets m_done, and ReadBlock or WaitReadAhead clears m_requested once m_done is
 * seen. Open, Close and the destructor first wait for any read in flight, because the worker reads
 * through the same handle.
 */
#include "carve/block_source.h"

#include <cstring>

namespace stelvoran {

DeviceBlockSource::DeviceBlockSource(const SectorReader& reader, std::string devicePath)
    : m_reader(reader)
    , m_devicePath(std::move(devicePath))
{
}

DeviceBlockSource::~DeviceBlockSource()
{
    // Let a read in flight finish before the worker is stopped and joined.
    WaitReadAhead();
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_wake.notify_all();
        m_worker.join();
    }
}

bool DeviceBlockSource::Open()
{
    WaitReadAhead();
    m_handle = m_reader.OpenDevice(m_devicePath);
    return m_handle.IsValid();
}

void DeviceBlockSource::Close()
{
    WaitReadAhead();
    m_handle.Close();
}

bool DeviceBlockSource::ReadNow(std::uint64_t sector, std::span<std::uint8_t> block)
{
    if (!m_handle.IsValid() || m_handle.SeekToSector(sector) < 0)
        return false;
    std::size_t transferred = 0;
    return m_handle.Read(block, transferred);
}

bool DeviceBlockSource::ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block)
{
    bool ok = false;
    bool served = false;
    {
        std::unique_lock lock(m_mutex);
        if (m_requested) {
            m_wake.wait(lock, [this] { return m_done; });
            m_requested = false;
            // A pending read ahead is always consumed but served only on an exact match. A block
            // of N sectors at S queues S+N, so only a next call for S+N with the same size is
            // copied; a retry elsewhere is read directly.
            if (m_aheadSector == sector && m_aheadSize == block.size()) {
                ok = m_aheadOk;
                std::memcpy(block.data(), m_aheadBuffer.get(), block.size());
                served = true;
            }
        }
    }
    if (!served)
        ok = ReadNow(sector, block);
    // A failed read goes back to the scan's retry handling; only a good one
    // is followed by the next block.
    if (ok)
        StartReadAhead(sector + block.size() / kSectorSize, block.size());
    return ok;
}

void DeviceBlockSource::StartReadAhead(std::uint64_t sector, std::size_t size)
{
    if (!m_handle.IsValid())
        return;
    std::lock_guard lock(m_mutex);
    // The buffer is reallocated only when the block size changes.
    if (!m_aheadBuffer || m_aheadSize != size) {
        m_aheadBuffer.reset(new std::uint8_t[size]);
        m_aheadSize = size;
    }
    m_aheadSector = sector;
    m_requested = true;
    m_done = false;
    // The worker thread is started on the first read ahead and lives until the destructor.
    if (!m_worker.joinable())
        m_worker = std::jthread([this](std::stop_token stop) { Worker(stop); });
    m_wake.notify_all();
}

void DeviceBlockSource::WaitReadAhead()
{
    std::unique_lock lock(m_mutex);
    if (m_requested) {
        m_wake.wait(lock, [this] { return m_done; });
        m_requested = false;
    }
}

void DeviceBlockSource::Worker(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        m_wake.wait(lock, stop, [this] { return m_requested && !m_done; });
        if (stop.stop_requested())
            break;
        std::uint64_t sector = m_aheadSector;
        std::span<std::uint8_t> buffer(m_aheadBuffer.get(), m_aheadSize);
        // The lock is released for the device read; every other path that touches the buffer or
        // handle first waits for m_done.
        lock.unlock();
        bool ok = ReadNow(sector, buffer);
        lock.lock();
        m_aheadOk = ok;
        m_done = true;
        m_wake.notify_all();
    }
}

}
