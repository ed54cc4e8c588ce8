#pragma once

// The About window: what the program is and does, its version, and that it
// never writes to the medium it reads.

#include <QDialog>

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
};
