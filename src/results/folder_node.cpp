/*
 * Looks nodes up by a linear scan in creation order and returns the first match. The pointers stay
 * valid across later appends but not past Clear.
 */
#include "results/folder_node.h"

namespace stelvoran {

FolderNode* FolderNodeList::FindByName(std::string_view name)
{
    for (auto& node : m_nodes) {
        if (node.name == name)
            return &node;
    }
    return nullptr;
}

FolderNode* FolderNodeList::FindByItem(TreeHandle item)
{
    for (auto& node : m_nodes) {
        if (node.item == item)
            return &node;
    }
    return nullptr;
}

}
