#pragma once

// The items of the Photo page's thumbnail view: the carved file's name (the
// text beneath), its path, and its 100 x 100 thumbnail. The thumbnail is
// kept as a small 24-bit image; the picture's bytes are not kept.

#include <QAbstractListModel>
#include <QImage>
#include <QString>
#include <QVector>

class ThumbsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        QString name;
        QString path; // the written file
        QImage thumbnail;
        bool decoded { true }; // false: the placeholder
    };

    explicit ThumbsListModel(QObject* parent = nullptr);

    void Append(const QVector<Item>& items);
    void Clear();
    const Item* At(int row) const;
    int Count() const { return static_cast<int>(m_items.size()); }

    static constexpr int kPathRole = Qt::UserRole + 1;
    static constexpr int kDecodedRole = Qt::UserRole + 2;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVector<Item> m_items;
};
