#pragma once

// The only way the system reads a disk: whole 512-byte sectors at absolute
// 64-bit sector numbers of a device path, read-only.
//
// Two forms: the one-shot ReadSectors (open, read, close) for the few sectors
// of boot sectors, partition tables and single records, and a streaming
// DeviceHandle that a sweep opens once and reads in large chunks.

#include "io/device_resolver.h"
#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace stelvoran {

inline constexpr std::uint32_t kSectorSize = 512;
inline constexpr unsigned kSectorShift = 9;

// How one read of the source fares: how many of the asked bytes arrive, and
// the error (an errno value) that ends it after them; 0 with fewer bytes
// than asked is an end of file.
struct ReadOutcome {
    std::size_t bytes { 0 };
    int error { 0 };
};

// A stand-in for a failing medium: it decides how each read of the source
// goes before the bytes are read. Tests set one on the reader to make chosen
// sectors fail, reads come up short, or the medium vanish mid-scan; nothing
// else sets one.
class ReadFaults {
public:
    virtual ~ReadFaults() = default;
    // A read of `length` bytes at byte `position` of the source file.
    virtual ReadOutcome Filter(std::uint64_t position, std::size_t length) = 0;
};

// A device opened for a streaming read. Shares its file descriptor with the
// other handles its SectorReader opened on the same file; the descriptor is
// closed with the last of them.
class DeviceHandle {
public:
    DeviceHandle() = default;
    DeviceHandle(int fd, std::uint64_t byteOffset, std::uint64_t byteLength,
        std::shared_ptr<ReadFaults> faults = nullptr);
    DeviceHandle(std::shared_ptr<const UniqueFd> fd, std::uint64_t byteOffset, std::uint64_t byteLength,
        std::shared_ptr<ReadFaults> faults = nullptr);
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    DeviceHandle(DeviceHandle&& other) noexcept = default;
    DeviceHandle& operator=(DeviceHandle&& other) noexcept = default;

    bool IsValid() const { return m_fd && m_fd->IsValid(); }
    void Close();

    // Positions the handle at sector × 512; returns the new byte position,
    // or -1 when the handle is not open.
    std::int64_t SeekToSector(std::uint64_t sector);

    // Reads buffer.size() bytes at the current position and advances it. Like
    // a file read: true unless the read failed; `transferred` tells how many
    // bytes arrived (fewer at the end of the device). Bytes not transferred
    // are cleared so that no caller sees stale data.
    bool Read(std::span<std::uint8_t> buffer, std::size_t& transferred);

    // Reads at a sector without using the current position. True only when
    // every byte arrived; missing bytes are cleared.
    bool ReadAt(std::uint64_t sector, std::span<std::uint8_t> buffer);

    // Size of the device in bytes (0 when unknown).
    std::uint64_t ByteLength() const { return m_byteLength; }

    // What a copy made by the kernel (sendfile) needs to read this device on
    // another thread: the shared descriptor and where the device lies in it.
    // Empty when the handle is closed or reads go through a fault filter,
    // which only ReadAt honours (tests).
    struct SharedSource {
        std::shared_ptr<const UniqueFd> fd;
        std::uint64_t byteOffset { 0 };
        std::uint64_t byteLength { 0 };
    };
    std::optional<SharedSource> Shared() const;

private:
    std::size_t ReadAtByte(std::uint64_t position, std::span<std::uint8_t> buffer, bool& failed);

    std::shared_ptr<const UniqueFd> m_fd;
    std::uint64_t m_byteOffset { 0 };
    std::uint64_t m_byteLength { 0 };
    std::uint64_t m_position { 0 };
    std::shared_ptr<ReadFaults> m_faults;
};

class SectorReader {
public:
    explicit SectorReader(const DeviceResolver& devices)
        : m_devices(devices)
    {
    }

    // One-shot read of `sectorCount` sectors into `buffer`, which must hold
    // sectorCount × 512 bytes. True only when every byte was read; on a short
    // or failed read the part not transferred is cleared.
    bool ReadSectors(std::string_view devicePath, std::uint64_t firstSector, std::uint32_t sectorCount,
        std::uint8_t* buffer) const;
    bool ReadSectors(std::string_view devicePath, std::uint64_t firstSector, std::span<std::uint8_t> buffer) const;

    // Opens the device for a streaming read; an invalid handle when it cannot.
    // The file last opened stays open, so the many short-lived handles of a
    // listing or a save (several for every file) cost no open each.
    DeviceHandle OpenDevice(std::string_view devicePath) const;
    // Whether the device can be opened now (a fresh open, so a medium that
    // went away is noticed).
    bool CanOpenDevice(std::string_view devicePath) const;

    // Every device opened from now on reads through `faults` (tests only).
    void SetReadFaults(std::shared_ptr<ReadFaults> faults) { m_faults = std::move(faults); }

private:
    struct OpenFile {
        std::mutex mutex;
        std::string path;
        std::shared_ptr<const UniqueFd> fd;
    };

    const DeviceResolver& m_devices;
    std::shared_ptr<ReadFaults> m_faults;
    std::shared_ptr<OpenFile> m_lastOpen { std::make_shared<OpenFile>() };
};

// Byte offset of a sector, computed in 64 bits.
constexpr std::uint64_t SectorToByte(std::uint64_t sector)
{
    return sector << kSectorShift;
}

}
