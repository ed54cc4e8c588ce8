/*
 * Builds a non-modal window in which Cancel, Escape and the close box all hide the window and set
 * the shared cancel flag, and in which every hide clears that flag again.
 */
#include "ui/populate_window.h"
#include "ui/window_placement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CPopulate::CPopulate(std::atomic<bool>& cancelFlag, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_cancelFlag(cancelFlag)
{
    setObjectName("populateWindow");
    setWindowTitle("Stelvoran");
    // Non-modal, so the page keeps handling events while the listing runs.
    setModal(false);
    auto* text = new QLabel("Populating List Items, Please wait....");
    text->setObjectName("populateText");
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("populateCancelButton");
    connect(cancel, &QPushButton::clicked, this, &CPopulate::Cancel);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(row);
}

void CPopulate::ShowCentred()
{
    CentreOnParent(*this);
    show();
    raise();
    activateWindow();
}

void CPopulate::Cancel()
{
    // Hiding comes first: hideEvent clears the flag, so storing true afterwards leaves it set for
    // the listing to see.
    hide();
    m_cancelFlag.store(true);
    emit cancelled();
}

void CPopulate::hideEvent(QHideEvent* event)
{
    m_cancelFlag.store(false);
    QDialog::hideEvent(event);
}

void CPopulate::reject()
{
    Cancel();
}
