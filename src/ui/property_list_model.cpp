/*
 * Keeps the list's columns and rows as plain strings and answers Qt's table-model queries from
 * them. Every bulk change goes through a model reset, so views lose their selection; only SetCell
 * changes data in place and emits dataChanged. A cell past the end of a short row reads as an
 * empty string.
 */
#include "ui/property_list_model.h"

#include "results/drive_state.h"

#include <algorithm>

PropertyListModel::PropertyListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void PropertyListModel::SetColumns(const QVector<Column>& columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void PropertyListModel::SetRows(QVector<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void PropertyListModel::Clear()
{
    beginResetModel();
    m_columns.clear();
    m_rows.clear();
    endResetModel();
}

void PropertyListModel::ShowProperties(const stelvoran::DriveState& drives)
{
    // The rows are built before the reset, so the model is in reset only for the swap.
    QVector<QStringList> rows;
    for (const auto& property : drives.properties)
        rows.push_back({ QString::fromStdString(property.label), QString::fromStdString(property.value) });
    beginResetModel();
    m_columns = { { "Name", 160 }, { "Value", 250 } };
    m_rows = std::move(rows);
    endResetModel();
}

void PropertyListModel::ShowDiskRows(const stelvoran::DriveState& drives)
{
    QVector<QStringList> rows;
    for (const auto& disk : drives.diskRows) {
        QStringList row;
        for (const auto& cell : disk)
            row << QString::fromStdString(cell);
        rows.push_back(row);
    }
    // stable_sort keeps disks with equal disk-number text in their source order. A row without a
    // second cell sorts as an empty string, so it comes first.
    std::stable_sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
        return QString::compare(a.value(1), b.value(1), Qt::CaseInsensitive) < 0;
    });
    beginResetModel();
    m_columns = { { "No.", 0 }, { "Disk number", 80 }, { "Name", 180 }, { "Value", 180 } };
    m_rows = std::move(rows);
    endResetModel();
}

QString PropertyListModel::Cell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row].value(column);
}

void PropertyListModel::SetCell(int row, int column, const QString& text)
{
    // Columns beyond the header count are refused, but a short row is padded with empty cells up
    // to the target column. For example, with 4 columns, setting column 3 of a 2-cell row adds 2
    // cells.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return;
    QStringList& cells = m_rows[row];
    while (cells.size() <= column)
        cells << QString();
    // An unchanged cell emits nothing, which spares the view a repaint.
    if (cells[column] == text)
        return;
    cells[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

int PropertyListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PropertyListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant PropertyListModel::data(const QModelIndex& index, int role) const
{
    // Tooltips repeat the cell text, so a truncated value can be read on hover.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return Cell(index.row(), index.column());
}

QVariant PropertyListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    return m_columns[section].title;
}
