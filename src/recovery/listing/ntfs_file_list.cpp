// The NTFS side of the folder listing: the file rows of a folder come from
// MftRecordTable; names, sizes and dates are decoded from the records the
// first time a folder is shown and written back into the table, so later
// listings read nothing from the disk.

#include "formats/ntfs/ntfs_attributes.h"
#include "recovery/ntfs/ntfs_file_records.h"
#include "recovery/ntfs/ntfs_file_state.h"
#include "formats/ntfs/ntfs_mft_runs.h"
#include "formats/ntfs/ntfs_record.h"
#include "results/date_text.h"
#include "results/file_types.h"
#include "recovery/listing/folder_listing.h"
#include "results/scan_context.h"

#include <map>
#include <vector>

namespace stelvoran {

namespace {

// "parent|sector|" of a file row, or nothing when the cell is malformed.
bool SplitSectorCell(const std::string& cell, std::uint64_t& parent, std::uint64_t& sector)
{
    std::size_t bar = cell.find('|');
    if (bar == std::string::npos || bar == 0 || bar + 1 >= cell.size())
        return false;
    parent = ParseUnsigned(std::string_view(cell).substr(0, bar));
    sector = ParseUnsigned(std::string_view(cell).substr(bar + 1));
    return true;
}

}

void ListNtfsFiles(ListingContext& context, std::uint64_t folderRecord)
{
    ScanContext& session = context.session;
    ResultTable& table = session.results.mftRecordTable;
    session.decodeAllNames = true;
    if (table.RowCount() > 0)
        session.resultsFound = true;

    DeviceHandle device = session.reader.OpenDevice(session.target.devicePath);
    std::vector<std::uint8_t> record(UsableRecordSectors(session.scanParams) * kSectorSize);
    // Sizes of files with extension records, by record sector: their hard
    // links share one record.
    std::map<std::uint64_t, std::uint64_t> spilledSizes;
    auto& states = session.results.ntfsFileStates;
    // The folder's own rows, found by the leading number (the parent) of
    // their sector cell.
    // Their cells are read under one lock of the table.
    for (ResultTable::RowCells& rowCells : table.CellsOfRowsWithNumber(MftCol::Sector, folderRecord,
             { MftCol::Sector, MftCol::Name, MftCol::Size, MftCol::Date })) {
        if (session.listingCancelled.load())
            break;
        const std::size_t row = rowCells.row;
        std::uint64_t parent = 0;
        std::uint64_t sector = 0;
        if (!SplitSectorCell(rowCells.cells[0], parent, sector) || parent != folderRecord)
            continue;
        // A Deep search's record is as long as its own volume's records.
        record.resize(UsableRecordSectors(NtfsParamsAt(session, sector)) * kSectorSize);

        std::string name = std::move(rowCells.cells[1]);
        const std::string& sizeText = rowCells.cells[2];
        std::uint64_t size = 0;
        std::int64_t created = 0;
        std::string dateCell = std::move(rowCells.cells[3]);
        // A record's state is worked out once, with its name and size; later
        // listings read nothing.
        auto knownState = states.find(sector);
        FileState state = knownState != states.end() ? knownState->second : FileState::Unknown;
        const bool described = !name.empty() && !sizeText.empty();
        if (described)
            size = ParseUnsigned(sizeText);
        bool recordRead = false;
        if (!described || knownState == states.end()) {
            // A device that cannot be opened ends the listing at the first
            // file that needs a read; a file already described is still
            // listed, without its state.
            if (!device.IsValid()) {
                if (!described)
                    break;
            } else if (!device.ReadAt(sector, record)) {
                // The file cannot be listed: the result is not complete.
                session.readDamage.AddUnreadable(sector, record.size() / kSectorSize);
                if (!described)
                    continue;
            } else if (!HasFileSignature(record)) {
                if (!described)
                    continue;
            } else {
                recordRead = true;
            }
        }
        if (described && !recordRead && device.IsValid())
            states[sector] = FileState::Unknown; // not tried again by later listings
        if (recordRead) {
            ApplyFixups(record, &session.listingCancelled);
            state = NtfsRecordState(session, record, sector);
            states[sector] = state;
        }
        if (recordRead && !described) {
            if (auto known = spilledSizes.find(sector); known != spilledSizes.end() && !name.empty()) {
                // Another link of a file whose extension records were read.
                size = known->second;
            } else if (HasAttributeList(record)) {
                // Names and data may lie in extension records.
                NtfsFileView view = ReadNtfsFile(session, record, sector, std::nullopt, name.empty());
                std::vector<NtfsFileName> links = DistinctLinks(view.names);
                if (name.empty() && !links.empty()) {
                    name = links.front().name;
                    created = static_cast<std::int64_t>(links.front().creationTime);
                }
                if (view.data)
                    size = view.data->nonResident ? view.data->realSize : view.residentData.size();
                spilledSizes[sector] = size;
            } else {
                if (name.empty()) {
                    if (auto found = FindAnyFileName(record, true, true)) {
                        name = found->name;
                        created = static_cast<std::int64_t>(found->creationTime);
                    }
                }
                size = NtfsFileSize(record).value_or(0);
            }
            if (!name.empty())
                table.SetCell(row, MftCol::Name, name);
            if (created > 0) {
                dateCell = std::to_string(created);
                table.SetCell(row, MftCol::Date, dateCell);
            }
            table.SetCell(row, MftCol::Size, size);
        }
        if (name.empty())
            continue;
        // The date cell holds a signed 64-bit FILETIME; negative ones are not
        // times.
        std::uint64_t fileTime = dateCell.starts_with('-') ? 0 : ParseUnsigned(dateCell);
        DateTimeText when = FormatFileTime(fileTime);
        std::vector<std::string> cells(ListCol::Sfn + 1);
        cells[ListCol::Name] = name;
        cells[ListCol::Type] = FileTypeDescription(ExtensionOf(name));
        cells[ListCol::Size] = std::to_string(size);
        cells[ListCol::Date] = when.date;
        cells[ListCol::Time] = when.time;
        cells[ListCol::Debug1] = std::to_string(sector);
        cells[ListCol::Debug2] = std::to_string(parent);
        cells[ListCol::Debug3] = "0";
        context.list.AddRow(std::move(cells), {}, state);
        ++context.files;
        context.ShowCounters();
    }
    context.ShowCounters();
}

}
