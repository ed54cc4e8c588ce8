/*
 * Builds the modal dialog for a device that went away during a search and turns its buttons into a
 * three-way answer. Cancel Searching rejects and leaves the default CancelSearching in place.
 * Retry records Retry or RetryAlways, depending on the check box, and then accepts. Ask shows the
 * dialog on the stack, waits in exec and returns that answer.
 */
#include "ui/media_removed_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace stelvoran;

CMediaRemovedDialog::CMediaRemovedDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("mediaRemovedDialog");
    setWindowTitle("Stelvoran");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel("The selected storage device is no longer available.");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    for (const char* line : {
             "The drive(from which you are trying recover data) either has been removed or no longer available.",
             "Make sure that the storage media is connected properly. If you are connecting the storage media "
             "through a USB hub or extension cable connect the media to system USB ports directly.",
         }) {
        auto* label = new QLabel(line);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_always = new QCheckBox("Apply this action until the searching completes");
    m_always->setObjectName("retryAlwaysCheck");
    layout->addWidget(m_always);

    auto* cancel = new QPushButton("Cancel Searching");
    cancel->setObjectName("cancelSearchingButton");
    auto* retry = new QPushButton("Retry and Continue...");
    retry->setObjectName("retryButton");
    // Retry is the default button, so Enter retries. Escape or closing the window rejects the
    // dialog, which keeps CancelSearching as the answer.
    retry->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(retry, &QPushButton::clicked, this, [this] {
        // The check box is read at the moment Retry is pressed, not when it is ticked.
        m_answer = m_always->isChecked() ? MediaRemovedAnswer::RetryAlways : MediaRemovedAnswer::Retry;
        accept();
    });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(retry);
    layout->addLayout(row);
    setMinimumWidth(460);
}

MediaRemovedAnswer CMediaRemovedDialog::Ask(QWidget* parent)
{
    CMediaRemovedDialog dialog(parent);
    dialog.exec();
    return dialog.Answer();
}
