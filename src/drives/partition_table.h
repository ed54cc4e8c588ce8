#pragma once

// Reading a disk's partition table (MBR, the EBR chain of an extended
// partition, GPT), recognising the file system of each partition from its
// first sector, and recording the partitions in the session's per-disk
// partition list and as items under the disk in the drive tree.

#include "results/tree_model.h"
#include "io/byte_reader.h"
#include "io/fs_kind.h"

#include <cstdint>
#include <string>

namespace stelvoran {

class ScanContext;

// The file system a partition's first sector belongs to
// (RecogniseFileSystem); empty when none.
std::string RecogniseBootSignature(Bytes sector);

// Walks the MBR at `tableSector` of the current disk (the session's current
// disk index and its device path), then the EBR chain, or the GPT behind a
// protective MBR. Fills the disk's row of the partition list and adds the
// partition items under `diskTreeItem`.
void ReadPartitionTable(ScanContext& session, std::uint64_t tableSector, std::uint64_t diskSectorCount,
    TreeHandle diskTreeItem);

// Walks the GPT entries of the current disk (`diskSectorCount` sectors, 0
// when unknown) in one pass over the array its header describes.
void ReadGptEntries(ScanContext& session, std::uint64_t diskSectorCount, TreeHandle diskTreeItem);

// Inserts a partition item under `parentItem` (image 2), expands the parent
// and loads the figures of the parent's disk. A parent whose text contains
// "Partition" gets no child: it is returned itself.
TreeHandle AddPartitionItem(ScanContext& session, const std::string& label, TreeHandle parentItem);

// Records partition number count + 1 on `disk` with its item under
// `diskTreeItem`. False (and nothing recorded) when the list is full or the
// disk number is out of range.
bool RecordPartition(ScanContext& session, int disk, const std::string& fileSystem, std::uint64_t start,
    std::uint64_t end, TreeHandle diskTreeItem, bool found);

// Fills the page's properties list with the seven partition rows, and on
// every page but Basic Search sets the range fields (and on Deep the
// file-system choice).
void ShowPartitionProperties(ScanContext& session, const std::string& fileSystem, int partitionIndex, int diskNumber);

// The Deep page's file-system choice for a partition-list name: the file
// system it names ("FAT" being FAT16), else Unknown.
FsKind FsChoiceFor(const std::string& fileSystem);

}
