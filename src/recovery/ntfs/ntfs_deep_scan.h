#pragma once

// The NTFS Deep scan: MFT file records found anywhere in the target's range,
// each numbered by its own header rather than by its place in an MFT. It
// finds files and folders of volumes whose MFT is lost, fragmented beyond
// repair or reformatted over.

#include "results/folder_node.h"
#include "results/tree_model.h"
#include "io/byte_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stelvoran {

class ScanContext;
class Page;

// The sweep reads this many sectors per read (512 KiB).
inline constexpr std::uint32_t kDeepBlockSectors = 1024;
// Records are found by the size their header gives at offset 28: 1024 bytes,
// or as large as a sector on volumes of 2,048- and 4,096-byte sectors.
inline constexpr std::uint32_t kDeepRecordBytes = 1024;
inline constexpr std::uint32_t kDeepMaxRecordBytes = 4096;
// The cluster size saving assumes when no boot sector of the volume tells.
inline constexpr std::uint32_t kDeepDefaultSectorsPerCluster = 8;

// The size of the file record a sector begins: "FILE" at 0 and 1024, 2048 or
// 4096 bytes allocated (offset 28); 0 when it begins none.
std::uint32_t DeepRecordBytes(Bytes sector);
// True when DeepRecordBytes finds a record.
bool IsDeepRecordStart(Bytes sector);

// What one record found by the sweep tells.
struct DeepRecord {
    std::uint32_t self { 0 };         // the record's own number (header offset 44)
    std::uint8_t flags { 0 };         // low byte of the flags: 0 to 3
    bool directory { false };
    bool hasName { false };           // a file-name attribute was found
    std::string name;                 // cleaned; decoded for directories, and for files when asked
    std::uint32_t parent { 0 };       // low 32 bits of the parent reference, 0 without a name
    std::uint64_t creationTime { 0 }; // FILETIME, 0 without a name
    std::uint64_t baseRecord { 0 };   // 0 for a base record, else the record it extends
    std::uint16_t sequence { 0 };     // the record's sequence number (header offset 16)
    std::uint32_t bytesInUse { 0 };
    bool spills { false };            // names or data in extension records, or hard links

    bool Deleted() const { return (flags & 0x01) == 0; }
};

// Decodes a record of the size DeepRecordBytes gives (the buffer is copied,
// fix-ups are applied to the copy). Nothing when the buffer does not begin a
// record, is shorter than its size, or its flags are not those of a file or
// directory record. The file name is taken
// from the namespaces Win32, Win32 and DOS, DOS, POSIX in that order.
std::optional<DeepRecord> ReadRecordAt(Bytes record, bool decodeAllNames);

// Finds the parent item of a directory record, and whether an identical copy
// of the record was placed already, with the answer a walk over the folder
// nodes from their start would give: the parent is the first folder whose
// self number is the parent number, and a folder before it with the record's
// self number, name and parent number means the record is placed already.
// Indexed by self number, so each look-up costs the few folders that share
// a number instead of the whole list.
class DeepFolderIndex {
public:
    struct Lookup {
        TreeHandle parentItem { kNoItem };
        bool placedAlready { false };
    };

    Lookup Find(const FolderNodeList& nodes, std::uint32_t parent, std::uint32_t self, std::string_view name);

private:
    void Sync(const FolderNodeList& nodes);

    std::size_t m_synced { 0 };
    // Positions in the folder node list of the folders with each self number.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> m_positions;
};

// Sweeps the target's range (start to end sector) in blocks of
// kDeepBlockSectors for file records: adds a MftRecordTable row per
// file record and places every named directory record in the tree, or as a
// FolderTable row while its parent is not placed. Checks the page's stop
// request once per block. Returns the number of records decoded.
// Copies of one file record (the MFT and its mirror, a stale copy outside
// the volume) give one row: the copy inside [volumeStart, volumeEnd), then
// the one in use, then the one with more bytes in use, then the first found.
// Every NTFS boot sector met whose volume checks out (its MFT begins with a
// file record) becomes a volume of ntfsPlaces.deepVolumes, with its own
// start, cluster size and record size, which listing and saving use for the
// records inside it. The record size most of the records found have becomes
// the scan's record size (ntfsPlaces.recordSectors), which reaching extension
// records, and listing and saving records outside every such volume, use.
std::uint64_t SweepForRecords(ScanContext& session, Page& page, std::uint64_t volumeStart = 0,
    std::uint64_t volumeEnd = UINT64_MAX);

// The 512-byte sectors per cluster of the volume that starts at
// `volumeStart`: from its NTFS boot sector, else from the backup copy in its
// last sector (which ends at one of `lastSectors`, accepted only when its
// size field puts it there), else kDeepDefaultSectorsPerCluster. Volumes of
// 1,024- to 4,096-byte sectors give their clusters in those sectors.
std::uint32_t DeepNtfsClusterSize(ScanContext& session, std::uint64_t volumeStart,
    const std::vector<std::uint64_t>& lastSectors);

// Sweeps the session's target range for file records, rebuilds
// the folder tree from them and sets the scan parameters that saving uses.
void RunNtfsDeepScan(ScanContext& session, Page& page);

}
