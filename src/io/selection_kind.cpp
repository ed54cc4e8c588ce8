/*
 * Maps each SelectionKind to the text the recovery log stores and back again, searching one table
 * linearly in both directions.
 */
#include "io/selection_kind.h"

#include <array>
#include <utility>

namespace stelvoran {

namespace {

// Each text occurs once, so the round trip is exact; parsing compares bytes exactly, so case
// matters and an empty text parses as None.
constexpr std::array<std::pair<SelectionKind, std::string_view>, 8> kTexts { {
    { SelectionKind::None, "" },
    { SelectionKind::HardDisk, "Hard Disk" },
    { SelectionKind::Part, "part" },
    { SelectionKind::Logical, "Logical" },
    { SelectionKind::Recognised, "Recognised" },
    { SelectionKind::MyComputer, "My Computer" },
    { SelectionKind::PhysicalDrives, "Physical Drives" },
    { SelectionKind::LogicalDrives, "Logical Drives" },
} };

}

std::string SelectionKindText(SelectionKind kind)
{
    for (const auto& [k, text] : kTexts) {
        if (k == kind)
            return std::string(text);
    }
    // A kind that is not in the table gives empty text, the same as None.
    return {};
}

std::optional<SelectionKind> ParseSelectionKind(std::string_view text)
{
    for (const auto& [kind, name] : kTexts) {
        if (name == text)
            return kind;
    }
    return std::nullopt;
}

}
