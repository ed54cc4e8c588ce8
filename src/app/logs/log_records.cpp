/*
 * Writes and parses the shared pieces of the recovery log: folder records, the volume-parameter
 * block and result-table rows. Each Read takes fields in exactly the order its Write emits them,
 * so changing one without the other shifts every later field. Each read stops at the first field
 * that fails.
 */
#include "app/logs/log_records.h"

namespace stelvoran {

namespace {

// The smallest TEXT field: its mark, its UTF-16 word and a one-byte length.
constexpr std::uint64_t kMinTextBytes = 4;

}

void WriteFolderRecord(LogWriter& writer, const LogFolderRecord& record, bool deep)
{
    writer.Text(record.name);
    writer.Dword(record.self);
    writer.Dword(record.parent);
    writer.Qword(record.date);
    writer.Qword(record.time);
    writer.Dword(record.deleted);
    // Basic logs leave this field out, so the reader must be given the same deep flag the writer
    // used.
    if (deep)
        writer.Qword(record.cluster0Start);
}

bool ReadFolderRecord(LogReader& reader, LogFolderRecord& record, bool deep)
{
    bool ok = reader.Text(record.name) && reader.Dword(record.self) && reader.Dword(record.parent)
        && reader.Qword(record.date) && reader.Qword(record.time) && reader.Dword(record.deleted);
    // Reset first, so a Basic read leaves no value from a previous record in a reused record.
    record.cluster0Start = 0;
    if (ok && deep)
        ok = reader.Qword(record.cluster0Start);
    return ok;
}

void WriteVolumeNumbers(LogWriter& writer, const VolumeParams& params)
{
    writer.Dword(params.sectorsPerFat);
    writer.Dword(params.sectorsPerCluster);
    writer.Dword(params.rootSectors);
    writer.Dword(params.rootStart);
    writer.Dword(params.reserveSectors);
    writer.Qword(params.cluster0Start);
    writer.Dword(params.firstFat);
    writer.Dword(params.secondFat);
    writer.Qword(params.mftSector);
    writer.Qword(params.mftMirrorSector);
    writer.Dword(params.sectorsPerRecord);
    writer.Dword(params.sectorsPerIndexRecord);
}

bool ReadVolumeNumbers(LogReader& reader, VolumeParams& params)
{
    return reader.Dword(params.sectorsPerFat) && reader.Dword(params.sectorsPerCluster)
        && reader.Dword(params.rootSectors) && reader.Dword(params.rootStart) && reader.Dword(params.reserveSectors)
        && reader.Qword(params.cluster0Start) && reader.Dword(params.firstFat) && reader.Dword(params.secondFat)
        && reader.Qword(params.mftSector) && reader.Qword(params.mftMirrorSector)
        && reader.Dword(params.sectorsPerRecord) && reader.Dword(params.sectorsPerIndexRecord);
}

void WriteTableRows(LogWriter& writer, const ResultTable& table)
{
    std::size_t rows = table.RowCount();
    std::size_t columns = table.ColumnCount();
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column)
            writer.Text(table.GetCell(row, column));
    }
}

bool ReadTableRows(LogReader& reader, ResultTable& table, std::uint64_t rows, std::size_t columns)
{
    // With no columns no row can be stored, so only a count of zero succeeds.
    if (columns == 0)
        return rows == 0;
    // A count the rest of the file cannot hold is a damaged file: refuse it
    // at once instead of reading (and storing) row after row up to the end.
    if (rows > reader.Remaining() / (kMinTextBytes * columns))
        return false;
    // One buffer is reused for every row. A row is appended only once all its cells have been
    // read, so a read that breaks mid-row adds nothing for that row.
    std::vector<std::string> cells(columns);
    for (std::uint64_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            if (!reader.Text(cells[column]))
                return false;
        }
        // The first cell creates the row and gives its index; the other cells are set into that
        // row.
        std::size_t index = table.AppendRow(cells[0]);
        for (std::size_t column = 1; column < columns; ++column)
            table.SetCell(index, column, cells[column]);
    }
    return true;
}

}
