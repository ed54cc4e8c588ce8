#pragma once

// Placing the swept folder rows of a scan into the result tree, breadth
// first from folders already in the tree: each folder takes the rows whose
// parent number is its own self number. FAT and NTFS scans share it.

#include "results/tree_model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stelvoran {

class ScanContext;
class ResultTable;
struct ResultStores;

// A folder row as placement works on it, read once from the FolderTable.
struct FolderRow {
    std::size_t row { 0 }; // its index in the table
    std::string name;
    std::uint64_t self { 0 };
    std::uint64_t parent { 0 };
    std::uint64_t date { 0 };
    std::uint64_t time { 0 };
    std::uint32_t deleted { 0 };
    std::uint64_t cluster0Start { 0 }; // Deep FAT: the volume's cluster0Start (0 elsewhere)
    bool folder { false };
    bool placed { false };
};

// Empties the result tree, the folder nodes and their map, and starts the
// tree again with its "Root" item, before folders are placed afresh.
void ResetResultTree(ResultStores& stores);

// Reads every row of the FolderTable.
std::vector<FolderRow> ReadFolderRows(const ResultTable& table);

// Orders rows by parent number, the key placement searches by.
void SortRowsByParent(std::vector<FolderRow>& rows);

// Places `rows` (sorted by parent) under the folders of `queue` (self number
// and tree item), breadth first; every folder placed joins the queue. A row
// whose self number is `skipSelf`, when given, is never placed. `onStep` is called with
// the queue index before each folder is expanded and after each row placed,
// with the rows still unplaced. Returns the table indices of the rows placed;
// each row is placed at most once, so this ends.
std::vector<std::size_t> PlaceFolderRows(ScanContext& session, std::vector<FolderRow>& rows,
    std::vector<std::pair<std::uint64_t, TreeHandle>>& queue, std::optional<std::uint64_t> skipSelf,
    const std::function<void(std::size_t queueIndex, std::size_t remaining, bool placed)>& onStep);

}
