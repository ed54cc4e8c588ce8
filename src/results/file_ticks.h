#pragma once

// The ticks a user put on rows of folder listings, kept per folder of the
// result tree so they outlast the listing they were made in: listing the
// folder again shows them again, a folder with ticked rows at or below it
// shows a partial mark, and a save takes them together with the checked
// folders. A row is named by a key its listing gives it the same way each
// time (see recovery/listing/list_selection.h).
//
// The listing worker reads the ticks while the user-interface thread may
// write them, so every operation takes the lock.

#include "results/tree_model.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace stelvoran {

class FileTicks {
public:
    // Ticks or unticks the row `key` of `folder`'s listing; `tree` gives
    // the ancestors whose counts change with it.
    void Set(const TreeModel& tree, TreeHandle folder, const std::string& key, bool ticked);
    bool Has(TreeHandle folder, const std::string& key) const;
    // The ticked keys of one folder's listing.
    std::set<std::string> KeysOf(TreeHandle folder) const;
    // The folders whose listings hold ticks, in handle order.
    std::vector<TreeHandle> Folders() const;
    // Ticks in the listings of `item` and of every folder below it.
    std::size_t CountAtOrBelow(TreeHandle item) const;
    // Drops the ticks of `item`'s listing and of every folder below it.
    void ClearSubtree(const TreeModel& tree, TreeHandle item);
    bool Empty() const;
    void Clear();

private:
    void AddToAncestry(const TreeModel& tree, TreeHandle folder, std::ptrdiff_t delta);

    mutable std::mutex m_mutex;
    std::map<TreeHandle, std::set<std::string>> m_keys;
    std::unordered_map<TreeHandle, std::size_t> m_below; // ticks at or below each folder
};

}
