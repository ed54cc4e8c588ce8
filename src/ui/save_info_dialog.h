#pragma once

// The save-information dialog ("Stelvoran") shown before the destination
// folder is chosen, and the destination choice itself.

#include <QDialog>
#include <QString>

#include <functional>

class CSaveMsg : public QDialog {
    Q_OBJECT
public:
    explicit CSaveMsg(QWidget* parent = nullptr);
};

// Shows the save-information dialog, then a folder chooser. Returns the
// chosen folder, or an empty string when the user cancelled. A folder that
// lies on the scanned source (its file or mount point, `sourcePaths`) is
// refused with a message and the chooser opens again.
QString ChooseDestination(QWidget* parent, const QStringList& sourcePaths = {});

// Replaces the folder chooser (tests; nullptr restores the file dialog).
void SetFolderChooser(std::function<QString(QWidget* parent)> chooser);
