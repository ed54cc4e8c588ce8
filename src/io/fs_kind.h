#pragma once

// The file systems a scan reads, as one type that the engines compare
// instead of names. The names appear only where a person or a file sees
// them: the recovery log, the drive tree and lists, the window and the
// command line. The type sits beside ScanTarget, which carries one.

#include <optional>
#include <string>
#include <string_view>

namespace stelvoran {

enum class FsKind {
    None,     // nothing chosen or recognised yet; its text is empty
    Unknown,  // a volume whose file system no scan reads
    Fat12,
    Fat16,
    Fat32,
    ExFat,
    Ntfs,
};

// "", "Unknown", "FAT12", "FAT16", "FAT32", "exFAT" or "NTFS".
std::string FsKindText(FsKind kind);

// The kind whose text is exactly `text` (the case as FsKindText writes it);
// nullopt for any other text.
std::optional<FsKind> ParseFsKind(std::string_view text);

// ParseFsKind for texts read back from a table or file: any other text names
// a file system no scan reads, so it is Unknown.
inline FsKind FsKindOrUnknown(std::string_view text)
{
    return ParseFsKind(text).value_or(FsKind::Unknown);
}

// FAT12, FAT16 and FAT32: the volumes read through a FAT and directories of
// 32-byte entries.
inline bool IsFatKind(FsKind kind)
{
    return kind == FsKind::Fat12 || kind == FsKind::Fat16 || kind == FsKind::Fat32;
}

// The kinds a scan can read: the FATs, exFAT and NTFS.
inline bool IsKnownFsKind(FsKind kind)
{
    return IsFatKind(kind) || kind == FsKind::ExFat || kind == FsKind::Ntfs;
}

}
