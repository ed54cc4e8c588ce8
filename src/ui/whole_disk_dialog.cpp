#include "ui/whole_disk_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CWholeDiskDialog::CWholeDiskDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("wholeDiskDialog");
    setWindowTitle("Stelvoran");
    setModal(true);
    auto* text = new QLabel(
        "Please select the Partition to start searching for lost data or use search more partitions option to find "
        "the missing or deleted partitions.\n\nBesides this, you can also use the advanced search mode of Vantrelix "
        "- Recovery to select Entire Drive or Custom Disk Range or even cross File System selection to search the "
        "missing data.");
    text->setObjectName("wholeDiskText");
    text->setWordWrap(true);
    auto* entire = new QPushButton("Search Entire Drive as a single Partition");
    entire->setObjectName("searchEntireButton");
    auto* back = new QPushButton("OK, Go Back");
    back->setObjectName("goBackButton");
    back->setDefault(true);
    connect(entire, &QPushButton::clicked, this, &QDialog::accept);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(entire);
    row->addWidget(back);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(row);
    setMinimumWidth(480);
}

bool CWholeDiskDialog::Ask(QWidget* parent)
{
    CWholeDiskDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}
