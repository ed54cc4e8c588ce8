#pragma once

// The type chooser of the carving pages: the core extension list with a
// check box on each item, columns "Extension" (100) and "Description" (240).
// Check All and Uncheck All go through SetAllChecked so the view follows.

#include <QAbstractTableModel>

namespace stelvoran {
class ExtensionList;
}

class ExtensionListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ExtensionListModel(stelvoran::ExtensionList& list, QObject* parent = nullptr);

    // The core list changed (loaded, emptied): show it again.
    void Reload();
    void SetAllChecked(bool checked);
    // Checks or clears the item with this text (case-insensitive); false
    // when there is none.
    bool SetChecked(const QString& text, bool checked);

    static constexpr int kExtensionWidth = 100;
    static constexpr int kDescriptionWidth = 240;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    stelvoran::ExtensionList& m_list;
};
