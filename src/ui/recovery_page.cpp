#include "ui/recovery_page.h"

#include <QCloseEvent>
#include <QCoreApplication>

CRecoveryPage::CRecoveryPage(QWidget* parent)
    : QDialog(parent)
{
}

void CRecoveryPage::closeEvent(QCloseEvent* event)
{
    if (LeavesQuietly() || result() == QDialog::Accepted) {
        event->accept();
        return;
    }
    if (!ConfirmClose()) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::reject();
    QCoreApplication::exit(0);
}

// Escape comes here: it neither closes the page nor offers to end the
// program (a slip of the key would otherwise put the results a step from
// loss). A page that is leaving anyway goes.
void CRecoveryPage::reject()
{
    if (LeavesQuietly())
        QDialog::reject();
}
