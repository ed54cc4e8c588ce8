#pragma once

// The record behind every folder item of the result tree, and the list that
// owns them in creation order.

#include "results/tree_model.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace stelvoran {

// Self number of the "QZR_Miscellaneous" placeholder, and parent number of
// folders placed under it: no real cluster has this number.
inline constexpr std::uint32_t kMiscellaneousSelf = 0x0FFFFFFF;
inline constexpr std::string_view kMiscellaneousName = "QZR_Miscellaneous";
inline constexpr std::string_view kRootName = "Root";

struct FolderNode {
    std::string name;
    TreeHandle item { kNoItem };
    std::uint32_t self { 0 };    // FAT: first cluster; NTFS: MFT record number
    std::uint32_t parent { 0 };  // FAT: parent's first cluster; NTFS: parent's record number
    std::uint64_t date { 0 };    // FAT: 16-bit date; NTFS: creation time as FILETIME
    std::uint64_t time { 0 };    // FAT: 16-bit time; NTFS: 0
    bool expanded { false };     // its subfolders have been read and added
    std::uint32_t deleted { 0 };
    std::uint64_t cluster0Start { 0 }; // Deep FAT: cluster0Start of its volume
};

// Owns the folder nodes in creation order. Appending keeps the addresses of
// earlier nodes, so tree items can point at them.
class FolderNodeList {
public:
    FolderNode& Append(FolderNode node) { return m_nodes.emplace_back(std::move(node)); }
    void Clear() { m_nodes.clear(); }
    bool Empty() const { return m_nodes.empty(); }
    std::size_t Size() const { return m_nodes.size(); }

    // The first node with this name, or null.
    FolderNode* FindByName(std::string_view name);
    // The node of a tree item, or null.
    FolderNode* FindByItem(TreeHandle item);

    auto begin() { return m_nodes.begin(); }
    auto end() { return m_nodes.end(); }
    auto begin() const { return m_nodes.begin(); }
    auto end() const { return m_nodes.end(); }

private:
    std::deque<FolderNode> m_nodes;
};

}
