#pragma once

// A tree of items as the engines see it: the drive tree and the result tree
// of a search page. Items have 64-bit integer handles (so a handle can be
// written as decimal text and read back), a text, a parent, ordered
// children, item data, an image, a state image (1 unchecked, 2 checked,
// 3 partly checked), an expanded flag and a colour. The desktop program shows
// the model in a tree view and is told of changes through a listener.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace stelvoran {

struct FolderNode;

using TreeHandle = std::uint64_t;
inline constexpr TreeHandle kNoItem = 0;

enum class StateImage : std::uint8_t { None = 0, Unchecked = 1, Checked = 2, Partial = 3 };

struct TreeItemInfo {
    TreeHandle handle { kNoItem };
    TreeHandle parent { kNoItem };
    std::string text;
    int image { 0 };
    int selectedImage { 0 };
    StateImage state { StateImage::None };
    bool expanded { false };
    std::uint32_t colour { 0 };     // 0xRRGGBB; 0 is the default colour
    std::int64_t data { 0 };        // item data of drive-tree items
    FolderNode* folder { nullptr }; // the folder of a result-tree item
};

class TreeModel {
public:
    enum class Change { Inserted, Updated, Cleared };
    using Listener = std::function<void(Change, TreeHandle)>;

    // Inserts `text` as the last child of `parent` (kNoItem: top level).
    // Returns kNoItem when the parent does not exist.
    TreeHandle InsertItem(TreeHandle parent, std::string text, int image = 0, int selectedImage = -1);
    void Clear();

    bool Exists(TreeHandle item) const;
    std::optional<TreeItemInfo> Info(TreeHandle item) const;
    std::string Text(TreeHandle item) const;
    TreeHandle Parent(TreeHandle item) const;
    std::vector<TreeHandle> Children(TreeHandle item) const; // kNoItem: the top-level items
    TreeHandle FirstChild(TreeHandle item) const;
    TreeHandle FirstRoot() const { return FirstChild(kNoItem); }
    std::size_t ItemCount() const;
    // Items in pre-order, each with its depth from 0.
    std::vector<std::pair<TreeHandle, int>> PreOrder() const;

    void SetText(TreeHandle item, std::string text);
    void SetImage(TreeHandle item, int image, int selectedImage);
    void SetState(TreeHandle item, StateImage state);
    StateImage State(TreeHandle item) const;
    void SetExpanded(TreeHandle item, bool expanded);
    void SetColour(TreeHandle item, std::uint32_t colour);
    void SetData(TreeHandle item, std::int64_t data);
    void SetFolder(TreeHandle item, FolderNode* folder);
    FolderNode* Folder(TreeHandle item) const;

    // Sorts the children of `item` by text without regard to case.
    void SortChildren(TreeHandle item);

    void SetListener(Listener listener);

private:
    struct Item {
        TreeItemInfo info;
        std::vector<TreeHandle> children;
        bool alive { false };
    };

    Item* FindLocked(TreeHandle item);
    const Item* FindLocked(TreeHandle item) const;
    void Notify(Change change, TreeHandle item);

    mutable std::mutex m_mutex;
    std::vector<Item> m_items;      // index = handle - m_base - 1
    std::vector<TreeHandle> m_roots;
    TreeHandle m_base { 0 };        // handles keep growing across clears
    Listener m_listener;
};

}
