#pragma once

// Tri-state check marks of the result tree: checking an item checks its whole
// subtree, and every ancestor shows whether all, some or none of its
// children are checked.

#include "results/tree_model.h"

namespace stelvoran {

// Toggles the mark of `item`: a checked or partly checked item becomes
// unchecked with all its descendants, an unchecked one checked with all its
// descendants; then each ancestor is set from its children.
void ToggleCheck(TreeModel& tree, TreeHandle item);

}
