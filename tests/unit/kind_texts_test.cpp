// The texts of file-system and selection kinds: every kind reads back from
// its own text, and texts the log, lists and command line never write are
// refused rather than guessed.

#include "io/fs_kind.h"
#include "io/selection_kind.h"
#include "drives/partition_table.h"

#include <gtest/gtest.h>

using namespace stelvoran;

TEST(KindTexts, EveryFileSystemKindRoundTripsThroughItsText)
{
    const std::pair<FsKind, const char*> cases[] = {
        { FsKind::None, "" },
        { FsKind::Unknown, "Unknown" },
        { FsKind::Fat12, "FAT12" },
        { FsKind::Fat16, "FAT16" },
        { FsKind::Fat32, "FAT32" },
        { FsKind::ExFat, "exFAT" },
        { FsKind::Ntfs, "NTFS" },
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(FsKindText(kind), text);
        ASSERT_TRUE(ParseFsKind(text).has_value()) << text;
        EXPECT_EQ(*ParseFsKind(text), kind) << text;
    }
}

TEST(KindTexts, FileSystemTextsMatchOnlyExactly)
{
    // The log and the command line compare names exactly: another case, a
    // padded name or a bare "FAT" names no kind.
    for (const char* text : { "fat32", "Fat16", "EXFAT", "exfat", "ntfs", "unknown", " FAT16", "FAT16 ", "FAT", "ext4" }) {
        EXPECT_FALSE(ParseFsKind(text).has_value()) << text;
        EXPECT_EQ(FsKindOrUnknown(text), FsKind::Unknown) << text;
    }
    EXPECT_EQ(FsKindOrUnknown(""), FsKind::None);
}

TEST(KindTexts, DeepChoiceTakesTheFileSystemsAScanReads)
{
    const std::pair<const char*, FsKind> cases[] = {
        { "FAT", FsKind::Fat16 }, { "FAT12", FsKind::Fat12 }, { "FAT16", FsKind::Fat16 }, { "FAT32", FsKind::Fat32 },
        { "exFAT", FsKind::ExFat }, { "NTFS", FsKind::Ntfs }, { "Unknown", FsKind::Unknown }, { "", FsKind::Unknown },
        { "Linux", FsKind::Unknown }, { "fat32", FsKind::Unknown },
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(FsChoiceFor(text), kind) << text;
}

TEST(KindTexts, EverySelectionKindRoundTripsThroughItsText)
{
    const std::pair<SelectionKind, const char*> cases[] = {
        { SelectionKind::None, "" },
        { SelectionKind::HardDisk, "Hard Disk" },
        { SelectionKind::Part, "part" },
        { SelectionKind::Logical, "Logical" },
        { SelectionKind::Recognised, "Recognised" },
        { SelectionKind::MyComputer, "My Computer" },
        { SelectionKind::PhysicalDrives, "Physical Drives" },
        { SelectionKind::LogicalDrives, "Logical Drives" },
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(SelectionKindText(kind), text);
        ASSERT_TRUE(ParseSelectionKind(text).has_value()) << text;
        EXPECT_EQ(*ParseSelectionKind(text), kind) << text;
    }
    for (const char* text : { "Part", "hard disk", "logical", "Recognised1", "Disk" })
        EXPECT_FALSE(ParseSelectionKind(text).has_value()) << text;
}
