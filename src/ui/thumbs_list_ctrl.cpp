/*
 * Lays out the Photo page's thumbnails on a fixed grid and feeds them to a QListView in batches.
 * AddThumbnails splits a batch at the view limit, emptying the view and signalling when it is
 * full. AddRun appends each run to the model, asks ThumbLayout whether to scroll, and places every
 * item by PositionOf.
 */
#include "ui/thumbs_list_ctrl.h"

#include <QScrollBar>

#include <algorithm>

QPoint ThumbLayout::PositionOf(int index)
{
    // Example: index 7 is column 2, row 1, giving (35 + 270, 35 + 135) = (305, 170).
    return QPoint(kMargin + kPitch * (index % kColumns), kMargin + kPitch * (index / kColumns));
}

ThumbLayout::Step ThumbLayout::Place(int index)
{
    // Index 0 restarts the counters, so a fresh view begins its rows and scroll count from scratch
    // even without an earlier Reset.
    if (index == 0)
        Reset();
    Step step;
    // Every fourth placed thumbnail asks for a scroll: the counter goes 1, 2, 3, and at 4 it drops
    // back to 0.
    if (++m_scroll == 4) {
        m_scroll = 0;
        step.scrollToBottom = true;
    }
    // The first five indices use the index itself as the column; m_column still counts up and
    // reaches 5 after them, so index 5 starts row 1.
    if (index < kColumns) {
        // The first row: one place after the other.
        step.position = QPoint(kMargin + kPitch * index, kMargin);
    } else {
        // m_column at kColumns means the last row is full. Example: index 10 arrives with m_column
        // 5, moves to row 2, column 0, and scrolls.
        if (m_column >= kColumns) {
            ++m_row;
            m_column = 0;
            step.scrollToBottom = true;
        }
        step.position = QPoint(kMargin + kPitch * m_column, kMargin + kPitch * m_row);
    }
    ++m_column;
    return step;
}

CThumbsListCtrl::CThumbsListCtrl(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("thumbsList"));
    setViewMode(QListView::IconMode);
    // Free movement lets the view place each item where the layout says;
    // nothing can be dragged.
    setMovement(QListView::Free);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setWrapping(false);
    setResizeMode(QListView::Fixed);
    setIconSize(QSize(kThumbSide, kThumbSide));
    setSpacing(0);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideMiddle);
    m_model = new ThumbsListModel(this);
    setModel(m_model);
}

void CThumbsListCtrl::Clear()
{
    m_model->Clear();
    m_layout.Reset();
}

void CThumbsListCtrl::AddThumbnails(const QVector<ThumbsListModel::Item>& items)
{
    qsizetype from = 0;
    while (from < items.size()) {
        // A full view is emptied before more items are added, so Count never passes kViewLimit.
        // Example: 2500 items into an empty view add 2000, clear, then add 500.
        if (Count() >= kViewLimit) {
            Clear();
            emit cleared();
        }
        const qsizetype room = kViewLimit - Count();
        // Takes only what fits: with 1990 shown and 30 arriving, 10 go in now and 20 after the
        // clear.
        const qsizetype take = std::min(room, items.size() - from);
        AddRun(items.mid(from, take));
        from += take;
    }
}

void CThumbsListCtrl::AddRun(const QVector<ThumbsListModel::Item>& items)
{
    const int first = Count();
    m_model->Append(items);
    bool scroll = false;
    // Place is called here only for its scroll decision; the positions used come from PositionOf
    // below.
    for (int row = first; row < Count(); ++row)
        scroll = m_layout.Place(row).scrollToBottom || scroll;
    // An insertion makes the view forget the places it was given: every
    // item is placed again (at most 2000, once per batch).
    for (int row = 0; row < Count(); ++row)
        setPositionForIndex(ThumbLayout::PositionOf(row), m_model->index(row));
    if (scroll)
        scrollToBottom();
}

QPoint CThumbsListCtrl::ItemPosition(int row) const
{
    // rectForIndex is in content coordinates, so the result does not change with scrolling.
    return rectForIndex(m_model->index(row)).topLeft();
}

QVector<int> CThumbsListCtrl::VisibleRows() const
{
    QVector<int> rows;
    const QRect screen = viewport()->rect();
    for (int row = 0; row < Count(); ++row) {
        // visualRect is in viewport coordinates, so it is compared with the viewport's own rect;
        // the check walks every item, up to 2000.
        if (visualRect(m_model->index(row)).intersects(screen))
            rows.push_back(row);
    }
    return rows;
}
