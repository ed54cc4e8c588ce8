/*
 * Converts FsKind to its display text and back by searching one shared table, so both directions
 * stay in step.
 */
#include "io/fs_kind.h"

#include <array>
#include <utility>

namespace stelvoran {

namespace {

// Because None's text is empty, ParseFsKind of an empty string returns None rather than nullopt.
constexpr std::array<std::pair<FsKind, std::string_view>, 7> kTexts { {
    { FsKind::None, "" },
    { FsKind::Unknown, "Unknown" },
    { FsKind::Fat12, "FAT12" },
    { FsKind::Fat16, "FAT16" },
    { FsKind::Fat32, "FAT32" },
    { FsKind::ExFat, "exFAT" },
    { FsKind::Ntfs, "NTFS" },
} };

}

std::string FsKindText(FsKind kind)
{
    for (const auto& [k, text] : kTexts) {
        if (k == kind)
            return std::string(text);
    }
    // Only a value missing from the table reaches here.
    return {};
}

std::optional<FsKind> ParseFsKind(std::string_view text)
{
    for (const auto& [kind, name] : kTexts) {
        if (name == text)
            return kind;
    }
    return std::nullopt;
}

}
