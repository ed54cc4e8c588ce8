#pragma once

// The base of every full-window recovery page (Basic, Deep, Signature and
// Video Search): how the page may be left. The close box asks the page's
// closing questions and, when the user agrees, ends the program. Escape
// never does: it leaves the page as it is.

#include <QDialog>

class QCloseEvent;

class CRecoveryPage : public QDialog {
    Q_OBJECT
public:
    // The user confirmed the exit question: the program is to end.
    bool ExitRequested() const { return m_exitRequested; }

protected:
    explicit CRecoveryPage(QWidget* parent);

    // Asks the page's closing questions; true when the user agreed to exit
    // and the page's work has wound down.
    virtual bool ConfirmClose() = 0;
    // True when the page leaves without a question (the exit was agreed, or
    // the page hands over to another page).
    virtual bool LeavesQuietly() const { return m_exitRequested; }

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    bool m_exitRequested { false };
};
