#pragma once

// The media-removed dialog of a running carving scan: the device is gone.
// "Cancel Searching" ends the scan; "Retry and Continue..." retries the
// read, and with "Apply this action until the searching completes" ticked
// retries without asking for the rest of the scan.

#include "platform/page.h"

#include <QDialog>

class QCheckBox;

class CMediaRemovedDialog : public QDialog {
    Q_OBJECT
public:
    explicit CMediaRemovedDialog(QWidget* parent = nullptr);

    // CancelSearching until Retry was pressed.
    stelvoran::MediaRemovedAnswer Answer() const { return m_answer; }

    static stelvoran::MediaRemovedAnswer Ask(QWidget* parent);

private:
    QCheckBox* m_always;
    stelvoran::MediaRemovedAnswer m_answer { stelvoran::MediaRemovedAnswer::CancelSearching };
};
