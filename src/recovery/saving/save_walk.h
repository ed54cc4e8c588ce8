#pragma once

// Which files a save takes and where they go: the files of listed rows, of
// the checked items of the result tree, or of every folder. Each folder's
// path from the result tree is recreated below the destination, and each
// file is saved at its folder's path.

#include "recovery/listing/file_list.h"
#include "recovery/saving/save_files.h"
#include "results/file_filter.h"
#include "results/tree_model.h"

#include <string>
#include <vector>

namespace stelvoran {

// Saves the files of the given folder items (and, with `withSubtrees`, of
// every folder below them) below `destination`.
void SaveFolderItems(SaveContext& context, const std::string& destination, const std::vector<TreeHandle>& items,
    bool withSubtrees);

// Saves the items of the result tree whose mark is "checked".
void SaveCheckedItems(SaveContext& context, const std::string& destination);

// Saves every folder of the result tree ("save all").
void SaveAllItems(SaveContext& context, const std::string& destination);

// Saves the files of every folder that `filter` lets through, each at its
// folder's path; folders without such a file are not created.
void SaveMatchingItems(SaveContext& context, const std::string& destination, const FileFilter& filter);

// Saves what the user picked: the checked items of the result tree, the
// ticked file rows of every folder listing, and the subtrees of ticked
// folder rows; each file once.
void SaveCheckedAndTicked(SaveContext& context, const std::string& destination);

// The save request of one file row of `list`: its name, size, recorded
// times and where its data starts, as the session's file system keeps them.
SaveRequest RequestFromRow(const ScanContext& session, const FileList& list, std::size_t row);

// Saves rows of the list of `listedItem`: file rows into that folder's path,
// folder rows with their whole subtree.
void SaveListRows(SaveContext& context, const std::string& destination, const FileList& list,
    const std::vector<std::size_t>& rows, TreeHandle listedItem);

}
