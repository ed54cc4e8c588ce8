#pragma once

// CHideColumn: the list beside the trees. It shows either the file list of
// the results step (sorted by clicking a header; the debug columns stay
// hidden and cannot be dragged open) or a property list of the drive step.
// Ctrl together with "+" shows every column, hidden ones included; Space
// ticks or clears the current row of the file list.
//
// Rows are reported as rows of the core list, whatever the sort order.

#include <QTreeView>

#include <cstddef>
#include <optional>
#include <vector>

class FileListModel;
class PropertyListModel;

class CHideColumn : public QTreeView {
    Q_OBJECT
public:
    explicit CHideColumn(QWidget* parent = nullptr);

    // Shows the file list, sortable; widths from the core list's columns,
    // width 0 hidden.
    void SetFileList(FileListModel* model);
    // Shows a property list (unsorted); widths from its columns.
    void SetPropertyList(PropertyListModel* model);
    bool ShowsFileList() const { return m_fileModel != nullptr; }

    // Applies the column widths again and hides the hidden columns (after the
    // model's columns changed).
    void ApplyColumnWidths();
    // Ctrl and "+": every column shown; hidden ones get a default width.
    void ShowAllColumns();
    // Selects every row (the list's Save All).
    void SelectAllRows();
    bool AllColumnsShown() const { return m_allShown; }

    // The core row of a view index, of the current row, of the selection
    // (ascending), and the view index of a core row.
    std::optional<std::size_t> SourceRow(const QModelIndex& index) const;
    std::optional<std::size_t> CurrentSourceRow() const;
    std::vector<std::size_t> SelectedSourceRows() const;
    QModelIndex ViewIndex(std::size_t sourceRow, int column = 0) const;

signals:
    // Double-click or Enter on a row.
    void rowActivated(std::size_t sourceRow);
    // Right-click on a row (global position for a popup menu).
    void rowContextMenu(std::size_t sourceRow, const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int FittingWidth(int column) const;
    bool IsHiddenColumn(int column) const;

    FileListModel* m_fileModel { nullptr };
    PropertyListModel* m_propertyModel { nullptr };
    bool m_allShown { false };
};
