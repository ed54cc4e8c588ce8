/*
 * A flat list model of recovered files: Append adds a batch at the end as one row insertion, Clear
 * empties it with a model reset, and data serves each item's name as its text and icon source, and
 * its path as tooltip and under kPathRole.
 */
#include "ui/recovered_files_model.h"

#include "ui/icon_provider.h"

RecoveredFilesModel::RecoveredFilesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void RecoveredFilesModel::Append(const QVector<Item>& items)
{
    if (items.isEmpty())
        return;
    int first = static_cast<int>(m_items.size());
    // The new rows run from the old count to count plus batch minus one: three items onto five
    // give rows 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    m_items += items;
    endInsertRows();
}

void RecoveredFilesModel::Clear()
{
    beginResetModel();
    m_items.clear();
    endResetModel();
}

const RecoveredFilesModel::Item* RecoveredFilesModel::At(int row) const
{
    return row >= 0 && row < m_items.size() ? &m_items[row] : nullptr;
}

int RecoveredFilesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant RecoveredFilesModel::data(const QModelIndex& index, int role) const
{
    // At gives null for any row out of range, including the -1 of an invalid index, so such a
    // request yields an empty value.
    const Item* item = At(index.row());
    if (!index.isValid() || !item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->name;
    case Qt::ToolTipRole:
    case kPathRole:
        return item->path;
    case Qt::DecorationRole:
        return icons::ForFileName(item->name);
    default:
        return {};
    }
}
