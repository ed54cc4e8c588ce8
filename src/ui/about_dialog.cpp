/*
 * Builds the modal About dialog: a bold title carrying the version, a wrapped description of the
 * program, and an OK button that accepts the dialog.
 */
#include "ui/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDialog::CAboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("aboutDialog");
    setWindowTitle("About Stelvoran");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // Adjacent literals join at compile time, so STELVORAN_UI_VERSION must expand to a string
    // literal.
    auto* title = new QLabel("Stelvoran " STELVORAN_UI_VERSION);
    title->setObjectName("aboutTitle");
    QFont big = title->font();
    big.setBold(true);
    // Scales the label's own font, for example 10 points to 15.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    title->setFont(big);
    layout->addWidget(title);
    auto* text = new QLabel(
        "Stelvoran recovers deleted files and folders from memory cards, USB sticks, external disks and disk images. "
        "It reads FAT16, FAT32 and NTFS volumes, finds lost volumes and partitions, and can find files by their "
        "contents when no file system is left.\n\n"
        "The medium being searched is only ever read, never written. Recovered files are written below a folder "
        "you choose, which should lie on another drive.");
    text->setObjectName("aboutText");
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* ok = new QPushButton("OK");
    ok->setObjectName("aboutOkButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    // The stretch pushes OK to the right edge.
    row->addStretch();
    row->addWidget(ok);
    layout->addLayout(row);
    // Gives the wrapped text a width to wrap in instead of collapsing into a tall, narrow column.
    setMinimumWidth(420);
}
