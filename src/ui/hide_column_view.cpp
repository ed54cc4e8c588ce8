/*
 * Runs a tree view as a flat, multi-column list over one of two models at a time. The file list
 * model is sortable and maps view rows to core rows and back. The property list model's view rows
 * are its core rows as they stand. SetFileList and SetPropertyList swap the model, drop the
 * replaced selection model and apply column widths again, so widths follow each reset, layout
 * change or insert. Clicks, Enter and right-clicks are turned into core rows before the signals go
 * out.
 */
#include "ui/hide_column_view.h"

#include "ui/file_list_model.h"
#include "ui/property_list_model.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>

namespace {

// Width a hidden column gets when Ctrl and "+" show it.
constexpr int kShownHiddenWidth = 100;

}

CHideColumn::CHideColumn(QWidget* parent)
    : QTreeView(parent)
{
    // With no branches and no expanding, the tree view behaves as a plain list.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Right-clicks arrive as customContextMenuRequested, which the connection below turns into
    // rowContextMenu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The last column takes the room that is left, so no blank strip stays on the right.
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);

    // Both signals carry core rows. A click on empty space, or on a row that maps to no core row,
    // emits nothing.
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (auto row = SourceRow(index))
            emit rowActivated(*row);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (auto row = SourceRow(indexAt(position)))
            emit rowContextMenu(*row, viewport()->mapToGlobal(position));
    });
}

void CHideColumn::SetFileList(FileListModel* model)
{
    // Kept before setModel, which gives the view a new selection model. The old one is deleted
    // later, and only when it was actually replaced.
    QItemSelectionModel* oldSelection = selectionModel();
    m_fileModel = model;
    m_propertyModel = nullptr;
    // Switching lists also ends a Ctrl and "+" show-all, so the new model's hidden columns are
    // hidden again.
    m_allShown = false;
    setModel(model);
    if (oldSelection && oldSelection != selectionModel())
        oldSelection->deleteLater();
    // No sort until the user asks for one: the rows keep the listing's order.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    // The indicator is cleared first because enabling sorting sorts at once by whatever column the
    // indicator names.
    setSortingEnabled(true);
    header()->setSortIndicatorShown(true);
    ApplyColumnWidths();
    // A listing fills the model after it is set: widen the columns to the
    // rows once they are there.
    if (model) {
        // UniqueConnection stops a model that is set a second time from being connected twice,
        // which would resize the columns twice per change.
        connect(model, &QAbstractItemModel::modelReset, this, &CHideColumn::ApplyColumnWidths, Qt::UniqueConnection);
        connect(model, &QAbstractItemModel::layoutChanged, this, &CHideColumn::ApplyColumnWidths, Qt::UniqueConnection);
        connect(model, &QAbstractItemModel::rowsInserted, this, &CHideColumn::ApplyColumnWidths, Qt::UniqueConnection);
    }
}

void CHideColumn::SetPropertyList(PropertyListModel* model)
{
    QItemSelectionModel* oldSelection = selectionModel();
    m_fileModel = nullptr;
    m_propertyModel = model;
    m_allShown = false;
    // Sorting is turned off before the model is set, so the property rows keep the model's own
    // order.
    setSortingEnabled(false);
    setModel(model);
    if (oldSelection && oldSelection != selectionModel())
        oldSelection->deleteLater();
    ApplyColumnWidths();
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, &CHideColumn::ApplyColumnWidths, Qt::UniqueConnection);
}

bool CHideColumn::IsHiddenColumn(int column) const
{
    if (m_fileModel)
        return m_fileModel->IsHiddenColumn(column);
    // A column past the end of the property width table counts as shown.
    if (m_propertyModel)
        return column < m_propertyModel->Columns().size() && m_propertyModel->Columns()[column].width == 0;
    return false;
}

void CHideColumn::ApplyColumnWidths()
{
    if (!model())
        return;
    for (int column = 0; column < model()->columnCount(); ++column) {
        int width = 0;
        if (m_fileModel)
            width = m_fileModel->ColumnWidth(column);
        else if (m_propertyModel)
            width = m_propertyModel->Columns()[column].width;
        // Show-all lifts hiding but not the stored widths, so a hidden column shown this way still
        // has its width of 0.
        bool hidden = IsHiddenColumn(column) && !m_allShown;
        setColumnHidden(column, hidden);
        // Width example: a stored 0 becomes 100, and if the header or the rows need 130 the column
        // gets 130. A stored 250 with a fit of 130 stays at 250.
        if (!hidden)
            setColumnWidth(column, std::max(width > 0 ? width : kShownHiddenWidth, FittingWidth(column)));
    }
}

int CHideColumn::FittingWidth(int column) const
{
    // The stored widths were chosen for a smaller font; a column is widened
    // to its header and the rows shown so far, never narrowed below them.
    return std::max(header()->sectionSizeHint(column), sizeHintForColumn(column));
}

void CHideColumn::ShowAllColumns()
{
    m_allShown = true;
    ApplyColumnWidths();
}

void CHideColumn::SelectAllRows()
{
    selectAll();
}

std::optional<std::size_t> CHideColumn::SourceRow(const QModelIndex& index) const
{
    if (!index.isValid())
        return std::nullopt;
    if (m_fileModel) {
        // The file model reports a view row that has no core row as size_t(-1). That value is
        // turned into no value here.
        std::size_t row = m_fileModel->CoreRow(index.row());
        if (row == static_cast<std::size_t>(-1))
            return std::nullopt;
        return row;
    }
    return static_cast<std::size_t>(index.row());
}

std::optional<std::size_t> CHideColumn::CurrentSourceRow() const
{
    return SourceRow(currentIndex());
}

std::vector<std::size_t> CHideColumn::SelectedSourceRows() const
{
    std::vector<std::size_t> rows;
    if (!selectionModel())
        return rows;
    // Rows come back in view order, which depends on the sort. Sorting and dropping repeats gives
    // ascending core rows with each row listed once.
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (auto row = SourceRow(index))
            rows.push_back(*row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QModelIndex CHideColumn::ViewIndex(std::size_t sourceRow, int column) const
{
    if (!model())
        return {};
    // A negative or out-of-range view row gives an invalid index instead of a wrong row.
    int row = m_fileModel ? m_fileModel->ViewRow(sourceRow) : static_cast<int>(sourceRow);
    if (row < 0 || row >= model()->rowCount())
        return {};
    return model()->index(row, column);
}

void CHideColumn::keyPressEvent(QKeyEvent* event)
{
    // Key_Equal is accepted as well, because "+" is often typed as Shift and "=", so either key
    // can be reported.
    if ((event->modifiers() & Qt::ControlModifier) && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)) {
        ShowAllColumns();
        event->accept();
        return;
    }
    // Space ticks or clears the current row, whichever of its cells has the focus.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && m_fileModel
        && currentIndex().isValid()) {
        // The tick is read from column 0 of the current row. If that cell is not checkable, Space
        // is still consumed and changes nothing.
        QModelIndex check = model()->index(currentIndex().row(), 0);
        if (model()->flags(check) & Qt::ItemIsUserCheckable) {
            bool checked = model()->data(check, Qt::CheckStateRole).toInt() == Qt::Checked;
            model()->setData(check, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        event->accept();
        return;
    }
    // Enter is consumed even when the row maps to no core row, so it never reaches the base view.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        if (auto row = CurrentSourceRow())
            emit rowActivated(*row);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CHideColumn::focusInEvent(QFocusEvent* event)
{
    // The base handler runs first. An empty list, or a view with no selection model, is left as it
    // is.
    QTreeView::focusInEvent(event);
    if (!model() || model()->rowCount() == 0 || !selectionModel())
        return;
    // The row of the selection mark is selected again; without a mark, the
    // first row becomes it.
    QModelIndex mark = currentIndex();
    if (!mark.isValid())
        mark = model()->index(0, 0);
    // Select with Rows selects the whole row and keeps any rows already selected. A mark that is
    // already selected is left alone.
    if (!selectionModel()->isSelected(mark))
        selectionModel()->setCurrentIndex(mark, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
