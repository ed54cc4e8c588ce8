#pragma once

// The items of the Photo page's thumbnail view: the carved file's name (the
// text beneath), its path, and its 100 x 100 thumbnail. The thumbnail is
// kept as a small 24-bit image; the picture's bytes are not kept. An item
// may arrive before its thumbnail is made: it shows a white square until
// SetThumbnail gives it one.

#include <QAbstractListModel>
#include <QImage>
#include <QString>
#include <QVector>

#include <cstdint>

class ThumbsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        QString name;
        QString path; // the written file
        QImage thumbnail;
        bool decoded { true }; // false: the placeholder
        bool pending { false }; // the thumbnail is not made yet
        std::uint64_t key { 0 }; // the page's number for the picture
    };

    explicit ThumbsListModel(QObject* parent = nullptr);

    void Append(const QVector<Item>& items);
    void Clear();
    // Gives item `row` its made thumbnail.
    void SetThumbnail(int row, QImage thumbnail, bool decoded);
    const Item* At(int row) const;
    int Count() const { return static_cast<int>(m_items.size()); }

    static constexpr int kPathRole = Qt::UserRole + 1;
    static constexpr int kDecodedRole = Qt::UserRole + 2;
    static constexpr int kPendingRole = Qt::UserRole + 3;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVector<Item> m_items;
};
