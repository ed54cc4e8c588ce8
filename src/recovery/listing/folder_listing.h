#pragma once

// Listing a folder of the result tree: its subfolders and its files as rows
// of the page's file list, the naming of FAT subfolders from their parent's
// directory, and the nothing-found check that follows a listing.
//
// FAT files are read from the disk on every listing; NTFS files come from the
// file-record table (their bodies live in ntfs_file_list.cpp).

#include "recovery/fat/fat_entries.h"
#include "recovery/listing/file_list.h"
#include "results/tree_model.h"
#include "io/byte_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stelvoran {

class ScanContext;
class Page;
struct ReadDamage;

// Parent number that top-level NTFS entries carry: the root's record number.
inline constexpr std::uint32_t kNtfsRootRecord = 5;

// One listing: where its rows go, where its texts go, and its counters.
struct ListingContext {
    ScanContext& session;
    FileList& list;
    Page* page { nullptr };     // receives the counter text; null lists silently
    bool deepPage { false };    // the Deep page's list (ten columns, volume passes)
    std::uint64_t folders { 0 }; // folders listed
    std::uint64_t files { 0 };   // files listed
    // Where sectors of FAT directories that cannot be read are counted; null:
    // the session's. A listing on another thread keeps its own.
    ReadDamage* damage { nullptr };

    // Shows "%llu Folders, %llu Files" in the page's counter text.
    void ShowCounters() const;
};

// The worker of a folder listing: clears the cancel flag, the counters and
// the list, shows the current folder, lists the folder rows and file rows of
// `item`, and runs the nothing-found check.
void PopulateFolderList(ListingContext& context, TreeHandle item);

// The rows of `item` without the page texts and the nothing-found check;
// used by PopulateFolderList and the saving walk. Names the item's FAT
// subfolders from its directory first.
void ListFolderContents(ListingContext& context, TreeHandle item);

// A FAT folder listing in two halves, so that the file rows of one folder
// can be read on another thread while the result tree is worked on for the
// next: ListFolderRows names the item's subfolders and adds their rows, and
// returns the folder whose files ListFatFiles then adds. Only where
// CanListFatFilesApart holds (the Basic page of a FAT volume: one pass, one
// volume, so the file half reads nothing the tree half changes); there the
// two halves give what ListFolderContents gives.
struct FatFilesToList {
    std::uint32_t folderSelf { 0 };
    bool parentDeleted { false };
};
bool CanListFatFilesApart(const ScanContext& session, bool deepPage);
std::optional<FatFilesToList> ListFolderRows(ListingContext& context, TreeHandle item);

// Names the child folders of a FAT folder from one directory sector (the
// content of `sectorNumber`; `preceding` gives the directory's sectors before
// it, where a long name may begin). False when the sector holds the end of
// the directory.
bool NameSubfolders(ScanContext& session, Bytes sector, std::uint64_t sectorNumber, const PrecedingSectorFetch& preceding,
    std::uint32_t folderSelf, TreeHandle folderItem);

// Adds the file rows of one FAT folder (self 0: the root directory).
void ListFatFiles(ListingContext& context, std::uint32_t folderSelf, bool parentDeleted, int volume);

// Adds the file rows of one NTFS folder from MftRecordTable, decoding and
// caching names and sizes on first display. Lives in ntfs_file_list.cpp.
void ListNtfsFiles(ListingContext& context, std::uint64_t folderRecord);

// Reads the directory of a FAT folder the first time its item expands, to
// give its subfolders their real names.
void ExpandFolderItem(ScanContext& session, TreeHandle item, bool deepPage = false);

// The item's path for the "Current Folder" text: its ancestors below the
// first top-level item and itself, joined by " \".
std::string FolderPath(const TreeModel& tree, TreeHandle item);
// The same path as parts, without the first top-level item (empty for it).
std::vector<std::string> FolderPathParts(const TreeModel& tree, TreeHandle item);

// True when the result tree holds nothing to show: only "Root", or "Root"
// and "QZR_Miscellaneous", and the results-found flag is clear.
bool IsResultEmpty(const ScanContext& session);
// Shows the page's nothing-found window when the result is empty and the
// window was not yet shown for this scan. True when it was shown.
bool CheckNothingFound(ScanContext& session, Page& page, bool deepPage);

// Deep FAT scans: make the volume of a VolumeTable row (or of a
// cluster0Start) the scan parameters.
void SelectVolumeByRow(ScanContext& session, std::size_t row);
void SelectVolumeByCluster0(ScanContext& session, std::uint64_t cluster0Start);
void LoadVolumeRow(ScanContext& session, std::size_t rowNumber);

}
