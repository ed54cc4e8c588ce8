/*
 * Builds the modal dialog shown when no removable medium is found. It stacks word-wrapped labels
 * in one column: a bold heading, four numbered connection hints, a bold Important note with its
 * text, and then a Retry and Exit row at the right. Ask runs the dialog and reduces its result to
 * a bool.
 */
#include "ui/no_device_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CNoDeviceDialog::CNoDeviceDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("noDeviceDialog");
    setWindowTitle("Stelvoran");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // Each call adds one wrapped label to the column, in call order. Bold is optional. The label
    // is returned so a caller can set more on it, as the first line does with its object name.
    auto addLine = [layout](const QString& text, bool bold = false) {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        if (bold) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        layout->addWidget(label);
        return label;
    };
    addLine("Could not find any USB Removable Media connected to your Computer.", true)->setObjectName("noDeviceText");
    addLine("Please use any of the following method to recover Data from your USB Storage Media :");
    addLine("1. If you are trying to recover data from the storage of a device like Mobile Phone that may require "
            "configuration of connection settings in Mobile handset prior to be connected to PC, please go to USB "
            "Connections Settings screen of your mobile phone and select \u2018mass storage mode\u2019 (also known as "
            "\u2018Data Storage Mode\u2019 or \u2018File Transfer Mode\u2019 in some devices) to connect your device "
            "storage as Removable Media to your PC.");
    addLine("2. If you are trying to recover data from a Portable Flash Memory Device (such as some of the MP3/MP4 "
            "Players, Digital Audio Players, Portable Media Players, Portable Gaming Systems or even some of the "
            "Mobile Phones), you may need to temporarily disable/uninstall the Integrated Syncing and transfer like "
            "software (Applicable only in cases, if any such software came with your device and was required to "
            "connect or operate your device from your PC) from your PC to establish Mass Storage Mode USB "
            "connection of your Device with your PC.");
    addLine("3. When your Storage Device is connected as \u2018Removable Media\u2019 to your PC, it will be displayed "
            "as USB Drive icon among available drives in your \u2018My Computer\u2019.");
    addLine("4. Memory cards (SD, microSD, CompactFlash) are listed when they sit in a card reader. A disk image "
            "made with dd or ddrescue can be searched instead of the card: start the program with --image FILE or "
            "use \u2018Attach disk image\u2019 in the main window.");
    addLine("Important:", true);
    addLine("Please be adviced that Hard Disk Drives are NOT Removable storage media even if you connect them using USB "
            "port. If you have to recover data from your Hard Disk Drive, Please download any other relevant Data "
            "recovery software made for hard disks, or work from an image of the disk.");

    auto* retry = new QPushButton("Retry");
    retry->setObjectName("noDeviceRetryButton");
    // Retry is the default button, so Enter retries.
    retry->setDefault(true);
    auto* exitButton = new QPushButton("Exit");
    exitButton->setObjectName("noDeviceExitButton");
    // Both buttons only close the dialog. What happens after Retry or Exit is left to Ask's
    // caller.
    connect(retry, &QPushButton::clicked, this, &QDialog::accept);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(retry);
    row->addWidget(exitButton);
    layout->addLayout(row);
    // The minimum width stops the long wrapped paragraphs from being laid out in a narrow, very
    // tall column.
    setMinimumWidth(520);
}

bool CNoDeviceDialog::Ask(QWidget* parent)
{
    CNoDeviceDialog dialog(parent);
    // Escape or closing the window also rejects the dialog, so it counts as Exit and Ask returns
    // false.
    return dialog.exec() == QDialog::Accepted;
}
