#include "io/sweep_read.h"

#include <algorithm>

namespace stelvoran {

void ReadDamage::AddUnreadable(std::uint64_t first, std::uint64_t count)
{
    if (count == 0)
        return;
    if (unreadableSectors == 0 || first < firstUnreadable)
        firstUnreadable = first;
    unreadableSectors += count;
}

void ReadDamage::NoteEnded(std::uint64_t sector, std::uint64_t end)
{
    // The earliest end is the one that counts; a later read past it says nothing new.
    if (sector >= end || (endedAt && *endedAt <= sector))
        return;
    endedAt = sector;
    plannedEnd = end;
}

void ReadDamage::Merge(const ReadDamage& other)
{
    AddUnreadable(other.firstUnreadable, other.unreadableSectors);
    if (other.endedAt)
        NoteEnded(*other.endedAt, other.plannedEnd);
}

std::size_t ReadSweepBlock(DeviceHandle& device, std::uint64_t sector, std::span<std::uint8_t> buffer,
    ReadDamage& damage)
{
    const std::size_t sectors = buffer.size() / kSectorSize;
    std::size_t transferred = 0;
    if (device.SeekToSector(sector) >= 0 && device.Read(buffer.first(sectors * kSectorSize), transferred))
        return transferred / kSectorSize;
    // The block failed: one sector at a time, so only the bad ones are lost.
    // Read clears what did not arrive, so a bad sector is zeros.
    for (std::size_t s = 0; s < sectors; ++s) {
        std::span<std::uint8_t> one = buffer.subspan(s * kSectorSize, kSectorSize);
        std::size_t got = 0;
        const bool read = device.SeekToSector(sector + s) >= 0 && device.Read(one, got);
        if (read && got < kSectorSize)
            return s; // the end of the source (a partial last sector counts as none, as in one read)
        if (!read)
            damage.AddUnreadable(sector + s, 1);
    }
    return sectors;
}

std::string DescribeReadDamage(const ReadDamage& damage)
{
    std::string text;
    if (damage.unreadableSectors > 0) {
        text += std::to_string(damage.unreadableSectors) + (damage.unreadableSectors == 1 ? " sector" : " sectors")
            + " could not be read (the first at sector " + std::to_string(damage.firstUnreadable)
            + "); folders and files stored there may be missing.";
    }
    if (damage.endedAt) {
        if (!text.empty())
            text += '\n';
        text += "The scan stopped at sector " + std::to_string(*damage.endedAt) + " of "
            + std::to_string(damage.plannedEnd) + ": the medium ended there (removed or truncated).";
    }
    return text;
}

}
