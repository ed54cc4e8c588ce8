/*
 * Builds the exFAT file rows of one folder's listing. ListExfatFiles reads the folder's directory,
 * or the root directory when no node is given, and decodes its entry sets. For each file set it
 * adds one FileList row with the name, type notes, size, date, time, first cluster, flags and
 * valid length. A deleted file's FileState is worked out from the cluster bitmap. FormatExfatTime
 * produces the Time cell, and ExfatRowValidLength reads back the valid length that the row keeps
 * in its Sfn cell.
 */
#include "recovery/listing/exfat_file_list.h"

#include "formats/exfat/exfat_volume.h"
#include "recovery/exfat/exfat_file_state.h"
#include "recovery/exfat/exfat_volume_reading.h"
#include "results/date_text.h"
#include "results/file_types.h"
#include "results/scan_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace stelvoran {

std::string FormatExfatTime(const ExfatTimestamp& stamp)
{
    // The 10 ms steps (0..199) add up to 1.99 s to the two-second DOS time.
    const unsigned tenMs = stamp.tenMs <= 199 ? stamp.tenMs : 0;
    // For example, two-second count 13 and tenMs 150 give 26 + 1 = 27 seconds.
    const unsigned seconds = (stamp.time & 0x1Fu) * 2 + tenMs / 100;
    char text[40];
    // Hours come from bits 11 to 15 and minutes from bits 5 to 10.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", (stamp.time >> 11) & 0x1Fu, (stamp.time >> 5) & 0x3Fu, seconds);
    std::string result = text;
    if (stamp.HasUtcOffset()) {
        const int minutes = stamp.UtcOffsetMinutes();
        // An offset of -330 minutes prints as " UTC-05:30", with the sign handled apart and both
        // parts taken from the absolute value.
        std::snprintf(text, sizeof text, " UTC%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
            std::abs(minutes) % 60);
        result += text;
    }
    return result;
}

std::uint64_t ExfatRowValidLength(const std::string& cell, std::uint64_t size)
{
    // An empty cell means the whole size is valid; otherwise the parsed value is capped at size,
    // so "4096" with size 1000 gives 1000.
    return cell.empty() ? size : std::min(ParseUnsigned(cell), size);
}

void ListExfatFiles(ListingContext& context, const FolderNode* node, int volumePass)
{
    ScanContext& session = context.session;
    // A volume inferred without its root has no root directory to read.
    if (!node && session.scanParams.rootStart < 2)
        return;
    std::optional<ExfatExtent> extent;
    if (node)
        extent = UnpackExfatFolderExtent(node->self, node->date, node->time, node->deleted != 0);
    std::vector<std::uint8_t> bytes = ReadExfatDirectory(session, extent);
    const std::uint64_t clusterBytes = session.scanParams.ClusterBytes();
    for (const ExfatEntrySet& set : DecodeExfatDirectory(bytes, true)) {
        // Cancelling is checked once per entry set; rows already added stay in the list.
        if (session.listingCancelled.load())
            return;
        // Folder rows come from the tree's folder nodes, so only named files become rows here.
        if (set.IsDirectory() || set.name.empty())
            continue;
        std::string type = FileTypeDescription(ExtensionOf(set.name));
        if (!set.checksumOk)
            type += kExfatChecksumNote;
        // A file inside a deleted folder counts as deleted even when its own set is not.
        const bool deleted = set.deleted || (node && node->deleted != 0);
        // With 4096-byte clusters, a deleted chained file of 10000 bytes gets the note; a
        // single-cluster file or a contiguous file with no FAT chain does not.
        if (deleted && !set.NoFatChain() && clusterBytes != 0 && set.dataLength > clusterBytes)
            type += kExfatIncompleteNote;
        // The allocation bitmap is read only for folders that hold deleted files.
        const FileState state = deleted
            ? DeletedExfatState(ExfatClusterBitmap(session), set.firstCluster, set.dataLength, clusterBytes, set.NoFatChain())
            : FileState::Live;
        std::uint32_t flags = 0;
        if (set.NoFatChain())
            flags |= kExfatRowNoFatChain;
        if (deleted)
            flags |= kExfatRowDeleted;
        // Sized for every column so each index below is valid; AddRow later trims the row to the
        // list's own column count.
        std::vector<std::string> cells(ListCol::FileSys + 1);
        cells[ListCol::Name] = set.name;
        cells[ListCol::Type] = type;
        cells[ListCol::Size] = std::to_string(set.dataLength);
        cells[ListCol::Date] = FormatFatDate(set.modified.date);
        cells[ListCol::Time] = FormatExfatTime(set.modified);
        cells[ListCol::Debug1] = std::to_string(set.firstCluster);
        // Both flags set write "3" here.
        cells[ListCol::Debug2] = std::to_string(flags);
        if (volumePass >= 0)
            cells[ListCol::FileSys] = std::to_string(volumePass);
        // Bytes past the valid data length were never written: the file
        // system reads them as zeros, and so does the save.
        if (set.validDataLength < set.dataLength)
            cells[ListCol::Sfn] = std::to_string(set.validDataLength);
        context.list.AddRow(std::move(cells), FileTimes { ExfatTime(set.modified), std::nullopt }, state);
        ++context.files;
        context.ShowCounters();
    }
    // Shows the counters once more so they are current even when no file row was added.
    context.ShowCounters();
}

}
