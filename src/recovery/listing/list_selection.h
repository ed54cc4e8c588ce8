#pragma once

// What a user picks in a folder listing, in terms that outlast the listing:
// the key each row is ticked under, the facts the find filter reads from a
// row, ticking rows into the result stores, and a walk over every folder
// that finds which folders hold files the filter lets through.

#include "recovery/listing/file_list.h"
#include "results/file_filter.h"
#include "results/tree_model.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace stelvoran {

class ScanContext;

// The key of a row: the same for the same row each time its folder is
// listed (name, location and marks), different for two rows of a listing.
std::string RowTickKey(const FileList& list, std::size_t row);

// True when file row `row` of the listing of `listedItem` passes `filter`.
// Folder rows never do (whether a folder shows depends on its files).
bool RowPassesFilter(const ScanContext& session, const FileList& list, std::size_t row, TreeHandle listedItem,
    const FileFilter& filter);

// Ticks or unticks a row of the listing of `listedItem`: in the list and in
// the result stores' ticks.
void TickRow(ScanContext& session, FileList& list, std::size_t row, TreeHandle listedItem, bool ticked);
// Gives the rows of a fresh listing of `listedItem` the ticks kept for them.
void RestoreTicks(const ScanContext& session, FileList& list, TreeHandle listedItem);
// Gives the rows of a listing of `listedItem` the damage marks saves left
// for them (and takes away marks a later save lifted).
void RestoreDamage(const ScanContext& session, FileList& list, TreeHandle listedItem);

// The folders that hold files a filter lets through.
struct FilterMatches {
    std::unordered_set<TreeHandle> direct; // folders whose own listing has a matching file
    std::unordered_set<TreeHandle> shown;  // those and every folder above them
    std::uint64_t files { 0 };             // matching files in all
};

// Lists every folder of the result tree silently (in pre-order, so FAT
// folders are named by their parents first) and collects the matches.
// `deepPage` lists as the Deep page does. Stops early when the listing is
// cancelled.
FilterMatches FindFilterMatches(ScanContext& session, const FileFilter& filter, bool deepPage);

}
