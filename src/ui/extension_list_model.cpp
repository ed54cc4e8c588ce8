/*
 * Shows the core extension list to a Qt view as two columns. Each row's text, description and
 * check mark are read straight from the list, which the model holds by reference and never copies.
 * A check change from the view goes through setData, which writes the item's flag and signals that
 * one cell. Bulk changes signal the whole first column, and Reload resets the model.
 */
#include "ui/extension_list_model.h"

#include "formats/signatures/signature_defs.h"

ExtensionListModel::ExtensionListModel(stelvoran::ExtensionList& list, QObject* parent)
    : QAbstractTableModel(parent)
    , m_list(list)
{
}

void ExtensionListModel::Reload()
{
    // The model caches nothing, so a reset is all the views need to read the list's new size and
    // items.
    beginResetModel();
    endResetModel();
}

void ExtensionListModel::SetAllChecked(bool checked)
{
    m_list.SetAllChecked(checked);
    // An empty list has no valid index to name in dataChanged, so no signal is sent.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), { Qt::CheckStateRole });
}

bool ExtensionListModel::SetChecked(const QString& text, bool checked)
{
    int row = m_list.Find(text.toStdString());
    if (row < 0)
        return false;
    // Going through setData instead of the list emits dataChanged, so the view's check box
    // follows.
    return setData(index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

int ExtensionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_list.Items().size());
}

int ExtensionListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ExtensionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& item = m_list.Items()[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return QString::fromStdString(index.column() == 0 ? item.text : item.description);
    if (role == Qt::CheckStateRole && index.column() == 0)
        return item.checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ExtensionListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= rowCount())
        return false;
    // Any state other than Qt::Checked, partial included, clears the mark.
    m_list.Items()[static_cast<std::size_t>(index.row())].checked
        = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
    emit dataChanged(index, index, { Qt::CheckStateRole });
    return true;
}

Qt::ItemFlags ExtensionListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ExtensionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Extension") : QStringLiteral("Description");
}
