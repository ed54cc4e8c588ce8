#pragma once

// A small read-only table for the list of the drive step: the properties of
// the selected disk, drive or partition ("Name", "Value"), the disks under
// "Physical Drives" ("No.", "Disk number", "Name", "Value") or the
// recognised partitions of the Deep page. The page sets the columns and rows
// from the core's drive state on the UI thread.

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

#include <array>
#include <string>
#include <vector>

namespace stelvoran {
struct DriveState;
}

class PropertyListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString title;
        int width { 0 }; // pixels; 0 is hidden
    };

    explicit PropertyListModel(QObject* parent = nullptr);

    void SetColumns(const QVector<Column>& columns);
    const QVector<Column>& Columns() const { return m_columns; }
    void SetRows(QVector<QStringList> rows);
    void Clear(); // no rows, no columns

    // "Name" (160) and "Value" (250) from the drive state's properties list.
    void ShowProperties(const stelvoran::DriveState& drives);
    // "No." (hidden), "Disk number" (80), "Name" (180), "Value" (180) from
    // the drive state's disk rows, sorted by disk number as text without
    // regard to case ("Disk10" before "Disk2").
    void ShowDiskRows(const stelvoran::DriveState& drives);

    QString Cell(int row, int column) const;
    // Changes one cell in place (no reset: the view keeps its selection).
    void SetCell(int row, int column, const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<Column> m_columns;
    QVector<QStringList> m_rows;
};
