/*
 * Keeps the ticked row keys of each folder and, beside them, a count for every folder of the ticks
 * at or below it, so the partial mark takes one lookup rather than a walk of the subtree. Each
 * change to a folder's keys walks its ancestry through the tree model and adjusts every count on
 * the way, with both maps changing under one mutex.
 */
#include "results/file_ticks.h"

namespace stelvoran {

void FileTicks::AddToAncestry(const TreeModel& tree, TreeHandle folder, std::ptrdiff_t delta)
{
    // A tree model has no cycles; the bound only guards against a broken one.
    std::size_t steps = tree.ItemCount() + 1;
    for (TreeHandle item = folder; item != kNoItem && steps-- > 0; item = tree.Parent(item)) {
        std::size_t& count = m_below[item];
        // The signed add lets delta be negative. Erasing at zero keeps m_below to folders with
        // ticks below them, which matches CountAtOrBelow returning 0 for a missing entry.
        count = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(count) + delta);
        if (count == 0)
            m_below.erase(item);
    }
}

void FileTicks::Set(const TreeModel& tree, TreeHandle folder, const std::string& key, bool ticked)
{
    std::lock_guard lock(m_mutex);
    if (ticked) {
        // insert reports whether the key was new, so ticking a row that is already ticked, or
        // unticking an absent one below, leaves the counts alone.
        if (m_keys[folder].insert(key).second)
            AddToAncestry(tree, folder, 1);
        return;
    }
    auto found = m_keys.find(folder);
    if (found == m_keys.end() || found->second.erase(key) == 0)
        return;
    if (found->second.empty())
        m_keys.erase(found);
    AddToAncestry(tree, folder, -1);
}

bool FileTicks::Has(TreeHandle folder, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_keys.find(folder);
    return found != m_keys.end() && found->second.count(key) != 0;
}

std::set<std::string> FileTicks::KeysOf(TreeHandle folder) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_keys.find(folder);
    return found == m_keys.end() ? std::set<std::string> {} : found->second;
}

std::vector<TreeHandle> FileTicks::Folders() const
{
    std::lock_guard lock(m_mutex);
    std::vector<TreeHandle> folders;
    for (const auto& [folder, keys] : m_keys)
        folders.push_back(folder);
    return folders;
}

std::size_t FileTicks::CountAtOrBelow(TreeHandle item) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_below.find(item);
    return found == m_below.end() ? 0 : found->second;
}

void FileTicks::ClearSubtree(const TreeModel& tree, TreeHandle item)
{
    std::lock_guard lock(m_mutex);
    // No count for item means no ticks at or below it, so the scan is skipped.
    if (m_below.find(item) == m_below.end())
        return;
    // Folders with ticks whose ancestry passes through `item`.
    std::vector<TreeHandle> inside;
    for (const auto& [folder, keys] : m_keys) {
        std::size_t steps = tree.ItemCount() + 1;
        for (TreeHandle up = folder; up != kNoItem && steps-- > 0; up = tree.Parent(up)) {
            if (up == item) {
                inside.push_back(folder);
                break;
            }
        }
    }
    for (TreeHandle folder : inside) {
        auto found = m_keys.find(folder);
        // Subtracting the folder's whole tick count along its ancestry also lowers the ancestors
        // above item, which lose these ticks too.
        AddToAncestry(tree, folder, -static_cast<std::ptrdiff_t>(found->second.size()));
        m_keys.erase(found);
    }
}

bool FileTicks::Empty() const
{
    std::lock_guard lock(m_mutex);
    return m_keys.empty();
}

void FileTicks::Clear()
{
    std::lock_guard lock(m_mutex);
    m_keys.clear();
    m_below.clear();
}

}
