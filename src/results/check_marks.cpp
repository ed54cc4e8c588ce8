#include "results/check_marks.h"

#include <vector>

namespace stelvoran {

namespace {

void SetSubtree(TreeModel& tree, TreeHandle item, StateImage state)
{
    // An explicit stack: result trees can be deeper than the call stack allows.
    std::vector<TreeHandle> pending { item };
    while (!pending.empty()) {
        TreeHandle current = pending.back();
        pending.pop_back();
        tree.SetState(current, state);
        for (TreeHandle child : tree.Children(current))
            pending.push_back(child);
    }
}

}

void ToggleCheck(TreeModel& tree, TreeHandle item)
{
    if (!tree.Exists(item))
        return;
    StateImage current = tree.State(item);
    StateImage target = (current == StateImage::Checked || current == StateImage::Partial) ? StateImage::Unchecked
                                                                                           : StateImage::Checked;
    SetSubtree(tree, item, target);
    // Each ancestor shows target when all its children do, else partly checked.
    for (TreeHandle ancestor = tree.Parent(item); ancestor != kNoItem; ancestor = tree.Parent(ancestor)) {
        bool all = true;
        for (TreeHandle child : tree.Children(ancestor)) {
            if (tree.State(child) != target) {
                all = false;
                break;
            }
        }
        tree.SetState(ancestor, all ? target : StateImage::Partial);
    }
}

}
