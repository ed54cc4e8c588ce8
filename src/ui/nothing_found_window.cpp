/*
 * Builds the modal notice that recovery is not possible in the search mode just used. The deep
 * flag picks the mode named in the first line and the third hint: Deep Search points to another
 * file system or to Signature Search, while Basic Search points to Deep Search. Show runs the
 * dialog to its end. The dialog has only an OK button, so Show returns nothing.
 */
#include "ui/nothing_found_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CNothingFoundWindow::CNothingFoundWindow(bool deep, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("nothingFoundWindow");
    setWindowTitle("Stelvoran");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(deep ? "Recovery is not possible in Deep Search Mode, use other search mode to recover your data."
                                 : "Recovery is not possible in Basic Search Mode, use other search mode to recover your data.");
    text->setObjectName("nothingFoundText");
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* heading = new QLabel("Important:");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // The list is built when the dialog is constructed, so the deep flag chooses the third line
    // then. The lines are added in the order given.
    for (const char* line : {
             "2. All Recovery Modes are recover data using different Data Recovery Techniques in different cases of "
             "Data Loss.",
             "2. It is strongly recommended that you should allow every process to be completed 100%.",
             deep ? "3. If the medium held a different file system than the one chosen, choose another file system "
                    "or try Signature Search, which finds files by their contents."
                  : "3. Deep Search scans every sector of the medium and finds folders and volumes that Basic Search "
                    "cannot reach.",
         }) {
        auto* label = new QLabel(line);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* ok = new QPushButton("OK");
    ok->setObjectName("nothingFoundOkButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    layout->addLayout(row);
    setMinimumWidth(440);
}

void CNothingFoundWindow::Show(bool deep, QWidget* parent)
{
    CNothingFoundWindow window(deep, parent);
    // The result of exec is not used: OK, Escape and closing the window all end the same way.
    window.exec();
}
