// The recovery log's file association: a shared-mime-info package and a
// desktop entry below the user's data folder.

#include "ui/desktop_association.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString MimePackageText()
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>Log File</comment>\n"
               "    <glob pattern=\"*.QTF\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(QLatin1String(kLogMimeType));
}

// The program path as one argument of a desktop entry's Exec key: quoted,
// with the characters that are special inside quotes escaped, and '%'
// doubled, which the key reserves for its field codes. A path with a line
// break cannot be written in the entry at all.
bool QuoteExecArgument(const QString& path, QString& quoted)
{
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return false;
    QString inner;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            inner += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            inner += QLatin1Char('%');
        inner += c;
    }
    // The entry's own string escapes come on top: each backslash is doubled.
    inner.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted = QLatin1Char('"') + inner + QLatin1Char('"');
    return true;
}

QString DesktopEntryText(const QString& execProgram)
{
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Stelvoran\n"
               "Comment=Recover deleted files and lost volumes from memory cards, USB sticks and disk images\n"
               "Exec=%1 %f\n"
               "MimeType=%2;\n"
               "Terminal=false\n"
               "Categories=Utility;System;\n")
        .arg(execProgram, QLatin1String(kLogMimeType));
}

// Writes `text` to `path` unless the file already holds exactly that. The
// new content replaces the old in one step, so a reader never sees half.
bool WriteIfChanged(const QString& path, const QString& text, bool& changed, QString& error)
{
    const QByteArray bytes = text.toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("cannot create the folder of ") + path;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    changed = true;
    return true;
}

void RefreshDesktopCaches(const QString& dataHome)
{
    const QString mimeTool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mimeTool.isEmpty())
        QProcess::startDetached(mimeTool, { dataHome + QStringLiteral("/mime") });
    const QString desktopTool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!desktopTool.isEmpty())
        QProcess::startDetached(desktopTool, { dataHome + QStringLiteral("/applications") });
}

}

QString AssociationFailedText()
{
    return QStringLiteral("Could not create or open a registrty key.");
}

AssociationPaths AssociationPathsIn(const QString& dataHome)
{
    return { dataHome + QStringLiteral("/mime/packages/stelvoran-log.xml"),
        dataHome + QStringLiteral("/applications/stelvoran.desktop") };
}

QString XdgDataHome()
{
    // Only an absolute $XDG_DATA_HOME counts; a relative one is ignored.
    const QString fromEnv = qEnvironmentVariable("XDG_DATA_HOME");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv))
        return fromEnv;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

AssociationResult WriteLogFileAssociation(const QString& programPath, const QString& dataHome, bool updateDatabases)
{
    AssociationResult result;
    if (programPath.isEmpty() || dataHome.isEmpty()) {
        result.error = QStringLiteral("no program path or data folder");
        return result;
    }
    QString execProgram;
    if (!QuoteExecArgument(QFileInfo(programPath).absoluteFilePath(), execProgram)) {
        result.error = QStringLiteral("the program path cannot be written in a desktop entry");
        return result;
    }
    const AssociationPaths paths = AssociationPathsIn(dataHome);
    // Both files are attempted even when the first fails.
    const bool mimeOk = WriteIfChanged(paths.mimePackage, MimePackageText(), result.changed, result.error);
    const bool entryOk = WriteIfChanged(paths.desktopEntry, DesktopEntryText(execProgram), result.changed, result.error);
    result.ok = mimeOk && entryOk;
    if (result.changed && updateDatabases)
        RefreshDesktopCaches(dataHome);
    return result;
}

AssociationResult RegisterLogFileType()
{
    return WriteLogFileAssociation(QCoreApplication::applicationFilePath(), XdgDataHome());
}
