/*
 * Keeps a view-side count and order of the core list's rows while the listing worker fills that
 * list on another thread. The list's listener sorts each change into the shared Pending flags
 * under their mutex. Refresh runs from the timer on the UI thread, swaps those flags out, and
 * turns them into a model reset, a row insertion or a dataChanged over the known rows. m_order
 * maps view rows to core rows and m_position maps them back; ResetOrder, Refresh and sort each
 * rebuild or extend both together. Sorting and filtering see only the core rows already taken in,
 * the first m_seen.
 */
#include "ui/file_list_model.h"

#include "ui/icon_provider.h"

#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QPalette>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <numeric>
#include <variant>

using namespace stelvoran;

// Owned through a shared_ptr by the model, while the listener holds only a weak pointer; every
// field is guarded by mutex.
struct FileListModel::Pending {
    std::mutex mutex;
    std::size_t lastCount { 0 }; // rows at the last notification
    bool appended { false };     // rows were added
    bool modified { false };     // cells or check marks of existing rows changed
    bool cleared { false };      // the list was emptied
};

namespace {

// A number cell as a number; false for text that is not one.
bool ParseNumber(const std::string& text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    // from_chars must use up every character, so text such as "12 KB" or "-5" is not a number and
    // the cell sorts as text.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "05-MAR-2013" as 20130305; "ERR" months count as 0, texts of another form
// sort before all dates.
std::uint64_t DateKey(const std::string& text)
{
    static const char* const kMonths[] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    // Only the dashes at offsets 2 and 6 are checked; a shorter text or other separators give 0,
    // which sorts first.
    if (text.size() < 10 || text[2] != '-' || text[6] != '-')
        return 0;
    std::uint64_t day = 0;
    std::uint64_t year = 0;
    // The year is all the text from offset 7, so any trailing text after it makes the parse fail
    // and the key 0.
    if (!ParseNumber(text.substr(0, 2), day) || !ParseNumber(text.substr(7), year))
        return 0;
    std::uint64_t month = 0;
    std::string name = text.substr(3, 3);
    for (std::uint64_t i = 0; i < 12; ++i) {
        if (name == kMonths[i])
            month = i + 1;
    }
    // For "05-MAR-2013": day 5, month 3, year 2013 gives 2013*10000 + 3*100 + 5 = 20130305. An
    // unknown month name leaves month 0, so that date sorts before January of its year.
    return year * 10000 + month * 100 + day;
}

}

FileListModel::FileListModel(FileList& list, QObject* parent)
    : QAbstractTableModel(parent)
    , m_list(list)
    , m_pending(std::make_shared<Pending>())
{
    // The listener captures a weak pointer and the list, not this, so a call that outlives the
    // model finds no Pending and returns.
    std::weak_ptr<Pending> weak = m_pending;
    FileList* core = &m_list;
    // Runs on the thread that changed the list; it only records what kind of
    // change it was, by the row count it sees.
    m_list.SetListener([weak, core] {
        auto pending = weak.lock();
        if (!pending)
            return;
        std::size_t count = core->RowCount();
        std::lock_guard lock(pending->mutex);
        // The change is judged by row count alone. Zero rows, or fewer than last time, means
        // cleared; more means appended; the same count means cells changed in place. Example: last
        // count 10, now 3 gives cleared, even if the list was refilled in between.
        if (count == 0 || count < pending->lastCount)
            pending->cleared = true;
        else if (count > pending->lastCount)
            pending->appended = true;
        else
            pending->modified = true;
        pending->lastCount = count;
    });
    // Rows already in the list are taken in at once, and lastCount starts from them so the first
    // notification is compared with these rows.
    m_seen = m_list.RowCount();
    m_pending->lastCount = m_seen;
    ResetOrder();
    m_timer.setInterval(kRefreshIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FileListModel::Refresh);
    // The timer runs for the model's whole life; Refresh returns at once when no change was
    // recorded.
    m_timer.start();
}

FileListModel::~FileListModel()
{
    // Clearing the listener stops the list from calling into this model after it is destroyed.
    m_list.SetListener(nullptr);
}

void FileListModel::ResetOrder(bool keepSort)
{
    m_order.clear();
    // Only the m_seen rows taken in are considered, so rows the worker added since the last
    // Refresh stay out until Refresh takes them in.
    for (std::size_t row = 0; row < m_seen; ++row) {
        if (Keeps(row))
            m_order.push_back(row);
    }
    if (keepSort && m_sortColumn >= 0)
        m_order = SortedRows(std::move(m_order), m_sortColumn, m_sortOrder);
    // m_position spans every row taken in, and filtered-out rows keep -1, which ViewRow reports as
    // not shown.
    m_position.assign(m_seen, -1);
    for (std::size_t view = 0; view < m_order.size(); ++view)
        m_position[m_order[view]] = static_cast<int>(view);
    m_rows = static_cast<int>(m_order.size());
}

void FileListModel::SetRowFilter(RowFilter keep)
{
    beginResetModel();
    m_filter = std::move(keep);
    // The last sort is reapplied, so changing the filter keeps the user's column order.
    ResetOrder(true);
    endResetModel();
}

void FileListModel::Refresh()
{
    bool appended = false;
    bool modified = false;
    bool cleared = false;
    {
        // Swapping with the false locals reads and clears each flag in one step under the lock; a
        // change recorded after this waits for the next tick.
        std::lock_guard lock(m_pending->mutex);
        std::swap(appended, m_pending->appended);
        std::swap(modified, m_pending->modified);
        std::swap(cleared, m_pending->cleared);
    }
    if (!appended && !modified && !cleared)
        return;
    // View rows are ints, so the count taken in is capped at INT32_MAX.
    std::size_t count = std::min<std::size_t>(m_list.RowCount(), INT32_MAX);
    // Removed rows cannot be located from a count, so a cleared or shrunk list resets the views
    // and rebuilds in list order, without the last sort.
    if (cleared || count < m_seen) {
        beginResetModel();
        m_seen = count;
        ResetOrder();
        endResetModel();
        return;
    }
    // known is the row count before any insertion, so the dataChanged below covers only the rows
    // that existed before; new rows are read fresh anyway.
    int known = m_rows;
    if (count > m_seen) {
        // New rows go below the shown ones, in list order, until the next sort.
        std::vector<std::size_t> kept;
        for (std::size_t row = m_seen; row < count; ++row) {
            if (Keeps(row))
                kept.push_back(row);
        }
        // m_seen advances even when the filter keeps none of the new rows, so those rows are not
        // looked at again until a reset or a filter change.
        m_position.resize(count, -1);
        m_seen = count;
        if (!kept.empty()) {
            // Example: with 5 rows shown and 3 new rows kept, this announces view rows 5 to 7.
            beginInsertRows({}, m_rows, m_rows + static_cast<int>(kept.size()) - 1);
            for (std::size_t row : kept) {
                m_position[row] = static_cast<int>(m_order.size());
                m_order.push_back(row);
            }
            m_rows = static_cast<int>(m_order.size());
            endInsertRows();
        }
    }
    // An in-place change does not say which cells changed, so every known row and column is
    // reported.
    if (modified && known > 0)
        emit dataChanged(index(0, 0), index(known - 1, columnCount() - 1));
}

std::size_t FileListModel::CoreRow(int viewRow) const
{
    // A view row outside the shown rows gives the largest size_t value, which no core row uses.
    if (viewRow < 0 || viewRow >= m_rows)
        return static_cast<std::size_t>(-1);
    return m_order[static_cast<std::size_t>(viewRow)];
}

int FileListModel::ViewRow(std::size_t coreRow) const
{
    return coreRow < m_position.size() ? m_position[coreRow] : -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : StateColumn() + 1;
}

int FileListModel::ColumnWidth(int column) const
{
    if (column == StateColumn())
        return kStateColumnWidth;
    const auto& columns = m_list.Columns();
    // Any index past the core columns, other than State, has width 0 and so counts as hidden.
    return column >= 0 && static_cast<std::size_t>(column) < columns.size() ? columns[static_cast<std::size_t>(column)].width
                                                                           : 0;
}

bool FileListModel::IsHiddenColumn(int column) const
{
    return ColumnWidth(column) == 0;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    std::size_t row = CoreRow(index.row());
    auto column = static_cast<std::size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == StateColumn()) {
            const std::string_view text = FileStateText(m_list.State(row));
            QString state = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            // A file a save found damaged says so after its state; the
            // tooltip tells why.
            const std::string damage = m_list.Damage(row);
            if (damage.empty())
                return state;
            if (role == Qt::ToolTipRole)
                return QStringLiteral("damaged: %1").arg(QString::fromStdString(damage));
            // With no state text the cell shows only the mark; otherwise it shows the state text,
            // a comma, then the mark.
            return state.isEmpty() ? QString::fromUtf8(kDamagedMark) : state + QStringLiteral(", ") + kDamagedMark;
        }
        // Every other column shows the core cell's text, as display text and as tooltip alike.
        return QString::fromStdString(m_list.Cell(row, column));
    case Qt::ForegroundRole:
        // Deleted rows' names are grey.
        if (column != ListCol::Name || !IsDeletedState(m_list.State(row)))
            return {};
        return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    case Qt::FontRole: {
        // Names of overwritten files are struck through as well.
        if (column != ListCol::Name || !IsOverwrittenState(m_list.State(row)))
            return {};
        QFont font;
        font.setStrikeOut(true);
        return font;
    }
    case Qt::DecorationRole:
        if (column != ListCol::Name)
            return {};
        if (m_list.IsFolderRow(row))
            return IsDeletedState(m_list.State(row)) ? icons::DeletedFolder() : icons::Folder();
        // File icons are chosen from the name cell's text, which is looked up on each call.
        return icons::ForFileName(QString::fromStdString(m_list.Cell(row, ListCol::Name)));
    case Qt::CheckStateRole:
        if (column != ListCol::Name)
            return {};
        return m_list.Checked(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (column == ListCol::Size)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ListCol::Name || index.row() >= m_rows)
        return false;
    // Any value other than Qt::Checked unticks the row.
    bool checked = value.toInt() == Qt::Checked;
    // With a hook set, only the hook gets the change, while the box shown still comes from the
    // core list's mark through data().
    if (m_checkHook)
        m_checkHook(CoreRow(index.row()), checked);
    else
        m_list.SetChecked(CoreRow(index.row()), checked);
    emit dataChanged(index, index, { Qt::CheckStateRole });
    return true;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const auto& columns = m_list.Columns();
    if (section == StateColumn())
        return QStringLiteral("State");
    if (section < 0 || static_cast<std::size_t>(section) >= columns.size())
        return {};
    return QString::fromStdString(columns[static_cast<std::size_t>(section)].title);
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ListCol::Name)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

std::vector<std::size_t> FileListModel::SortedRows(std::vector<std::size_t> rows, int column, Qt::SortOrder order) const
{
    auto col = static_cast<std::size_t>(column);
    // Keys are read once: a number where the column holds numbers, a date
    // for the date column, else the text folded to lower case.
    using Key = std::variant<std::uint64_t, QString>;
    std::vector<Key> keys(rows.size());
    // Name, Type, Time and Sfn always sort as text; every other column tries each cell as a number
    // first.
    bool numeric = col != ListCol::Name && col != ListCol::Type && col != ListCol::Time && col != ListCol::Sfn;
    const bool stateColumn = column == StateColumn();
    // Ties keep list order.
    std::sort(rows.begin(), rows.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (stateColumn) {
            // States sort from live to overwritten, a damaged file after
            // the undamaged ones of its state.
            keys[i] = static_cast<std::uint64_t>(m_list.State(rows[i])) * 2 + (m_list.Damage(rows[i]).empty() ? 0u : 1u);
            continue;
        }
        std::string cell = m_list.Cell(rows[i], col);
        std::uint64_t number = 0;
        if (col == ListCol::Date)
            keys[i] = DateKey(cell);
        else if (numeric && ParseNumber(cell, number))
            keys[i] = number;
        else
            keys[i] = QString::fromStdString(cell).toCaseFolded();
    }
    std::vector<std::size_t> sorted(rows.size());
    // sorted holds positions into rows and keys, so comparisons read the keys computed above, and
    // the result is mapped back to core rows at the end.
    std::iota(sorted.begin(), sorted.end(), std::size_t { 0 });
    // Numbers sort before texts in a column that mixes them.
    auto less = [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; };
    if (order == Qt::AscendingOrder)
        std::stable_sort(sorted.begin(), sorted.end(), less);
    else
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    std::vector<std::size_t> result(rows.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        result[i] = rows[sorted[i]];
    return result;
}

void FileListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    // The column and order are stored even when there is nothing to reorder, so ResetOrder(true)
    // can apply them later.
    m_sortColumn = column;
    m_sortOrder = order;
    if (m_rows < 2)
        return;
    std::vector<std::size_t> sorted = SortedRows(m_order, column, order);

    // The row count stays the same, so a layout change is enough and selections can be carried
    // over instead of lost to a reset.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> oldOrder = std::move(m_order);
    m_order = std::move(sorted);
    for (std::size_t view = 0; view < m_order.size(); ++view)
        m_position[m_order[view]] = static_cast<int>(view);
    // Each persistent index, such as a selection or the current item, moves from its old view row
    // to the row where the same core row now stands; one that pointed at no shown row becomes
    // invalid.
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& old : persistent) {
        // The core row that was shown at the old view row.
        std::size_t core = old.row() >= 0 && old.row() < m_rows ? oldOrder[static_cast<std::size_t>(old.row())]
                                                                : static_cast<std::size_t>(-1);
        if (core < m_position.size() && m_position[core] >= 0)
            changePersistentIndex(old, index(m_position[core], old.column()));
        else
            changePersistentIndex(old, {});
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
