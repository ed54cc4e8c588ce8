#pragma once

// The geometry of one FAT12, FAT16, FAT32, exFAT or NTFS volume: where the FATs, the FAT16
// root directory, the data area and the NTFS master file table lie. All
// sector numbers are absolute on the scanned device.

#include "io/fs_kind.h"

#include <cstdint>

namespace stelvoran {

// Largest FAT cluster the system reads, in 512-byte sectors: 128 sectors of
// up to 4,096 bytes. Positions and sizes of every volume are kept in 512-byte
// sectors whatever the volume's own sector size; a larger value comes from a
// damaged boot sector and would make per-cluster buffers absurd.
inline constexpr std::uint32_t kMaxFatSectorsPerCluster = 1024;

struct VolumeParams {
    std::uint32_t sectorsPerFat { 0 };
    std::uint32_t sectorsPerCluster { 0 };
    std::uint32_t rootSectors { 0 };    // FAT16: sectors of the fixed root directory
    std::uint32_t rootStart { 0 };      // FAT16: first root sector; FAT32: root cluster
    std::uint32_t reserveSectors { 0 };
    std::uint64_t cluster0Start { 0 };  // cluster n begins at cluster0Start + n × sectorsPerCluster
    std::uint32_t firstFat { 0 };
    std::uint32_t secondFat { 0 };
    std::uint64_t mftSector { 0 };        // NTFS: sector of MFT record 0, 0 when unusable
    std::uint64_t mftMirrorSector { 0 };  // NTFS: sector of the MFT mirror, 0 when unusable
    std::uint32_t sectorsPerRecord { 0 };
    std::uint32_t sectorsPerIndexRecord { 0 };
    FsKind fileSystem { FsKind::None };
    std::uint64_t fatSector { 0 };        // exFAT: first sector of the FAT (its positions may pass 32 bits)
    std::uint32_t volumeSerial { 0 };     // exFAT: the boot sector's volume serial, 0 when unknown

    // First sector of cluster `cluster`, computed in 64 bits.
    std::uint64_t ClusterSector(std::uint64_t cluster) const { return cluster0Start + cluster * sectorsPerCluster; }
    std::uint64_t ClusterBytes() const { return static_cast<std::uint64_t>(sectorsPerCluster) * 512; }

    bool operator==(const VolumeParams&) const = default;
};

}
