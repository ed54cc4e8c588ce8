/*
 * Reads a device's bytes with pread at absolute file offsets, confined to a window (byteOffset,
 * byteLength) so that a partition inside an image reads as a device of its own. SectorReader
 * resolves a device path through its DeviceResolver, keeps the last opened file's descriptor under
 * a mutex, and hands out DeviceHandles that share that descriptor through shared_ptr. A
 * DeviceHandle keeps a byte position that SeekToSector sets and Read advances, while ReadAt
 * ignores it. Every read goes through ReadAtByte, where an optional ReadFaults plan decides each
 * chunk's length and error before pread runs, and any byte not read is zeroed.
 */
#include "io/sector_reader.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace stelvoran {

// Wraps the raw descriptor in a shared UniqueFd, so this handle is its only holder until Shared
// hands it out.
DeviceHandle::DeviceHandle(int fd, std::uint64_t byteOffset, std::uint64_t byteLength,
    std::shared_ptr<ReadFaults> faults)
    : DeviceHandle(std::make_shared<const UniqueFd>(fd), byteOffset, byteLength, std::move(faults))
{
}

DeviceHandle::DeviceHandle(std::shared_ptr<const UniqueFd> fd, std::uint64_t byteOffset, std::uint64_t byteLength,
    std::shared_ptr<ReadFaults> faults)
    : m_fd(std::move(fd))
    , m_byteOffset(byteOffset)
    , m_byteLength(byteLength)
    , m_faults(std::move(faults))
{
}

void DeviceHandle::Close()
{
    // Drops only this handle's reference; the descriptor stays open while another handle or the
    // reader's cached open file still holds it.
    m_fd.reset();
}

std::int64_t DeviceHandle::SeekToSector(std::uint64_t sector)
{
    if (!IsValid())
        return -1;
    // The position is relative to the device window, not the file; ReadAtByte adds m_byteOffset.
    // Sector 3 gives byte 1536.
    m_position = SectorToByte(sector);
    return static_cast<std::int64_t>(m_position);
}

std::size_t DeviceHandle::ReadAtByte(std::uint64_t position, std::span<std::uint8_t> buffer, bool& failed)
{
    failed = false;
    // A length of 0 means the size is unknown, so nothing is clipped. With length 4096, position
    // 4000 and 512 bytes asked, 96 are read and the other 416 are zeroed.
    std::size_t wanted = buffer.size();
    // A device that is a window into a larger file (a partition of an image)
    // ends at its own length.
    if (m_byteLength != 0) {
        if (position >= m_byteLength)
            wanted = 0;
        else if (wanted > m_byteLength - position)
            wanted = static_cast<std::size_t>(m_byteLength - position);
    }
    std::size_t done = 0;
    while (done < wanted) {
        std::uint64_t absolute = m_byteOffset + position + done;
        // pread takes a signed off_t, so an offset beyond its range counts as a failed read
        // instead of wrapping to a negative offset.
        if (absolute > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            failed = true;
            break;
        }
        const std::size_t remaining = wanted - done;
        std::size_t ask = remaining;
        // Without a fault plan this asks for every remaining byte with no error, so the plan
        // checks below never cut the read short.
        ReadOutcome fault { ask, 0 };
        if (m_faults) {
            fault = m_faults->Filter(absolute, remaining);
            // The plan can only shorten a read, never lengthen it.
            ask = std::min(remaining, fault.bytes);
            if (ask == 0) {
                failed = fault.error != 0;
                break; // failed, or the end of the file
            }
        }
        // pread leaves the shared descriptor's file offset alone, so handles that share it do not
        // move each other's position.
        ssize_t got = ::pread(m_fd->Get(), buffer.data() + done, ask, static_cast<off_t>(absolute));
        if (got < 0) {
            // A call interrupted by a signal is retried for the same chunk.
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (got == 0)
            break; // End of file.
        done += static_cast<std::size_t>(got);
        // A read the fault plan cut short ends here: at its error, or at
        // the end of a file that shrank.
        if (ask < remaining && static_cast<std::size_t>(got) == ask) {
            failed = fault.error != 0;
            break;
        }
    }
    if (done < buffer.size())
        std::memset(buffer.data() + done, 0, buffer.size() - done);
    return done;
}

bool DeviceHandle::Read(std::span<std::uint8_t> buffer, std::size_t& transferred)
{
    transferred = 0;
    if (!IsValid()) {
        std::memset(buffer.data(), 0, buffer.size());
        return false;
    }
    bool failed = false;
    // Advances only by the bytes that arrived, so a short read at the end leaves the position at
    // the end.
    transferred = ReadAtByte(m_position, buffer, failed);
    m_position += transferred;
    return !failed;
}

bool DeviceHandle::ReadAt(std::uint64_t sector, std::span<std::uint8_t> buffer)
{
    if (!IsValid()) {
        std::memset(buffer.data(), 0, buffer.size());
        return false;
    }
    bool failed = false;
    std::size_t got = ReadAtByte(SectorToByte(sector), buffer, failed);
    // Unlike Read, this is false on a short read even when the device simply ended.
    return !failed && got == buffer.size();
}

std::optional<DeviceHandle::SharedSource> DeviceHandle::Shared() const
{
    // A handle with a fault plan is refused, because a copy made from the raw descriptor would not
    // go through the plan.
    if (!IsValid() || m_faults)
        return std::nullopt;
    return SharedSource { m_fd, m_byteOffset, m_byteLength };
}

DeviceHandle SectorReader::OpenDevice(std::string_view devicePath) const
{
    auto resolved = m_devices.Resolve(devicePath);
    if (!resolved)
        return {};
    // The cache is reached through a pointer, so this const method can update it; the mutex
    // serialises callers that share it.
    std::lock_guard lock(m_lastOpen->mutex);
    // Reopens only when the resolved file changes, so two drives of one image share one
    // descriptor, each handle keeping its own offset and length.
    if (!m_lastOpen->fd || m_lastOpen->path != resolved->file) {
        // The source is only ever opened for reading.
        int fd = ::open(resolved->file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        // Replacing the cached pointer does not close a descriptor that older handles still hold.
        m_lastOpen->fd = std::make_shared<const UniqueFd>(fd);
        m_lastOpen->path = resolved->file;
    }
    return DeviceHandle(m_lastOpen->fd, resolved->byteOffset, resolved->byteLength, m_faults);
}

bool SectorReader::CanOpenDevice(std::string_view devicePath) const
{
    auto resolved = m_devices.Resolve(devicePath);
    if (!resolved)
        return false;
    // A fresh open instead of the cached descriptor; UniqueFd closes it when it leaves scope.
    UniqueFd fd(::open(resolved->file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.IsValid();
}

bool SectorReader::ReadSectors(std::string_view devicePath, std::uint64_t firstSector, std::span<std::uint8_t> buffer) const
{
    DeviceHandle handle = OpenDevice(devicePath);
    if (!handle.IsValid()) {
        std::memset(buffer.data(), 0, buffer.size());
        return false;
    }
    return handle.ReadAt(firstSector, buffer);
}

bool SectorReader::ReadSectors(std::string_view devicePath, std::uint64_t firstSector, std::uint32_t sectorCount,
    std::uint8_t* buffer) const
{
    // A 32-bit count times 512 in size_t: 8 sectors give 4096 bytes.
    std::size_t bytes = static_cast<std::size_t>(sectorCount) * kSectorSize;
    return ReadSectors(devicePath, firstSector, std::span<std::uint8_t>(buffer, bytes));
}

}
