/*
 * Opens the device through the sector reader, then reads each block from the handle it keeps.
 */
#include "io/block_source.h"

namespace stelvoran {

bool DeviceBlockSource::Open()
{
    m_handle = m_reader.OpenDevice(m_devicePath);
    return m_handle.IsValid();
}

bool DeviceBlockSource::ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block)
{
    // A closed handle or a failed seek fails the read before any bytes move.
    if (!m_handle.IsValid() || m_handle.SeekToSector(sector) < 0)
        return false;
    std::size_t transferred = 0;
    return m_handle.Read(block, transferred);
}

}
