#pragma once

// The Photo page's thumbnail view: one 100 x 100 thumbnail per carved
// picture with its file name beneath, in rows of five on a 135-pixel pitch
// starting at (35, 35). The view scrolls to its bottom at every fourth
// thumbnail and at the start of each new row, and is emptied when a
// thumbnail arrives while it holds 2000 (the page shows its notice then).
// Thumbnails arrive in batches from the page's timer; a batch costs the view
// one insertion.

#include "ui/thumbs_list_model.h"

#include <QListView>
#include <QPoint>

// The places of the thumbnails, counted since the view was last emptied.
class ThumbLayout {
public:
    static constexpr int kMargin = 35;
    static constexpr int kPitch = 135;
    static constexpr int kColumns = 5;

    struct Step {
        QPoint position;
        bool scrollToBottom { false };
    };

    // The place of the thumbnail that becomes item `index`, and whether the
    // view scrolls to its bottom as it arrives.
    Step Place(int index);
    // Where item `index` lies: five to a row, the first row from (35, 35).
    static QPoint PositionOf(int index);
    void Reset() { *this = ThumbLayout(); }

private:
    int m_column { 0 };
    int m_row { 0 };
    int m_scroll { 0 };
};

class CThumbsListCtrl : public QListView {
    Q_OBJECT
public:
    static constexpr int kViewLimit = 2000;
    static constexpr int kThumbSide = 100;

    explicit CThumbsListCtrl(QWidget* parent = nullptr);

    // Adds the thumbnails in order; the view is emptied first whenever it
    // holds kViewLimit items (emitting cleared()).
    void AddThumbnails(const QVector<ThumbsListModel::Item>& items);
    // Empties the view and its layout.
    void Clear();

    ThumbsListModel* Model() const { return m_model; }
    int Count() const { return m_model->Count(); }
    // Where item `row` lies in the view's contents.
    QPoint ItemPosition(int row) const;
    // The rows at least partly on screen, in order.
    QVector<int> VisibleRows() const;

signals:
    // The view was emptied because it was full.
    void cleared();

private:
    void AddRun(const QVector<ThumbsListModel::Item>& items);

    ThumbsListModel* m_model { nullptr };
    ThumbLayout m_layout;
};
