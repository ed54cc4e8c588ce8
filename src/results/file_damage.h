#pragma once

// The files a save found damaged (their saved content fails its format's
// check), kept per folder of the result tree under the key their listing
// row is ticked by, so the mark shows again whenever the folder is listed.
// A new scan empties it with the other results.
//
// The save worker writes the marks while the listing worker may read them,
// so every operation takes the lock.

#include "results/tree_model.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace stelvoran {

class FileDamage {
public:
    // Records why the file of row `key` of `folder`'s listing is damaged;
    // an empty reason takes the mark away (a later save found it whole).
    void Set(TreeHandle folder, const std::string& key, const std::string& reason);
    // The reason kept for the row, empty when it is not marked.
    std::string ReasonOf(TreeHandle folder, const std::string& key) const;
    // The marks of one folder's listing, by row key.
    std::map<std::string, std::string> MarksOf(TreeHandle folder) const;
    std::size_t Count() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::map<TreeHandle, std::map<std::string, std::string>> m_marks;
};

}
