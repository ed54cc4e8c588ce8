#pragma once

// The stores a Basic or Deep scan leaves its findings in: the result tables,
// the folder nodes with their result tree, and the folder count. Listing,
// saving and the recovery log read them.

#include "formats/ntfs/ntfs_record_places.h"
#include "results/file_damage.h"
#include "results/file_state.h"
#include "results/file_ticks.h"
#include "results/folder_node.h"
#include "results/result_table.h"
#include "results/tree_model.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace stelvoran {

// Column positions of the tables. Cells are found by position only.
namespace FolderCol {
enum : std::size_t { Name, Sector, Self, Parent, Date, Time, Size, Attr, SysId, Type, Deleted, Cluster0Start };
}
namespace MftCol {
enum : std::size_t { Sector, Name, Size, Date, Time, Type };
}
namespace BootCol {
enum : std::size_t { Sector, Spf, Spc, RootSectors, RootStart, ReserveSectors, Cluster0Start, FirstFat, SecondFat,
    TotalSectors, PartType, EndSector };
}
namespace DirCol {
enum : std::size_t { Sector, SelfCluster, ParentCluster, FileSystem, Date, Time, FirstRun, Cluster0Start };
}
namespace DiskPartCol {
enum : std::size_t { Drive, Part, StartSector, EndSector, Cluster0, DriveEndSector };
}
namespace ItemMapCol {
enum : std::size_t { SelfCluster, TreeItem };
}
namespace RecognisedCol {
enum : std::size_t { SerialNo, FoundFileSystem, FileSystemName, StartSector, EndSector, Size, Spf, Spc, RootSec,
    RootStartSec, ReserveSecStart, Cluster0Start, FirstFat, SecondFat, TotalSectors, PartType };
}

struct ResultStores {
    ResultStores();

    ResultTable folderTable;
    ResultTable mftRecordTable;
    ResultTable bootSectorTable;
    ResultTable dirClusterTable;
    ResultTable volumeTable;
    ResultTable diskPartitionTable;
    ResultTable folderItemMap;
    ResultTable recognisedPartitionTable; // the Deep page's own table

    TreeModel resultTree;
    FolderNodeList folderNodes;
    std::uint64_t folderCount { 0 };
    // Rows ticked in folder listings, kept across listings.
    FileTicks fileTicks;
    // Files a save found damaged, kept across listings for their rows' mark.
    FileDamage fileDamage;

    // The self number and item of the folder added or found last: a one-entry
    // cache for parent look-ups.
    std::uint32_t lastFolderSelf { 0 };
    TreeHandle lastFolderItem { kNoItem };

    // True while a recovery log is being loaded: the log restores a tree
    // without duplicates, so AddFolderNode skips its look-up.
    bool loadingLog { false };

    // Where an NTFS scan's records lie, for reaching extension records.
    NtfsRecordPlaces ntfsPlaces;

    // NTFS listings: the state of each file record they worked out, by
    // record sector.
    std::unordered_map<std::uint64_t, FileState> ntfsFileStates;
    // The cluster bitmap of the listed volume (NTFS $Bitmap, exFAT
    // allocation bitmap), read once for the listings' file states; the key
    // tells which volume it belongs to.
    std::vector<std::uint8_t> clusterBitmap;
    bool clusterBitmapRead { false };
    std::uint64_t clusterBitmapKey { 0 };

    // Empties the seven tables of the main window (not the Deep page's
    // recognised partitions).
    void ClearTables();
};

// Adds a folder to the result tree, once per self number; returns its item.
TreeHandle AddFolderNode(ResultStores& stores, TreeHandle parentItem, std::string_view name, std::uint64_t self,
    std::uint32_t parent, std::uint64_t date, std::uint64_t time, std::uint32_t deleted, std::uint64_t cluster0Start);

// Adds every remaining FolderTable row as a folder under "QZR_Miscellaneous".
void AttachTableFolders(ResultStores& stores, bool deepPage);

// Empties the seven tables, the result tree, the folder nodes, the count,
// the ticks of listed rows and the damage marks of saved files.
void ClearResults(ResultStores& stores);

// The placeholder row of "QZR_Miscellaneous" in FolderTable; `deep` also
// writes its "sysID". `now` is the local time packed as a FAT time.
std::size_t AppendMiscellaneousRow(ResultTable& folderTable, std::uint16_t fatTimeNow, bool deep);

// The current local time packed as a FAT time (hours × 2048 + minutes × 32 +
// seconds / 2).
std::uint16_t CurrentFatTime();

}
