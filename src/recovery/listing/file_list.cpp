/*
 * Holds the rows of a search page's file list behind one mutex, so scan threads and the view can
 * share it. Each method that changes rows does its work under the lock, releases it, and only then
 * calls Notify. Notify copies the listener under the lock and calls it outside, so a listener may
 * call back into the list without blocking on the non-recursive mutex. Readers return copies, and
 * a row or column out of range yields an empty or default value rather than failing.
 */
#include "recovery/listing/file_list.h"

namespace stelvoran {

namespace {

// Folder rows carry kFolderRowType in their Type cell.
bool IsFolderCells(const std::vector<std::string>& cells)
{
    // The size check comes first, so a row with too few cells is never read past its end.
    return ListCol::Type < cells.size() && cells[ListCol::Type] == kFolderRowType;
}

}

FileList::FileList(bool deepPage)
{
    // Width 0 hides the debug and SFN columns; only their titles differ between the Basic and Deep
    // pages.
    m_columns = { { "Name", 145 }, { "Type", 60 }, { "Size", 60 }, { "Date", 60 }, { "Time", 60 },
        { deepPage ? "Sector-Debug Info 1" : "SelfCluster-Debug Info 1", 0 },
        { deepPage ? "ParentMFT-Debug Info 2" : "ParentCluster-Debug Info 2", 0 },
        { deepPage ? "SelfMFT-Debug Info 3" : "TreeItem-Debug Info 3", 0 }, { "SFN", 0 } };
    // Only the Deep page has a tenth column, so only there does a row keep its FileSys cell after
    // AddRow resizes it.
    if (deepPage)
        m_columns.push_back({ "FILE_SYS", 0 });
}

bool FileList::IsHidden(std::size_t column) const
{
    return column >= m_columns.size() || m_columns[column].width == 0;
}

std::size_t FileList::AddRow(std::vector<std::string> cells, FileTimes times, FileState state)
{
    std::size_t row;
    {
        std::lock_guard lock(m_mutex);
        // Pads short rows and trims long ones to the column count; a 10-cell row added on the
        // Basic page loses its FileSys cell.
        cells.resize(m_columns.size());
        m_rows.push_back({ std::move(cells), false, times, state, {} });
        // The index is taken while still locked, because another thread's AddRow could otherwise
        // change the size first.
        row = m_rows.size() - 1;
    }
    Notify();
    return row;
}

void FileList::Clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_rows.clear();
    }
    Notify();
}

bool FileList::TakenRow::IsFolder() const
{
    return IsFolderCells(cells);
}

std::vector<FileList::TakenRow> FileList::TakeRows()
{
    std::vector<TakenRow> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.reserve(m_rows.size());
        for (RowData& row : m_rows)
            taken.push_back({ std::move(row.cells), row.state });
        m_rows.clear();
    }
    Notify();
    return taken;
}

FileTimes FileList::Times(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    return row < m_rows.size() ? m_rows[row].times : FileTimes {};
}

FileState FileList::State(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    return row < m_rows.size() ? m_rows[row].state : FileState::Unknown;
}

void FileList::SetDamage(std::size_t row, std::string reason)
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the same reason again returns before Notify, so the listener is not called for a
        // change that did not happen.
        if (row >= m_rows.size() || m_rows[row].damage == reason)
            return;
        m_rows[row].damage = std::move(reason);
    }
    Notify();
}

std::string FileList::Damage(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    return row < m_rows.size() ? m_rows[row].damage : std::string();
}

std::size_t FileList::RowCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

std::string FileList::Cell(std::size_t row, std::size_t column) const
{
    std::lock_guard lock(m_mutex);
    if (row >= m_rows.size() || column >= m_rows[row].cells.size())
        return {};
    return m_rows[row].cells[column];
}

void FileList::SetCell(std::size_t row, std::size_t column, std::string text)
{
    {
        std::lock_guard lock(m_mutex);
        if (row >= m_rows.size() || column >= m_rows[row].cells.size())
            return;
        m_rows[row].cells[column] = std::move(text);
    }
    Notify();
}

std::vector<std::string> FileList::Row(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    return row < m_rows.size() ? m_rows[row].cells : std::vector<std::string> {};
}

bool FileList::IsFolderRow(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    return row < m_rows.size() && IsFolderCells(m_rows[row].cells);
}

void FileList::SetChecked(std::size_t row, bool checked)
{
    {
        std::lock_guard lock(m_mutex);
        if (row >= m_rows.size())
            return;
        m_rows[row].checked = checked;
    }
    Notify();
}

bool FileList::Checked(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    return row < m_rows.size() && m_rows[row].checked;
}

std::vector<std::size_t> FileList::CheckedRows() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::size_t> rows;
    // The returned indices hold only until the next Clear or TakeRows empties the list.
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].checked)
            rows.push_back(row);
    }
    return rows;
}

void FileList::SetListener(Listener listener)
{
    // Setting a listener does not call it; it runs only on the next change.
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void FileList::Notify()
{
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        // Copying under the lock keeps a concurrent SetListener from replacing the function while
        // it is being called.
        listener = m_listener;
    }
    if (listener)
        listener();
}

}
