/*
 * Shows a modal notice about where recovered data may be saved, then asks for a destination folder
 * and refuses any folder that is a scanned source path or lies below one, asking again after a
 * message. The folder chooser is a replaceable function kept in a function-local static. When it
 * is set, it is called instead of the file dialog, and a refusal ends the choice with an empty
 * string. Paths are compared in canonical form, or in cleaned form for a path that cannot be
 * resolved.
 */
#include "ui/save_info_dialog.h"

#include "recovery/saving/destination_check.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The chooser is a function-local static, so it is built on first use; an empty function means the
// file dialog is used.
std::function<QString(QWidget*)>& Chooser()
{
    static std::function<QString(QWidget*)> chooser;
    return chooser;
}

// canonicalFilePath resolves links and gives an empty string for a path that does not exist; such
// a path is cleaned as text instead, so "/mnt/a/../b/" becomes "/mnt/b".
QString CanonicalOrClean(const QString& path)
{
    QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir::fromNativeSeparators(path)) : canonical;
}

// True when `folder` is `source` or lies below it.
bool Inside(const QString& folder, const QString& source)
{
    // An empty source matches no folder.
    if (source.isEmpty())
        return false;
    QString a = CanonicalOrClean(folder);
    QString b = CanonicalOrClean(source);
    if (a == b)
        return true;
    if (b == "/")
        return false; // the root file system holds everything; only a volume mounted there counts
    // The added '/' keeps a sibling out: with source "/mnt/a", the folder "/mnt/a/x" is inside,
    // but "/mnt/ab" does not start with "/mnt/a/" and is not.
    return a.startsWith(b.endsWith('/') ? b : b + '/');
}

}

CSaveMsg::CSaveMsg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("saveInfoDialog");
    setWindowTitle("Stelvoran");
    setModal(true);

    auto* heading = new QLabel(
        "Please read this information carefully before selecting the Destination path to save the recovered data.");
    heading->setObjectName("saveInfoHeading");
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    const char* notes[] = {
        "1. Please select only different drive to save the recovered data. Saving data in same drive/volume (from "
        "which you are trying to recover data) may cause overwriting and your data may be lost forever. ",
        "2. You should have sufficient admin user access privileges of your Computer to run Software on it. (Only "
        "applicable, in case of such users who have multiple Windows user accounts in same Computer).",
        "3. You should have sufficient free disk space in Destination Drive that you select to save the recovered "
        "data. ",
    };
    for (const char* note : notes) {
        auto* label = new QLabel(note);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* button = new QPushButton("Continue...");
    button->setObjectName("continueButton");
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    layout->addLayout(row);
    setMinimumWidth(480);
}

void SetFolderChooser(std::function<QString(QWidget* parent)> chooser)
{
    Chooser() = std::move(chooser);
}

QString ChooseDestination(QWidget* parent, const QStringList& sourcePaths)
{
    CSaveMsg info(parent);
    // The notice's result is not read, so closing it still leads on to the chooser.
    info.exec();
    // Repeats until the user picks a folder outside every source or cancels; an empty answer from
    // either chooser counts as cancel.
    for (;;) {
        QString folder = Chooser() ? Chooser()(parent)
                                   : QFileDialog::getExistingDirectory(parent, "Select Destination Folder", QDir::homePath());
        if (folder.isEmpty())
            return {};
        // A folder inside any one source is refused; with no sources, every non-empty choice is
        // accepted.
        bool onSource = std::any_of(sourcePaths.begin(), sourcePaths.end(),
            [&](const QString& source) { return Inside(folder, source); });
        if (!onSource)
            return folder;
        QMessageBox::information(parent, "Message", stelvoran::kSameDriveText);
        if (Chooser())
            return {}; // a scripted chooser answers once; do not loop on it
    }
}
