#pragma once

// The composite pieces of the recovery log that the writer and the reader
// share: the folder record after each tree line, the block of volume
// parameters, and the rows of a result table.

#include "formats/volume_params.h"
#include "app/logs/log_encoding.h"
#include "results/result_table.h"

#include <cstdint>
#include <string>

namespace stelvoran {

struct LogFolderRecord {
    std::string name;
    std::uint32_t self { 0 };
    std::uint32_t parent { 0 };
    std::uint64_t date { 0 };
    std::uint64_t time { 0 };
    std::uint32_t deleted { 0 };
    std::uint64_t cluster0Start { 0 }; // in the file only for a Deep log
};

void WriteFolderRecord(LogWriter& writer, const LogFolderRecord& record, bool deep);
bool ReadFolderRecord(LogReader& reader, LogFolderRecord& record, bool deep);

// The twelve numeric fields of VolumeParams in their order (not the
// file-system name).
void WriteVolumeNumbers(LogWriter& writer, const VolumeParams& params);
bool ReadVolumeNumbers(LogReader& reader, VolumeParams& params);

// Every row of `table` as `table.ColumnCount()` TEXT fields, after the row
// count written by the caller.
void WriteTableRows(LogWriter& writer, const ResultTable& table);
// Reads `rows` rows of `columns` TEXT fields and appends them to `table`.
// A count that the bytes left cannot hold fails before anything is read.
bool ReadTableRows(LogReader& reader, ResultTable& table, std::uint64_t rows, std::size_t columns);

}
