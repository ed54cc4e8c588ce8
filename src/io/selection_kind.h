#pragma once

// What the user selected in the drive tree, as ScanTarget carries it: a
// whole disk, a partition of one, a logical drive, a partition recognised
// inside a drive, or one of the group items above them. The texts are the
// ones the recovery log stores.

#include <optional>
#include <string>
#include <string_view>

namespace stelvoran {

enum class SelectionKind {
    None,            // nothing selected yet; its text is empty
    HardDisk,        // "Hard Disk"
    Part,            // "part": a partition of a disk's table
    Logical,         // "Logical": a logical drive
    Recognised,      // "Recognised": a partition found inside a drive
    MyComputer,      // the group items, named by their tree texts
    PhysicalDrives,
    LogicalDrives,
};

std::string SelectionKindText(SelectionKind kind);

// The kind whose text is exactly `text`; nullopt for any other text.
std::optional<SelectionKind> ParseSelectionKind(std::string_view text);

}
