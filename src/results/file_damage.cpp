/*
 * Keeps each damage reason in a two-level map, folder handle then row key, behind one mutex shared
 * by the save and listing workers. Set stores a reason or, given an empty one, removes the mark,
 * and the query methods return copies, so callers hold nothing that points into the map.
 */
#include "results/file_damage.h"

namespace stelvoran {

void FileDamage::Set(TreeHandle folder, const std::string& key, const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    if (!reason.empty()) {
        m_marks[folder][key] = reason;
        return;
    }
    auto found = m_marks.find(folder);
    if (found == m_marks.end())
        return;
    found->second.erase(key);
    // Dropping an emptied folder keeps m_marks holding only folders that still have marks.
    if (found->second.empty())
        m_marks.erase(found);
}

std::string FileDamage::ReasonOf(TreeHandle folder, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_marks.find(folder);
    if (found == m_marks.end())
        return {};
    auto mark = found->second.find(key);
    return mark == found->second.end() ? std::string() : mark->second;
}

std::map<std::string, std::string> FileDamage::MarksOf(TreeHandle folder) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_marks.find(folder);
    return found == m_marks.end() ? std::map<std::string, std::string>() : found->second;
}

std::size_t FileDamage::Count() const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& [folder, marks] : m_marks)
        count += marks.size();
    return count;
}

void FileDamage::Clear()
{
    std::lock_guard lock(m_mutex);
    m_marks.clear();
}

}
