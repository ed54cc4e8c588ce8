#pragma once

// A Qt table model over the core file list of a search page: one row per
// folder or file, the page's columns (hidden ones included; the view hides
// them), a check box per row and an icon by file type in the name column.
//
// The core list is filled by the listing worker. Its listener only records
// that rows changed; a timer on the UI thread tells the views, so a folder of
// 50,000 files costs a handful of model signals. Sorting goes through a
// proxy on the view (hide_column_view.h) by SortRole: sizes sort as numbers,
// dates and times as calendar values.

#include "results/file_list.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <memory>

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role the view's proxy sorts by.
    static constexpr int SortRole = Qt::UserRole + 1;

    // Shows `list`, which must outlive the model.
    explicit FileListModel(stelvoran::FileList& list, QObject* parent = nullptr);
    ~FileListModel() override;

    stelvoran::FileList& List() const { return m_list; }

    // Takes the recorded changes in now (UI thread); the timer calls it every
    // kRefreshIntervalMs while changes are pending.
    void Refresh();
    static constexpr int kRefreshIntervalMs = 100;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Pending;

    stelvoran::FileList& m_list;
    std::shared_ptr<Pending> m_pending;
    int m_rows { 0 }; // rows the views know of
    QTimer m_timer;
};
