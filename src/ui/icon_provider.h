#pragma once

// Icons of the trees and lists: the drive tree's images, the result tree's
// folder and root images, and file icons by type from the desktop's
// shared-mime-info and icon theme, with a fallback when the theme has none.
// Lookups by extension are cached. UI thread only.

#include <QIcon>
#include <QString>

namespace icons {

// Drive tree images: 0 computer, 1 logical drives, 2 volume, 3 disk.
QIcon DriveTreeImage(int image);
// Result tree images: 0 the root item, 1 a folder.
QIcon ResultTreeImage(int image);
QIcon Folder();
// The folder icon with a red cross in its lower right corner: a deleted
// folder in the result tree (and the file list's legend).
QIcon DeletedFolder();
// The icon of a file by its name's type.
QIcon ForFileName(const QString& name);

}
