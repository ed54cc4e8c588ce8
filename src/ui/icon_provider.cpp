/*
 * Maps tree image numbers, folders and file names to icons. Each lookup tries the desktop icon
 * theme first and falls back to the Qt style's standard icons. Results live in function-local
 * statics: caches keyed by image number or by lowercase extension, plus the folder and
 * deleted-folder icons, which are built once on first use. The deleted folder is the folder icon
 * redrawn at several sizes with a red cross painted on each pixmap.
 */
#include "ui/icon_provider.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPen>
#include <QStyle>

namespace icons {

namespace {

// A theme icon, else the style's standard icon (the offscreen and minimal
// platforms have no icon theme).
QIcon Themed(const QString& name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
        return icon;
    return QApplication::style()->standardIcon(fallback);
}

QFileIconProvider& Provider()
{
    // One provider serves the whole process. It is made on first use and shared by Folder and
    // ForFileName.
    static QFileIconProvider provider;
    return provider;
}

}

QIcon DriveTreeImage(int image)
{
    static QHash<int, QIcon> cache;
    auto found = cache.constFind(image);
    if (found != cache.constEnd())
        return *found;
    QIcon icon;
    // Image numbers other than 0, 1 and 2, negative ones included, all get the hard disk icon.
    switch (image) {
    case 0:
        icon = Themed("computer", QStyle::SP_ComputerIcon);
        break;
    case 1:
        icon = Themed("drive-multidisk", QStyle::SP_DirIcon);
        break;
    case 2:
        icon = Themed("drive-removable-media", QStyle::SP_DriveHDIcon);
        break;
    default:
        icon = Themed("drive-harddisk", QStyle::SP_DriveHDIcon);
        break;
    }
    cache.insert(image, icon);
    return icon;
}

QIcon ResultTreeImage(int image)
{
    // Any image number other than 0 is drawn as a folder.
    if (image == 0)
        return Themed("drive-removable-media", QStyle::SP_DriveHDIcon);
    return Folder();
}

QIcon Folder()
{
    static QIcon folder = [] {
        QIcon icon = Provider().icon(QFileIconProvider::Folder);
        return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DirIcon) : icon;
    }();
    return folder;
}

QIcon DeletedFolder()
{
    static QIcon deleted = [] {
        QIcon icon;
        // Each size is drawn on its own pixmap so the cross stays in proportion. A size for which
        // the folder icon gives no pixmap is skipped.
        for (int size : { 16, 22, 24, 32, 48 }) {
            QPixmap pixmap = Folder().pixmap(size, size);
            if (pixmap.isNull())
                continue;
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The cross covers the lower right quarter and a little more.
            const qreal side = pixmap.width() * 0.45;
            // At 32 pixels the side is 14.4, so the cross runs from (16.6, 16.6) to (31, 31), one
            // pixel in from the corner, with a pen 3.2 wide. The pen never goes below 1.5.
            const qreal left = pixmap.width() - side - 1;
            const qreal top = pixmap.height() - side - 1;
            QPen pen(QColor(200, 30, 30));
            pen.setWidthF(qMax<qreal>(1.5, pixmap.width() / 10.0));
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(left, top), QPointF(left + side, top + side));
            painter.drawLine(QPointF(left + side, top), QPointF(left, top + side));
            painter.end();
            icon.addPixmap(pixmap);
        }
        // If no size gave a pixmap, the plain folder icon is used instead.
        return icon.isNull() ? Folder() : icon;
    }();
    return deleted;
}

QIcon ForFileName(const QString& name)
{
    // One look-up per extension: long runs of the same type cost nothing.
    static QHash<QString, QIcon> cache;
    qsizetype dot = name.lastIndexOf('.');
    // The key is the lowercase text after the last dot, so "Photo.JPG" and "a.jpg" share one
    // entry. A name with no dot skips the type lookup and gets the plain file icon.
    QString extension = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    auto found = cache.constFind(extension);
    if (found != cache.constEnd())
        return *found;

    static QMimeDatabase database;
    QIcon icon;
    if (!extension.isEmpty()) {
        // A made-up name carrying only the extension is matched by extension alone, so no file is
        // read.
        QMimeType type = database.mimeTypeForFile("x." + extension, QMimeDatabase::MatchExtension);
        // An extension with no known type gets no theme lookup. For a known type, the specific
        // icon name is tried before the generic one.
        if (type.isValid() && !type.isDefault()) {
            icon = QIcon::fromTheme(type.iconName());
            if (icon.isNull())
                icon = QIcon::fromTheme(type.genericIconName());
        }
    }
    if (icon.isNull())
        icon = Provider().icon(QFileIconProvider::File);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    cache.insert(extension, icon);
    return icon;
}

}
