/*
 * Builds the dialog shown after a save from its totals: a heading naming the destination, a form
 * of counts, a list of the files that had problems, and the Open folder and Close buttons. The
 * problem list is hidden when no file had a problem. Open folder calls a replaceable opener kept
 * in a function-local static, and falls back to OpenWithXdg while that opener is empty.
 * DurationText turns the elapsed milliseconds into text in three ranges.
 */
#include "ui/save_summary_dialog.h"

#include "platform/format_size.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace stelvoran;

namespace {

FileOpener& Opener()
{
    static FileOpener opener;
    return opener;
}

// Each value label gets an object name so it can be looked up by name, and text the mouse can
// select so the figure can be copied.
QLabel* Figure(QFormLayout* form, const char* caption, const char* name, const QString& value)
{
    auto* label = new QLabel(value);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromLatin1(caption), label);
    return label;
}

// A file's path as the list shows it: below the destination when it lies there.
QString Shown(const QString& destination, const std::string& path)
{
    const QString full = QString::fromStdString(path);
    // A file below the destination gets a relative path and one outside starts with "..", which
    // shows the full path: with destination "/out", "/out/jpg/a.jpg" shows as "jpg/a.jpg".
    const QString relative = QDir(destination).relativeFilePath(full);
    return relative.startsWith(QStringLiteral("..")) ? full : relative;
}

}

CSaveSummaryDialog::CSaveSummaryDialog(const SaveTotals& totals, const QString& destination, std::int64_t elapsedMs,
    bool stopped, QWidget* parent)
    : QDialog(parent)
    , m_destination(destination)
{
    setObjectName(QStringLiteral("saveSummaryDialog"));
    setWindowTitle(stopped ? QStringLiteral("Save Stopped") : QStringLiteral("Save Complete"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Files were saved to %1").arg(QDir::toNativeSeparators(destination)));
    heading->setObjectName(QStringLiteral("summaryHeading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    Figure(form, "Files written:", "writtenValue", QString::number(totals.filesSaved));
    Figure(form, "Skipped:", "skippedValue", QString::number(totals.filesSkipped));
    Figure(form, "Failed:", "failedValue", QString::number(totals.filesFailed));
    Figure(form, "Damaged:", "damagedValue", QString::number(totals.filesDamaged));
    Figure(form, "Unreadable pieces:", "unreadableValue", QString::number(totals.unreadablePieces));
    // The size is given twice, as trimmed formatted text and as the exact byte count.
    Figure(form, "Bytes written:", "bytesValue",
        QStringLiteral("%1 (%2 bytes)")
            .arg(QString::fromStdString(Trim(FormatSize(totals.bytesWritten))))
            .arg(totals.bytesWritten));
    Figure(form, "Time:", "timeValue", DurationText(elapsedMs));
    layout->addLayout(form);

    // The files to look at: damaged ones (their content fails its format's
    // check), failed ones and those with pieces written as zeros.
    auto* problems = new QListWidget;
    problems->setObjectName(QStringLiteral("problemList"));
    // One file can add up to three lines, one for each kind of problem it had.
    for (const FileOutcome& outcome : totals.outcomes) {
        const QString name = Shown(destination, outcome.path);
        if (!outcome.error.empty())
            problems->addItem(QStringLiteral("%1: not written: %2").arg(name, QString::fromStdString(outcome.error)));
        if (outcome.unreadablePieces > 0)
            problems->addItem(QStringLiteral("%1: %2 unreadable pieces written as zeros").arg(name).arg(outcome.unreadablePieces));
        if (!outcome.damage.empty())
            problems->addItem(QStringLiteral("%1: damaged: %2").arg(name, QString::fromStdString(outcome.damage)));
    }
    // Stretch factor 1 below gives the list the spare height when it is shown.
    problems->setVisible(problems->count() > 0);
    layout->addWidget(problems, 1);

    auto* open = new QPushButton(QStringLiteral("Open folder"));
    open->setObjectName(QStringLiteral("openFolderButton"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    connect(open, &QPushButton::clicked, this, [this] {
        // The opener is read when the button is clicked, so SetOpener still takes effect after the
        // dialog is built.
        const FileOpener& opener = Opener() ? Opener() : FileOpener(OpenWithXdg);
        opener(m_destination.toStdString());
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(open);
    row->addWidget(close);
    layout->addLayout(row);
    setMinimumWidth(520);
}

void CSaveSummaryDialog::SetOpener(FileOpener opener)
{
    Opener() = std::move(opener);
}

// Below a minute, tenths of a second: 1234 gives "1.2 s". Below an hour, 185000 gives 185 s and "3
// min 5 s". From an hour on, seconds are dropped: 3725000 gives "1 h 2 min". A negative time shows
// as "0.0 s".
QString CSaveSummaryDialog::DurationText(std::int64_t elapsedMs)
{
    if (elapsedMs < 0)
        elapsedMs = 0;
    if (elapsedMs < 60'000)
        return QStringLiteral("%1 s").arg(static_cast<double>(elapsedMs) / 1000.0, 0, 'f', 1);
    const std::int64_t seconds = elapsedMs / 1000;
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds / 60) % 60);
}
