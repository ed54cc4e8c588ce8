/*
 * Keeps every item in one vector indexed by handle, guarded by one mutex. Each public call locks
 * it and finds items through FindLocked, and each change reaches the listener only after the lock
 * is released. Children lists and the roots list hold handles rather than pointers, so growing the
 * vector leaves them valid. Handles are never reused: Clear raises m_base past every handle given
 * out, so handles of the old tree stop resolving.
 */
#include "results/tree_model.h"

#include <algorithm>
#include <strings.h>

namespace stelvoran {

TreeModel::Item* TreeModel::FindLocked(TreeHandle item)
{
    // A handle resolves only in the range m_base+1 to m_base+size. For example, with m_base 10 and
    // 3 items, handles 11 to 13 map to indices 0 to 2, while 10 (from before a Clear) and 14 give
    // null; kNoItem, 0, is never above m_base, so it never resolves.
    if (item <= m_base || item - m_base > m_items.size())
        return nullptr;
    Item& found = m_items[item - m_base - 1];
    return found.alive ? &found : nullptr;
}

const TreeModel::Item* TreeModel::FindLocked(TreeHandle item) const
{
    // The const lookup reuses the non-const one and hands out only a const pointer.
    return const_cast<TreeModel*>(this)->FindLocked(item);
}

TreeHandle TreeModel::InsertItem(TreeHandle parent, std::string text, int image, int selectedImage)
{
    TreeHandle handle;
    {
        std::lock_guard lock(m_mutex);
        Item* parentItem = nullptr;
        // An unknown parent, such as a handle from before a Clear, inserts nothing and sends no
        // notification.
        if (parent != kNoItem) {
            parentItem = FindLocked(parent);
            if (!parentItem)
                return kNoItem;
        }
        // The new handle is one past the current end, so handles rise in insertion order without
        // gaps.
        handle = m_base + m_items.size() + 1;
        Item item;
        item.alive = true;
        item.info.handle = handle;
        item.info.parent = parent;
        item.info.text = std::move(text);
        item.info.image = image;
        // A negative selectedImage makes the selected image the same as the normal one.
        item.info.selectedImage = selectedImage < 0 ? image : selectedImage;
        // The vector may move its items; take the parent again afterwards.
        m_items.push_back(std::move(item));
        if (parent == kNoItem)
            m_roots.push_back(handle);
        else
            FindLocked(parent)->children.push_back(handle);
    }
    // Notify runs after the lock is dropped, so a listener may read the model again without
    // deadlocking.
    Notify(Change::Inserted, handle);
    return handle;
}

void TreeModel::Clear()
{
    {
        std::lock_guard lock(m_mutex);
        // Raising the base by the item count invalidates every handle given out so far: clearing 5
        // items at base 0 makes the next insert return handle 6, not 1.
        m_base += m_items.size();
        m_items.clear();
        m_roots.clear();
    }
    Notify(Change::Cleared, kNoItem);
}

bool TreeModel::Exists(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    return FindLocked(item) != nullptr;
}

std::optional<TreeItemInfo> TreeModel::Info(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    if (auto* found = FindLocked(item))
        return found->info;
    return std::nullopt;
}

std::string TreeModel::Text(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    auto* found = FindLocked(item);
    return found ? found->info.text : std::string();
}

TreeHandle TreeModel::Parent(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    auto* found = FindLocked(item);
    return found ? found->info.parent : kNoItem;
}

std::vector<TreeHandle> TreeModel::Children(TreeHandle item) const
{
    // The vector is returned as a copy, so the caller can walk it after the lock is released.
    std::lock_guard lock(m_mutex);
    if (item == kNoItem)
        return m_roots;
    auto* found = FindLocked(item);
    return found ? found->children : std::vector<TreeHandle>();
}

TreeHandle TreeModel::FirstChild(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    // kNoItem acts as the invisible root whose children are the top-level items.
    if (item == kNoItem)
        return m_roots.empty() ? kNoItem : m_roots.front();
    auto* found = FindLocked(item);
    return (found && !found->children.empty()) ? found->children.front() : kNoItem;
}

std::size_t TreeModel::ItemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::vector<std::pair<TreeHandle, int>> TreeModel::PreOrder() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<TreeHandle, int>> order;
    order.reserve(m_items.size());
    // An explicit stack: deep trees from damaged media must not exhaust the call stack.
    std::vector<std::pair<TreeHandle, int>> stack;
    // Roots and children are pushed in reverse so the first of each is popped first, matching a
    // recursive walk: roots A and B, with C under A, come out as A at 0, C at 1, B at 0.
    for (auto it = m_roots.rbegin(); it != m_roots.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        auto [handle, depth] = stack.back();
        stack.pop_back();
        order.emplace_back(handle, depth);
        if (auto* item = FindLocked(handle)) {
            for (auto it = item->children.rbegin(); it != item->children.rend(); ++it)
                stack.emplace_back(*it, depth + 1);
        }
    }
    return order;
}

// Each setter locks, returns silently without notifying for an unknown handle, applies its one
// statement, and only then, unlocked, reports Updated for the item.
#define STELVORAN_UPDATE_ITEM(statement)            \
    {                                               \
        std::lock_guard lock(m_mutex);              \
        Item* found = FindLocked(item);             \
        if (!found)                                 \
            return;                                 \
        statement;                                  \
    }                                               \
    Notify(Change::Updated, item);

void TreeModel::SetText(TreeHandle item, std::string text) { STELVORAN_UPDATE_ITEM(found->info.text = std::move(text)) }
void TreeModel::SetImage(TreeHandle item, int image, int selectedImage)
{
    // The parentheses keep both assignments one macro argument; unlike InsertItem, a negative
    // selectedImage is stored as given.
    STELVORAN_UPDATE_ITEM((found->info.image = image, found->info.selectedImage = selectedImage))
}
void TreeModel::SetState(TreeHandle item, StateImage state) { STELVORAN_UPDATE_ITEM(found->info.state = state) }
void TreeModel::SetExpanded(TreeHandle item, bool expanded) { STELVORAN_UPDATE_ITEM(found->info.expanded = expanded) }
void TreeModel::SetColour(TreeHandle item, std::uint32_t colour) { STELVORAN_UPDATE_ITEM(found->info.colour = colour) }
void TreeModel::SetData(TreeHandle item, std::int64_t data) { STELVORAN_UPDATE_ITEM(found->info.data = data) }
void TreeModel::SetFolder(TreeHandle item, FolderNode* folder) { STELVORAN_UPDATE_ITEM(found->info.folder = folder) }
void TreeModel::SortChildren(TreeHandle item)
{
    // The stable sort keeps texts that compare equal, such as "Dir" and "DIR", in insertion order;
    // the comparator runs under the macro's lock, so it calls FindLocked directly.
    STELVORAN_UPDATE_ITEM(std::stable_sort(found->children.begin(), found->children.end(),
        [this](TreeHandle a, TreeHandle b) {
            return ::strcasecmp(FindLocked(a)->info.text.c_str(), FindLocked(b)->info.text.c_str()) < 0;
        }))
}

#undef STELVORAN_UPDATE_ITEM

StateImage TreeModel::State(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    auto* found = FindLocked(item);
    return found ? found->info.state : StateImage::None;
}

FolderNode* TreeModel::Folder(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    auto* found = FindLocked(item);
    return found ? found->info.folder : nullptr;
}

void TreeModel::SetListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void TreeModel::Notify(Change change, TreeHandle item)
{
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        // Copying the listener under the lock means a SetListener on another thread cannot replace
        // it while it is being called.
        listener = m_listener;
    }
    if (listener)
        listener(change, item);
}

}
