#pragma once

// Listing many folders one after another (the command line's listing, the
// filter's search of every folder): each folder's rows reach the caller in
// the order asked for, as ListFolderContents gives them. On the Basic page of
// a FAT volume a second thread reads the files of the folders that follow
// while the caller works on the one it has.

#include "recovery/listing/file_list.h"
#include "results/tree_model.h"

#include <functional>
#include <string>
#include <vector>

namespace stelvoran {

class ScanContext;

// Makes text of a listed folder's rows on the thread that listed its files,
// while they are at hand (and freed by the thread that made them). It may
// read the list, and the session only as far as a FAT file listing does:
// nothing of the result tree, which the calling thread is changing.
using FolderRowsToText = std::function<std::string(TreeHandle item, FileList& list)>;

// Gets one listed folder with what FolderRowsToText made of it (empty
// without one); returns false to list no further.
using ListedFolderTaker = std::function<bool(TreeHandle item, FileList& list, const std::string& text)>;

// Lists `items` in turn into lists of the page's columns (`deepPage`) and
// hands each list to `take`, on the calling thread and in the order of
// `items`. Sectors that cannot be read are counted in the session's damage.
void ListFoldersInOrder(ScanContext& session, bool deepPage, const std::vector<TreeHandle>& items,
    const ListedFolderTaker& take, const FolderRowsToText& toText = {});

}
