#pragma once

// The populate window: "Populating List Items, Please wait...." with a
// Cancel button, shown over the page while a folder is listed. Cancel hides
// the window and sets the listing's cancel flag; hiding the window at the end
// of a listing clears the flag.

#include <QDialog>

#include <atomic>

class CPopulate : public QDialog {
    Q_OBJECT
public:
    CPopulate(std::atomic<bool>& cancelFlag, QWidget* parent = nullptr);

    // Centres the window on its parent, shows it and raises it.
    void ShowCentred();

signals:
    void cancelled();

protected:
    void hideEvent(QHideEvent* event) override;
    void reject() override; // Escape and the close box act as Cancel

private:
    void Cancel();

    std::atomic<bool>& m_cancelFlag;
};
