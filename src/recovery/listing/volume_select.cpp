// Switching the scan parameters between the volumes of a Deep FAT scan.

#include "recovery/listing/folder_listing.h"
#include "results/scan_context.h"
#include "results/fs_names.h"

namespace stelvoran {

namespace {

// The file systems whose Deep results keep their volumes in the VolumeTable.
bool IsFatName(FsKind fileSystem)
{
    return IsFatKind(fileSystem) || fileSystem == FsKind::ExFat;
}

// Copies one VolumeTable row into session.scanParams, the row being a volume's boot values; fields
// the row cannot supply keep their previous values.
void LoadVolumeParams(ScanContext& session, std::size_t row)
{
    const ResultTable& table = session.results.volumeTable;
    VolumeParams& params = session.scanParams;
    // Table cells are decimal text; values too wide for a field are refused
    // rather than cut.
    auto field32 = [&](std::size_t column, std::uint32_t& out) {
        std::uint64_t value = table.GetNumber(row, column);
        // A value above UINT32_MAX leaves the field unchanged rather than storing a truncated
        // number.
        if (value <= UINT32_MAX)
            out = static_cast<std::uint32_t>(value);
    };
    params.cluster0Start = table.GetNumber(row, BootCol::Cluster0Start);
    field32(BootCol::Spf, params.sectorsPerFat);
    field32(BootCol::Spc, params.sectorsPerCluster);
    field32(BootCol::RootSectors, params.rootSectors);
    field32(BootCol::RootStart, params.rootStart);
    field32(BootCol::ReserveSectors, params.reserveSectors);
    field32(BootCol::FirstFat, params.firstFat);
    field32(BootCol::SecondFat, params.secondFat);
    params.fileSystem = FsKindOrUnknown(table.GetCell(row, BootCol::PartType));
    // FAT12 and FAT16 rows whose root size reads 0 get 32 root sectors instead.
    if ((params.fileSystem == FsKind::Fat16 || params.fileSystem == FsKind::Fat12) && params.rootSectors == 0)
        params.rootSectors = 32;
    if (params.fileSystem == FsKind::ExFat) {
        // exFAT FAT positions are 64-bit; the root may be unknown (0).
        params.fatSector = table.GetNumber(row, BootCol::FirstFat);
        // exFAT returns before the rootStart default below, so a 0 root start is kept as 0.
        return;
    }
    // For the other kinds, a zero rootStart is replaced by 2.
    if (params.rootStart == 0)
        params.rootStart = 2;
}

bool CanSelect(const ScanContext& session)
{
    // Selection needs the current parameters to be of a FAT kind or exFAT, and at least one volume
    // row.
    return IsFatName(session.scanParams.fileSystem) && session.results.volumeTable.RowCount() > 0;
}

}

void SelectVolumeByRow(ScanContext& session, std::size_t row)
{
    if (!CanSelect(session) || row >= session.results.volumeTable.RowCount())
        return;
    // A row whose Cluster0Start equals the current one is treated as already loaded, so rows
    // sharing that value are never reloaded.
    if (session.results.volumeTable.GetNumber(row, BootCol::Cluster0Start) == session.scanParams.cluster0Start)
        return;
    LoadVolumeParams(session, row);
}

void SelectVolumeByCluster0(ScanContext& session, std::uint64_t cluster0Start)
{
    if (!CanSelect(session) || cluster0Start == session.scanParams.cluster0Start)
        return;
    const ResultTable& table = session.results.volumeTable;
    // Linear search; the first row with a matching Cluster0Start wins.
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
        if (table.GetNumber(row, BootCol::Cluster0Start) == cluster0Start) {
            LoadVolumeParams(session, row);
            return;
        }
    }
}

void LoadVolumeRow(ScanContext& session, std::size_t rowNumber)
{
    // rowNumber is 1-based: 0 and numbers past RowCount are refused, and rowNumber 1 loads row 0.
    // The same-volume check is skipped here, so it always reloads.
    if (!IsFatName(session.scanParams.fileSystem) || rowNumber == 0
        || rowNumber > session.results.volumeTable.RowCount())
        return;
    LoadVolumeParams(session, rowNumber - 1);
}

}
