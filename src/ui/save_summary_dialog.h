#pragma once

// The summary shown after every save: how many files were written, skipped,
// failed and found damaged by the content check, the unreadable pieces, the
// bytes written and the time taken, with the damaged and failed files listed
// by name and "Open folder" to show the destination.

#include "app/open_file.h"
#include "recovery/saving/save_files.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;

class CSaveSummaryDialog : public QDialog {
    Q_OBJECT
public:
    CSaveSummaryDialog(const stelvoran::SaveTotals& totals, const QString& destination, std::int64_t elapsedMs,
        bool stopped, QWidget* parent = nullptr);

    // Replaces the desktop's opener for "Open folder" (tests); empty restores it.
    static void SetOpener(stelvoran::FileOpener opener);

    // "1.2 s", "3 min 5 s": the time a save took.
    static QString DurationText(std::int64_t elapsedMs);

private:
    QString m_destination;
};
