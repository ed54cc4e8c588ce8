#pragma once

// The collision window ("Information"): a file to be saved exists already.
// "File Name" holds the existing target and "New File Name" a proposed free
// name, both editable; "Apply the answer to all the files" makes the answer
// sticky. Overwrite, Rename, Skip and Cancel give the six answers of the
// page interface; Cancel (and closing the window) skips this and every later
// file and stops the save.

#include "platform/page.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CCollisionDialog : public QDialog {
    Q_OBJECT
public:
    CCollisionDialog(const stelvoran::CollisionQuestion& question, QWidget* parent = nullptr);

    // The answer after exec(); Cancel until a button was pressed.
    stelvoran::CollisionReply Reply() const { return m_reply; }

    // Shows the window modally and returns the answer.
    static stelvoran::CollisionReply Ask(const stelvoran::CollisionQuestion& question, QWidget* parent);

protected:
    void reject() override; // Cancel, Escape and the close box

private:
    void Answer(stelvoran::CollisionAnswer single, stelvoran::CollisionAnswer all, const QLineEdit* pathField);

    QLineEdit* m_fileName;
    QLineEdit* m_newFileName;
    QCheckBox* m_applyAll;
    stelvoran::CollisionReply m_reply { stelvoran::CollisionAnswer::SkipAll, true, {} };
};
