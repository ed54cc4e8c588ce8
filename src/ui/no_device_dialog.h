#pragma once

// The no-device dialog: no removable or external medium was found. It says
// how to connect one (and that a disk image can be attached instead);
// "Retry" (accepted) lists the devices again, "Exit" (rejected) gives up.

#include <QDialog>

class CNoDeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CNoDeviceDialog(QWidget* parent = nullptr);

    // True when the user asked to retry.
    static bool Ask(QWidget* parent);
};
