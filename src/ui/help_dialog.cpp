/*
 * Builds the modal help window: a read-only rich-text browser holding the help page, with an OK
 * button at the lower right that accepts the dialog. The one part of the page that varies is the
 * temporary folder path, which is HTML-escaped and put into the text before the page is set.
 */
#include "ui/help_dialog.h"

#include "app/open_file.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

CHelpDialog::CHelpDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("helpDialog");
    setWindowTitle("Stelvoran Help");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QTextBrowser;
    text->setObjectName("helpText");
    // The path is escaped before it goes into the HTML, so characters such as < or & in it show as
    // text instead of being read as markup.
    QString temporary = QString::fromStdString(stelvoran::TemporaryFolder()).toHtmlEscaped();
    // QString::arg fills the page's single %1 placeholder, the one mention of the temporary
    // folder. The page has no other % marker, so nothing else is substituted.
    text->setHtml(QString(
        "<h3>Getting started</h3>"
        "<ol><li>Connect the memory card, USB stick or external disk, or attach a disk image (see below).</li>"
        "<li>Choose a mode: <b>Basic Search</b> for recently deleted files on an intact volume, "
        "<b>Deep Search</b> when the volume was formatted, damaged or lost.</li>"
        "<li>Select the drive or partition in the tree on the left and press <b>Next</b>. "
        "Use <b>Search More Partitions</b> when a partition is missing.</li>"
        "<li>When the search ends, browse the folders, tick what you want and press <b>Save</b>.</li></ol>"
        "<h3>Disk images</h3>"
        "<p>Work from an image rather than a failing card: make one with <code>dd</code> or <code>ddrescue</code>, "
        "then start the program with <code>--image FILE</code> or use <b>Attach disk image</b> in the main window. "
        "The image is listed as a removable disk.</p>"
        "<h3>Where things go</h3>"
        "<ul><li>Saved files go below the destination folder you choose, in their folder structure. "
        "Choose a folder on another drive than the one being searched.</li>"
        "<li><b>Save Log</b> writes a recovery log (.QTF) where you choose; <b>Load Log</b>, or starting the "
        "program with the log file, shows the same results again without searching.</li>"
        "<li>Files opened from the list are copied as QTC files to a private folder in %1, which is removed "
        "when the program exits.</li></ul>"
        "<p>The medium being searched is opened read-only and is never written.</p>")
                      .arg(temporary));
    layout->addWidget(text);
    auto* ok = new QPushButton("OK");
    ok->setObjectName("helpOkButton");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    // The stretch takes up the free space on the left, which keeps the OK button at the right edge
    // of its row.
    row->addStretch();
    row->addWidget(ok);
    layout->addLayout(row);
    // This is only the starting size. The browser scrolls when the page is longer than the window.
    resize(560, 480);
}
