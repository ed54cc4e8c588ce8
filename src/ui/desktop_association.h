#pragma once

// The recovery log's file association on the Linux desktop: a
// shared-mime-info package that gives "*.QTF" files their own type, and a
// .desktop entry that opens that type with this program ("PROGRAM %f", the
// log path as the one argument). Both are written below $XDG_DATA_HOME
// (else ~/.local/share) at every start, and rewritten only when their
// content changed, so a start with nothing to change touches no file.

#include <QString>

// The type the package declares for recovery logs.
inline constexpr const char* kLogMimeType = "application/x-stelvoran-log";

// The message shown when the association cannot be written; the start goes on.
QString AssociationFailedText();

struct AssociationPaths {
    QString mimePackage;  // DATA/mime/packages/stelvoran-log.xml
    QString desktopEntry; // DATA/applications/stelvoran.desktop
};

// Where the two files go for a data folder (the XDG data home).
AssociationPaths AssociationPathsIn(const QString& dataHome);

// $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share.
QString XdgDataHome();

struct AssociationResult {
    bool ok { false };
    bool changed { false }; // at least one file was (re)written
    QString error;          // what failed, when !ok
};

// Writes the package and the entry for `programPath` below `dataHome`.
// When a file changed and `updateDatabases` is set, the desktop's caches
// are refreshed in the background (update-mime-database and
// update-desktop-database, when installed); nothing waits for them.
AssociationResult WriteLogFileAssociation(const QString& programPath, const QString& dataHome,
    bool updateDatabases = true);

// The start-up call: this program's path under XdgDataHome().
AssociationResult RegisterLogFileType();
