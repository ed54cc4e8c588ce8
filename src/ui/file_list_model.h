#pragma once

// A Qt table model over the core file list of a search page: one row per
// folder or file, the page's columns (hidden ones included; the view hides
// them), a check box per row and an icon by file type in the name column,
// and after them a "State" column: live, deleted or overwritten, followed by
// "damaged" once a save found the file's content damaged. A deleted row's
// name is grey, and struck through when other files took its clusters.
//
// The core list is filled by the listing worker. Its listener only records
// that rows changed; a timer on the UI thread tells the views, so a folder of
// 50,000 files costs a handful of model signals. The model sorts itself (a
// permutation of the core rows, keys read once per sort): sizes and numbers
// sort as numbers, dates as calendar dates, text without regard to case.
// Rows of the model are view rows; CoreRow() gives the core list's row. A
// row filter hides core rows from the views (the find bar's filter); the
// rows shown keep the last sort.

#include "recovery/listing/file_list.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Shows `list`, which must outlive the model.
    explicit FileListModel(stelvoran::FileList& list, QObject* parent = nullptr);
    ~FileListModel() override;

    stelvoran::FileList& List() const { return m_list; }

    // The "State" column, after the core list's columns, and its width.
    int StateColumn() const { return static_cast<int>(m_list.Columns().size()); }
    static constexpr int kStateColumnWidth = 150;
    // What the State column adds for a file a save found damaged.
    static constexpr const char* kDamagedMark = "damaged";
    // A column's stored width (0: hidden) and whether it is hidden.
    int ColumnWidth(int column) const;
    bool IsHiddenColumn(int column) const;

    // Takes the recorded changes in now (UI thread); the timer calls it every
    // kRefreshIntervalMs while changes are pending.
    void Refresh();
    static constexpr int kRefreshIntervalMs = 100;

    // The core row shown at a view row and the view row of a core row (-1
    // when the row is not shown yet).
    std::size_t CoreRow(int viewRow) const;
    int ViewRow(std::size_t coreRow) const;

    // Shows only the core rows `keep` accepts; an empty function shows all.
    using RowFilter = std::function<bool(std::size_t coreRow)>;
    void SetRowFilter(RowFilter keep);

    // Called instead of setting the core list's mark when the user ticks or
    // unticks a row (the page keeps its ticks beyond the listing).
    using CheckHook = std::function<void(std::size_t coreRow, bool checked)>;
    void SetCheckHook(CheckHook hook) { m_checkHook = std::move(hook); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Pending;
    // Rebuilds the view order from the core rows taken in: the rows the
    // filter keeps, in list order or (with `keepSort`) in the last sort's.
    void ResetOrder(bool keepSort = false);
    bool Keeps(std::size_t coreRow) const { return !m_filter || m_filter(coreRow); }
    // The core rows of `rows` in the order of one column.
    std::vector<std::size_t> SortedRows(std::vector<std::size_t> rows, int column, Qt::SortOrder order) const;

    stelvoran::FileList& m_list;
    std::shared_ptr<Pending> m_pending;
    int m_rows { 0 };       // rows the views know of
    std::size_t m_seen { 0 }; // core rows taken in (shown or filtered out)
    std::vector<std::size_t> m_order;    // view row -> core row
    std::vector<int> m_position;         // core row -> view row, -1 when filtered out
    RowFilter m_filter;
    CheckHook m_checkHook;
    int m_sortColumn { -1 };
    Qt::SortOrder m_sortOrder { Qt::AscendingOrder };
    QTimer m_timer;
};
