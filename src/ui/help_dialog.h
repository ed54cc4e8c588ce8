#pragma once

// The Need Help window: how to start a recovery, what each mode does, how to
// work from a disk image, where saved files and recovery logs go.

#include <QDialog>

class CHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit CHelpDialog(QWidget* parent = nullptr);
};
