/*
 * A modal question about a save target that already exists. The path fields are filled from the
 * question, and each of the three answer buttons records a CollisionReply through Answer and then
 * accepts. Cancel, Escape and the close box go through reject, which records a cancelled SkipAll.
 * Ask runs the whole exchange on the stack: it builds the dialog, calls exec and returns the reply
 * it recorded.
 */
#include "ui/collision_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace stelvoran;

CCollisionDialog::CCollisionDialog(const CollisionQuestion& question, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("collisionDialog");
    setWindowTitle("Information");
    setModal(true);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("File Name            :"), 0, 0);
    m_fileName = new QLineEdit(QString::fromStdString(question.path));
    m_fileName->setObjectName("fileNameEdit");
    m_fileName->setMinimumWidth(420);
    grid->addWidget(m_fileName, 0, 1);
    grid->addWidget(new QLabel("New File Name    :"), 1, 0);
    m_newFileName = new QLineEdit(QString::fromStdString(question.proposedPath));
    m_newFileName->setObjectName("newFileNameEdit");
    grid->addWidget(m_newFileName, 1, 1);

    m_applyAll = new QCheckBox("Apply the answer to all the files");
    m_applyAll->setObjectName("applyAllCheck");

    auto* overwrite = new QPushButton("Overwrite");
    overwrite->setObjectName("overwriteButton");
    auto* rename = new QPushButton("Rename");
    rename->setObjectName("renameButton");
    auto* skip = new QPushButton("Skip");
    skip->setObjectName("skipButton");
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancelButton");
    // Skip is the default button, so Enter without a choice skips the file rather than overwriting
    // it.
    skip->setDefault(true);

    // An empty path cannot be written to: the button that would use it waits
    // until the field holds one.
    auto guard = [](QLineEdit* field, QPushButton* button) {
        auto update = [field, button] { button->setEnabled(!field->text().trimmed().isEmpty()); };
        QObject::connect(field, &QLineEdit::textChanged, button, update);
        update();
    };
    guard(m_fileName, overwrite);
    guard(m_newFileName, rename);

    connect(overwrite, &QPushButton::clicked, this,
        [this] { Answer(CollisionAnswer::Overwrite, CollisionAnswer::OverwriteAll, m_fileName); });
    connect(rename, &QPushButton::clicked, this,
        [this] { Answer(CollisionAnswer::Rename, CollisionAnswer::RenameAll, m_newFileName); });
    connect(skip, &QPushButton::clicked, this, [this] { Answer(CollisionAnswer::Skip, CollisionAnswer::SkipAll, nullptr); });
    connect(cancel, &QPushButton::clicked, this, &CCollisionDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* button : { overwrite, rename, skip, cancel })
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_applyAll);
    layout->addLayout(buttons);
}

void CCollisionDialog::Answer(CollisionAnswer single, CollisionAnswer all, const QLineEdit* pathField)
{
    // A checked "Apply the answer to all the files" turns the choice into its All variant. For
    // example, Rename becomes RenameAll.
    m_reply.answer = m_applyAll->isChecked() ? all : single;
    m_reply.cancelled = false;
    // Overwrite sends the edited "File Name" text, Rename sends the "New File Name" text, and Skip
    // passes no field, so its path is empty.
    m_reply.path = pathField ? pathField->text().trimmed().toStdString() : std::string();
    accept();
}

void CCollisionDialog::reject()
{
    // Matches the initial m_reply, so the reply is the same whether the window was cancelled or
    // closed before any button was pressed.
    m_reply = { CollisionAnswer::SkipAll, true, {} };
    QDialog::reject();
}

CollisionReply CCollisionDialog::Ask(const CollisionQuestion& question, QWidget* parent)
{
    // The dialog lives on the stack, and its reply is copied out after exec returns and before the
    // dialog is destroyed.
    CCollisionDialog dialog(question, parent);
    dialog.exec();
    return dialog.Reply();
}
