/*
 * Holds the thumbnail items in a flat list model and serves their name, path, image and flags by
 * role. Items appended before their thumbnail is made show one shared white square, until
 * SetThumbnail fills them in and tells the views which roles changed.
 */
#include "ui/thumbs_list_model.h"

namespace {

// What an item shows until its thumbnail is made: the thumbnail's white.
const QImage& WaitingSquare()
{
    // Built once on first use and shared by every pending item.
    static const QImage square = [] {
        QImage image(100, 100, QImage::Format_RGB888);
        image.fill(Qt::white);
        return image;
    }();
    return square;
}

}

ThumbsListModel::ThumbsListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ThumbsListModel::Append(const QVector<Item>& items)
{
    // An empty batch returns early, since an insertion whose last row is below its first is not
    // allowed.
    if (items.isEmpty())
        return;
    const int first = Count();
    // Rows first to first + n - 1; for example, 3 items onto 10 become rows 10 to 12.
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    m_items += items;
    endInsertRows();
}

void ThumbsListModel::Clear()
{
    // An empty list skips the reset, so views are not reset for nothing.
    if (m_items.isEmpty())
        return;
    beginResetModel();
    m_items.clear();
    // squeeze also frees the vector's capacity, not only its items.
    m_items.squeeze();
    endResetModel();
}

void ThumbsListModel::SetThumbnail(int row, QImage thumbnail, bool decoded)
{
    // A row outside the list is ignored rather than indexing past its end.
    if (row < 0 || row >= Count())
        return;
    Item& item = m_items[row];
    item.thumbnail = std::move(thumbnail);
    item.decoded = decoded;
    item.pending = false;
    const QModelIndex changed = index(row, 0);
    // Only the roles SetThumbnail changes are named, so views need not read the text again.
    emit dataChanged(changed, changed, { Qt::DecorationRole, kDecodedRole, kPendingRole });
}

const ThumbsListModel::Item* ThumbsListModel::At(int row) const
{
    return row >= 0 && row < Count() ? &m_items[row] : nullptr;
}

int ThumbsListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : Count();
}

QVariant ThumbsListModel::data(const QModelIndex& index, int role) const
{
    const Item* item = At(index.row());
    if (!item || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return item->name;
    case Qt::DecorationRole:
        // A pending item shows the shared white square in place of its empty thumbnail.
        return item->pending ? WaitingSquare() : item->thumbnail;
    case kPathRole:
        return item->path;
    case kDecodedRole:
        return item->decoded;
    case kPendingRole:
        return item->pending;
    default:
        return {};
    }
}
