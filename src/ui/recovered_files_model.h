#pragma once

// The recovered-files view of the Signature and Video pages: one item per
// carved file, the file name with the desktop's icon for its type. Files
// arrive in batches from the page's timer, so a fast scan costs the view one
// insertion per batch, not one per file.

#include <QAbstractListModel>
#include <QString>
#include <QVector>

class RecoveredFilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        QString name;
        QString path; // the written file
    };

    explicit RecoveredFilesModel(QObject* parent = nullptr);

    void Append(const QVector<Item>& items);
    void Clear();
    const Item* At(int row) const;
    int Count() const { return static_cast<int>(m_items.size()); }

    static constexpr int kPathRole = Qt::UserRole + 1;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVector<Item> m_items;
};
