#pragma once

// The exFAT side of the folder listing: the file rows of one folder, read
// from its directory's entry sets, deleted files included.

#include "formats/exfat/exfat_entry_set.h"
#include "recovery/listing/folder_listing.h"

#include <string>

namespace stelvoran {

struct FolderNode;

// Flags of an exFAT file row's Debug2 cell, read back by the save.
inline constexpr std::uint32_t kExfatRowNoFatChain = 1;
inline constexpr std::uint32_t kExfatRowDeleted = 2;

// The texts that mark a row: a set whose checksum fails may hold damaged
// fields; a deleted file kept in a FAT chain may have lain in pieces that the
// freed FAT no longer tells.
inline constexpr std::string_view kExfatChecksumNote = " (entry set damaged)";
inline constexpr std::string_view kExfatIncompleteNote = " (may be incomplete)";

// The valid data length an exFAT file row keeps in its Sfn cell (empty when
// the whole file was written), never more than the file's size.
std::uint64_t ExfatRowValidLength(const std::string& cell, std::uint64_t size);

// Adds the file rows of a folder: the root directory when `node` is null.
// `volumePass` (0 and up) is the volume a Deep root listing reads, kept in
// each row; -1 elsewhere.
void ListExfatFiles(ListingContext& context, const FolderNode* node, int volumePass = -1);

// The time text of an exFAT timestamp: hours, minutes and seconds with the
// 10 ms steps counted in, and the UTC offset when the volume recorded one
// ("14:03:27 UTC+02:00").
std::string FormatExfatTime(const ExfatTimestamp& stamp);

}
