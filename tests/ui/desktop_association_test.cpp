// The recovery log's association: the mime package and the desktop entry
// land below the given data folder, a second run rewrites nothing, and a
// program path with special characters is quoted for the Exec key.

#include "ui/desktop_association.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the whole file as UTF-8 text, or an empty string when it cannot be opened, so a missing
// file shows up as failed content checks rather than as an error here.
QString ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

ino_t InodeOf(const QString& path)
{
    struct stat info {};
    // Gives the file's inode number, or 0 when stat fails; the tests compare inodes before and
    // after a run, because replacing a file gives it a new inode while leaving it alone keeps the
    // old one.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Returns what follows "Exec=" on the first line with that key, e.g. the line Exec="/usr/bin/x" %f
// yields "/usr/bin/x" %f in quotes with %f after it; empty when the entry has no such line.
QString ExecLine(const QString& entry)
{
    for (const QString& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return line.mid(5);
    return {};
}

}

TEST(DesktopAssociation, WritesPackageAndEntryOnceThenNothing)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString program = "/opt/stelvoran/bin/stelvoran";
    // The first run creates both files under the temporary data folder, so it must report ok and
    // changed.
    const AssociationResult first = WriteLogFileAssociation(program, data.path(), false);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_TRUE(first.changed);

    const AssociationPaths paths = AssociationPathsIn(data.path());
    EXPECT_EQ(paths.mimePackage, data.path() + "/mime/packages/stelvoran-log.xml");
    EXPECT_EQ(paths.desktopEntry, data.path() + "/applications/stelvoran.desktop");
    const QString package = ReadAll(paths.mimePackage);
    EXPECT_TRUE(package.contains("<mime-type type=\"application/x-stelvoran-log\">"));
    EXPECT_TRUE(package.contains("<glob pattern=\"*.QTF\"/>"));
    EXPECT_TRUE(package.contains("<comment>Log File</comment>"));
    const QString entry = ReadAll(paths.desktopEntry);
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=application/x-stelvoran-log;\n"));
    // The program path is double-quoted and followed by %f, the desktop-entry field code for one
    // file argument.
    EXPECT_EQ(ExecLine(entry), "\"/opt/stelvoran/bin/stelvoran\" %f");

    // A second start finds both files as they should be and touches neither.
    // (A rewrite replaces a file, so its inode would change.)
    const ino_t packageInode = InodeOf(paths.mimePackage);
    const ino_t entryInode = InodeOf(paths.desktopEntry);
    const AssociationResult second = WriteLogFileAssociation(program, data.path(), false);
    EXPECT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(InodeOf(paths.mimePackage), packageInode);
    EXPECT_EQ(InodeOf(paths.desktopEntry), entryInode);

    // A moved program rewrites the entry only.
    const AssociationResult moved = WriteLogFileAssociation("/usr/bin/stelvoran", data.path(), false);
    EXPECT_TRUE(moved.ok);
    EXPECT_TRUE(moved.changed);
    EXPECT_EQ(ExecLine(ReadAll(paths.desktopEntry)), "\"/usr/bin/stelvoran\" %f");
    EXPECT_EQ(InodeOf(paths.mimePackage), packageInode);
    EXPECT_EQ(QDir(data.path() + "/applications").entryList(QDir::Files), QStringList { "stelvoran.desktop" });
}

TEST(DesktopAssociation, QuotesTheProgramPathForTheExecKey)
{
    // Each case pairs a program path with the Exec value expected in the file, written as a C
    // string: "100%" becomes "100%%", each of $, backtick and double quote gets two backslashes
    // before it in the file, and one backslash becomes four.
    struct Case {
        const char* program;
        const char* exec;
    } cases[] = {
        { "/home/a b/stelvoran", "\"/home/a b/stelvoran\" %f" },
        { "/home/100%/stelvoran", "\"/home/100%%/stelvoran\" %f" },
        { "/home/$x`y\"/stelvoran", "\"/home/\\\\$x\\\\`y\\\\\"/stelvoran\" %f" },
        { "/home/back\\slash/stelvoran", "\"/home/back\\\\\\\\slash/stelvoran\" %f" },
    };
    for (const Case& c : cases) {
        QTemporaryDir data;
        const AssociationResult result = WriteLogFileAssociation(c.program, data.path(), false);
        ASSERT_TRUE(result.ok) << c.program;
        EXPECT_EQ(ExecLine(ReadAll(AssociationPathsIn(data.path()).desktopEntry)), QString(c.exec)) << c.program;
    }

    // A line break cannot be written in an entry: refused, nothing written.
    QTemporaryDir data;
    // A path holding a line break would start a new line in the entry; the call must fail and
    // leave no entry file behind.
    const AssociationResult refused = WriteLogFileAssociation("/tmp/a\nExec=evil", data.path(), false);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(QFileInfo::exists(AssociationPathsIn(data.path()).desktopEntry));
}

TEST(DesktopAssociation, DataHomeAndUnwritableFolders)
{
    // The variable is saved and put back only if it was set before, so a run that started without
    // it ends without it.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(XdgDataHome(), "/srv/data");
    // A relative value is not used: the result falls back to ~/.local/share, the same as when the
    // variable is unset.
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(XdgDataHome(), QDir::homePath() + "/.local/share");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(XdgDataHome(), QDir::homePath() + "/.local/share");
    if (!saved.isNull())
        qputenv("XDG_DATA_HOME", saved);

    // A data folder that is a file: both writes fail, reported, no crash.
    QTemporaryDir dir;
    // A plain file at the data-folder path makes creating the mime and applications folders below
    // it fail, which the result must report with a non-empty error.
    const QString notAFolder = dir.path() + "/file";
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const AssociationResult result = WriteLogFileAssociation("/usr/bin/stelvoran", notAFolder, false);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(AssociationFailedText(), "Could not create or open a registrty key.");
}
