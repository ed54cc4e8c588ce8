#pragma once

// A table of rows with fixed, named columns: the form in which the scans keep
// what they find. A cell holds text or a number; a number written as one is
// kept as one and read back as its decimal text, so the table reads the same
// as one of text cells, without parsing numbers back out of text. Appending,
// reading and writing a cell are constant-time; FindFirst uses an index on
// the first column that gives the same answer as a scan from row 0, and
// RowsWithNumber an index by a column's number, built once and kept up to date
// as rows are appended.
//
// Every operation is atomic with respect to the others, so a worker may
// append while the user-interface thread reads.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace stelvoran {

class ResultTable {
public:
    explicit ResultTable(std::vector<std::string> columnNames);

    ResultTable(const ResultTable&) = delete;
    ResultTable& operator=(const ResultTable&) = delete;

    // Appends a row whose first cell is `firstCell`; returns its index.
    std::size_t AppendRow(std::string_view firstCell);
    // Writes a cell; a row or column that does not exist is ignored.
    void SetCell(std::size_t row, std::size_t column, std::string_view text);
    void SetCell(std::size_t row, std::size_t column, std::uint64_t number);
    // Reads a cell; empty for a cell never written or outside the table.
    std::string GetCell(std::size_t row, std::size_t column) const;
    // A cell read as an unsigned decimal number (0 when empty or not a number).
    std::uint64_t GetNumber(std::size_t row, std::size_t column) const;

    std::size_t RowCount() const;
    std::size_t ColumnCount() const { return m_columnNames.size(); }
    const std::vector<std::string>& ColumnNames() const { return m_columnNames; }
    void Clear();

    // Index of the first row whose first cell equals `text`, or -1.
    std::int64_t FindFirst(std::string_view text) const;
    // The same, searching from the row after `row`.
    std::int64_t FindNext(std::string_view text, std::size_t row) const;

    // Reorders the rows by one column: numerically (cells as signed 32-bit
    // integers) or as text without regard to case.
    void SortByColumn(std::size_t column, bool numeric, bool ascending);
    void DeleteRow(std::size_t row);
    // Deletes every listed row (in any order; duplicates and rows outside
    // the table are ignored) in one pass; the other rows keep their order.
    void DeleteRows(const std::vector<std::size_t>& rows);

    // A whole row's cells (for logs and tests).
    std::vector<std::string> Row(std::size_t row) const;

    // The rows, in table order, whose cell in `column` reads as `number`
    // (GetNumber: the leading digits, 0 when empty). The first call for a
    // column builds an index over every row; later calls cost only their
    // answer, so listing one folder of a large table touches only its rows.
    std::vector<std::size_t> RowsWithNumber(std::size_t column, std::uint64_t number) const;

    // The cells `columns` of each row RowsWithNumber(column, number) gives,
    // read under one lock rather than one per cell: what a listing reads of
    // its folder's rows. Each entry is the row's index and its cells' texts,
    // in the order of `columns`.
    struct RowCells {
        std::size_t row { 0 };
        std::vector<std::string> cells;
    };
    std::vector<RowCells> CellsOfRowsWithNumber(std::size_t column, std::uint64_t number,
        const std::vector<std::size_t>& columns) const;

private:
    const std::vector<std::size_t>* RowsWithNumberLocked(std::size_t column, std::uint64_t number) const;

    // A cell: text, or a number kept as one.
    using Cell = std::variant<std::string, std::uint64_t>;
    using Row_ = std::vector<Cell>;

    static std::string CellText(const Cell& cell);
    static std::uint64_t CellNumber(const Cell& cell);

    void InvalidateIndex() { m_indexValid = false; }
    void BuildIndexLocked() const;
    void InvalidateGroupsOf(std::size_t column);

    std::vector<std::string> m_columnNames;
    mutable std::mutex m_mutex;
    std::vector<Row_> m_rows;
    mutable std::unordered_map<std::string, std::size_t> m_firstRowByKey;
    // The first-column index is built by the first FindFirst and kept up to
    // date from then on; a table never searched never pays for it.
    mutable bool m_indexValid { false };
    // The index of RowsWithNumber: rows by the number of one column.
    static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
    mutable std::size_t m_groupColumn { kNoColumn };
    mutable std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_rowsByNumber;
};

// Reads decimal text as an unsigned 64-bit number; stops at the first
// character that is not a digit, 0 for empty text, saturates on overflow.
std::uint64_t ParseUnsigned(std::string_view text);
// Reads decimal text (with an optional sign) as a signed 32-bit number the way
// a C library conversion does: leading digits only, clamped to the range.
std::int32_t ParseInt32(std::string_view text);

}
