#pragma once

// The whole-disk dialog, shown at Next with a whole disk selected:
// "Search Entire Drive as a single Partition" (accepted) or "OK, Go Back"
// (rejected).

#include <QDialog>

class CWholeDiskDialog : public QDialog {
    Q_OBJECT
public:
    explicit CWholeDiskDialog(QWidget* parent = nullptr);

    // True to search the whole disk as one partition.
    static bool Ask(QWidget* parent);
};
