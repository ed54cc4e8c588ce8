/*
 * Implements ResultTable, a mutex-guarded table of text-or-number cells, together with the two
 * decimal parsers its cells are read with. Each public method here that reads or changes rows
 * takes the lock once; the Locked helpers expect it to be held already. Two lazily built indexes
 * sit beside the rows: first-cell text to first row, used by FindFirst, and one column's number to
 * its rows, used by RowsWithNumber. AppendRow keeps both current, while writes that could change a
 * key, sorts and deletes drop them to be rebuilt on next use.
 */
#include "results/result_table.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <strings.h>

namespace stelvoran {

std::uint64_t ParseUnsigned(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // The check comes before the multiply, so value * 10 + digit never wraps. Example:
        // "18446744073709551616", one past the maximum, returns the maximum.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

std::int32_t ParseInt32(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping once the value passes 2^32 keeps the int64 far from overflow yet still outside
        // the int32 range, so the clamp gives the right bound. Example: "-99999999999" stops at
        // 9999999999 and clamps to INT32_MIN.
        if (value > (std::int64_t { 1 } << 32))
            break;
    }
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
}

ResultTable::ResultTable(std::vector<std::string> columnNames)
    : m_columnNames(std::move(columnNames))
{
}

std::string ResultTable::CellText(const Cell& cell)
{
    if (const auto* number = std::get_if<std::uint64_t>(&cell))
        return std::to_string(*number);
    return std::get<std::string>(cell);
}

std::uint64_t ResultTable::CellNumber(const Cell& cell)
{
    if (const auto* number = std::get_if<std::uint64_t>(&cell))
        return *number;
    return ParseUnsigned(std::get<std::string>(cell));
}

void ResultTable::InvalidateGroupsOf(std::size_t column)
{
    // Only writes to the grouped column matter; a write to any other column leaves the groups
    // valid.
    if (column == m_groupColumn) {
        m_groupColumn = kNoColumn;
        m_rowsByNumber.clear();
    }
}

std::size_t ResultTable::AppendRow(std::string_view firstCell)
{
    std::lock_guard lock(m_mutex);
    Row_ row(m_columnNames.size());
    // A table with no columns gets empty rows, and their first cell is dropped.
    if (!row.empty())
        row[0] = std::string(firstCell);
    m_rows.push_back(std::move(row));
    std::size_t index = m_rows.size() - 1;
    // Extending the index only while it is valid is enough, because an invalid one is rebuilt in
    // full by the next FindFirst.
    if (m_indexValid)
        m_firstRowByKey.emplace(std::string(firstCell), index); // keeps an earlier row with the same key
    if (m_groupColumn != kNoColumn) {
        // The other cells of a new row are empty, and empty reads as 0.
        std::uint64_t key = m_groupColumn == 0 ? ParseUnsigned(firstCell) : 0;
        m_rowsByNumber[key].push_back(index);
    }
    return index;
}

void ResultTable::SetCell(std::size_t row, std::size_t column, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (row >= m_rows.size() || column >= m_columnNames.size())
        return;
    m_rows[row][column] = std::string(text);
    // The old first-cell key is not known here, so the whole first-column index is dropped.
    if (column == 0)
        InvalidateIndex();
    InvalidateGroupsOf(column);
}

void ResultTable::SetCell(std::size_t row, std::size_t column, std::uint64_t number)
{
    std::lock_guard lock(m_mutex);
    if (row >= m_rows.size() || column >= m_columnNames.size())
        return;
    m_rows[row][column] = number;
    if (column == 0)
        InvalidateIndex();
    InvalidateGroupsOf(column);
}

std::string ResultTable::GetCell(std::size_t row, std::size_t column) const
{
    std::lock_guard lock(m_mutex);
    if (row >= m_rows.size() || column >= m_columnNames.size())
        return {};
    return CellText(m_rows[row][column]);
}

std::uint64_t ResultTable::GetNumber(std::size_t row, std::size_t column) const
{
    std::lock_guard lock(m_mutex);
    if (row >= m_rows.size() || column >= m_columnNames.size())
        return 0;
    return CellNumber(m_rows[row][column]);
}

const std::vector<std::size_t>* ResultTable::RowsWithNumberLocked(std::size_t column, std::uint64_t number) const
{
    if (column >= m_columnNames.size())
        return nullptr;
    // Only one column is grouped at a time; asking for another column discards the groups and
    // rebuilds them over every row.
    if (m_groupColumn != column) {
        m_rowsByNumber.clear();
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_rowsByNumber[CellNumber(m_rows[i][column])].push_back(i);
        m_groupColumn = column;
    }
    auto found = m_rowsByNumber.find(number);
    // The pointer points into m_rowsByNumber and is valid only while the lock is held. This is why
    // the public callers copy from it before returning.
    return found == m_rowsByNumber.end() ? nullptr : &found->second;
}

std::vector<std::size_t> ResultTable::RowsWithNumber(std::size_t column, std::uint64_t number) const
{
    std::lock_guard lock(m_mutex);
    const std::vector<std::size_t>* rows = RowsWithNumberLocked(column, number);
    return rows ? *rows : std::vector<std::size_t> {};
}

std::vector<ResultTable::RowCells> ResultTable::CellsOfRowsWithNumber(std::size_t column, std::uint64_t number,
    const std::vector<std::size_t>& columns) const
{
    std::lock_guard lock(m_mutex);
    const std::vector<std::size_t>* rows = RowsWithNumberLocked(column, number);
    if (!rows)
        return {};
    std::vector<RowCells> result;
    result.reserve(rows->size());
    for (std::size_t row : *rows) {
        RowCells cells { row, {} };
        cells.cells.reserve(columns.size());
        for (std::size_t wanted : columns)
            cells.cells.push_back(wanted < m_columnNames.size() ? CellText(m_rows[row][wanted]) : std::string());
        result.push_back(std::move(cells));
    }
    return result;
}

std::size_t ResultTable::RowCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

void ResultTable::Clear()
{
    std::lock_guard lock(m_mutex);
    m_rows.clear();
    m_firstRowByKey.clear();
    m_indexValid = false;
    m_groupColumn = kNoColumn;
    m_rowsByNumber.clear();
}

void ResultTable::BuildIndexLocked() const
{
    m_firstRowByKey.clear();
    m_firstRowByKey.reserve(m_rows.size());
    // emplace leaves an existing key in place, so each key keeps the lowest row holding it, which
    // matches a scan from row 0.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_firstRowByKey.emplace(m_rows[i].empty() ? std::string() : CellText(m_rows[i][0]), i);
    m_indexValid = true;
}

std::int64_t ResultTable::FindFirst(std::string_view text) const
{
    std::lock_guard lock(m_mutex);
    if (m_columnNames.empty())
        return -1;
    if (!m_indexValid)
        BuildIndexLocked();
    auto found = m_firstRowByKey.find(std::string(text));
    if (found == m_firstRowByKey.end())
        return -1;
    return static_cast<std::int64_t>(found->second);
}

std::int64_t ResultTable::FindNext(std::string_view text, std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    if (m_columnNames.empty())
        return -1;
    // This is a plain scan that does not use the index; when row + 1 is past the end, it simply
    // finds nothing.
    for (std::size_t i = row + 1; i < m_rows.size(); ++i) {
        if (CellText(m_rows[i][0]) == text)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

void ResultTable::SortByColumn(std::size_t column, bool numeric, bool ascending)
{
    std::lock_guard lock(m_mutex);
    if (column >= m_columnNames.size())
        return;
    // A number sorts as its text would: read as a signed 32-bit integer.
    auto SortNumber = [](const Cell& cell) -> std::int32_t {
        if (const auto* number = std::get_if<std::uint64_t>(&cell))
            return static_cast<std::int32_t>(std::min<std::uint64_t>(*number, std::numeric_limits<std::int32_t>::max()));
        return ParseInt32(std::get<std::string>(cell));
    };
    auto less = [&](const Row_& a, const Row_& b) {
        if (numeric)
            return SortNumber(a[column]) < SortNumber(b[column]);
        return ::strcasecmp(CellText(a[column]).c_str(), CellText(b[column]).c_str()) < 0;
    };
    // A stable sort keeps rows with equal keys in the order they were found,
    // which makes results repeatable.
    if (ascending)
        std::stable_sort(m_rows.begin(), m_rows.end(), less);
    else
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row_& a, const Row_& b) { return less(b, a); });
    // Sorting moves rows, so both indexes refer to old positions and are dropped.
    InvalidateIndex();
    m_groupColumn = kNoColumn;
    m_rowsByNumber.clear();
}

void ResultTable::DeleteRow(std::size_t row)
{
    std::lock_guard lock(m_mutex);
    if (row >= m_rows.size())
        return;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    InvalidateIndex();
    m_groupColumn = kNoColumn;
    m_rowsByNumber.clear();
}

void ResultTable::DeleteRows(const std::vector<std::size_t>& rows)
{
    std::lock_guard lock(m_mutex);
    if (rows.empty())
        return;
    // Example: on five rows, {3, 1, 3, 99} marks rows 1 and 3 and ignores 99. Compaction then
    // keeps rows 0, 2 and 4 in their order.
    std::vector<bool> doomed(m_rows.size(), false);
    for (std::size_t row : rows) {
        if (row < doomed.size())
            doomed[row] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (doomed[i])
            continue;
        // A row is moved only once a gap has opened before it, so rows that stay in place are
        // never moved onto themselves.
        if (kept != i)
            m_rows[kept] = std::move(m_rows[i]);
        ++kept;
    }
    m_rows.resize(kept);
    InvalidateIndex();
    m_groupColumn = kNoColumn;
    m_rowsByNumber.clear();
}

std::vector<std::string> ResultTable::Row(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    if (row >= m_rows.size())
        return {};
    std::vector<std::string> cells;
    cells.reserve(m_rows[row].size());
    for (const Cell& cell : m_rows[row])
        cells.push_back(CellText(cell));
    return cells;
}

}
