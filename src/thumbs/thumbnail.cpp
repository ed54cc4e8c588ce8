#include "thumbs/thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace stelvoran::thumbs {

namespace {

// Pictures are decoded at no more than this many times the size they are
// drawn at, where the reader can scale while it decodes; the last step is
// then a smooth reduction by at most this factor.
constexpr int kDecodeFactor = 2;

// A picture of more pixels than this is decoded only by a reader that can
// reduce it while it decodes: damaged headers claim sizes that would need
// gigabytes.
constexpr qint64 kMaxFullDecodePixels = 50'000'000;

QImage Decode(QImageReader& reader)
{
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        const QRect target = FitRect(size);
        const QSize decodeSize
            = size.scaled(target.size() * kDecodeFactor, Qt::KeepAspectRatio).expandedTo(target.size());
        if (reader.supportsOption(QImageIOHandler::ScaledSize) && decodeSize.width() < size.width()
            && decodeSize.height() < size.height())
            reader.setScaledSize(decodeSize);
        else if (static_cast<qint64>(size.width()) * size.height() > kMaxFullDecodePixels)
            return {};
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

Thumbnail Compose(const QImage& picture)
{
    Thumbnail thumbnail;
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        thumbnail.image = PlaceholderThumbnail();
        return thumbnail;
    }
    const QRect target = FitRect(picture.size());
    QImage scaled = picture.size() == target.size()
        ? picture
        : picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage square(kThumbSide, kThumbSide, QImage::Format_RGB888);
    square.fill(Qt::white);
    {
        QPainter painter(&square);
        painter.drawImage(target.topLeft(), scaled);
    }
    thumbnail.image = std::move(square);
    thumbnail.decoded = true;
    return thumbnail;
}

}

QRect FitRect(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const double w = size.width();
    const double h = size.height();
    // The smaller of the two scales; 100 / width when they are equal.
    const double byWidth = kThumbSide / w;
    const double byHeight = kThumbSide / h;
    const double scale = byHeight < byWidth ? byHeight : byWidth;
    const auto whole = [](double value) { return std::clamp(static_cast<int>(value), 1, kThumbSide); };
    if (byHeight < byWidth) {
        const double drawn = w * scale;
        return QRect(static_cast<int>((kThumbSide - drawn) * 0.5), 0, whole(drawn), kThumbSide);
    }
    const double drawn = h * scale;
    return QRect(0, static_cast<int>((kThumbSide - drawn) * 0.5), kThumbSide, whole(drawn));
}

Thumbnail MakeThumbnail(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Compose({});
    // The reader works on the caller's bytes in place; nothing is copied.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
        static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return Compose({});
    QImageReader reader(&buffer);
    return Compose(Decode(reader));
}

Thumbnail MakeThumbnailFromFile(const QString& path)
{
    QImageReader reader(path);
    return Compose(Decode(reader));
}

const QImage& PlaceholderPicture()
{
    static const QImage picture = [] {
        QImage image(QStringLiteral(":/thumbs/placeholder.png"));
        if (image.isNull()) {
            // The resource is part of the library; a grey square stands in
            // should it ever be missing.
            image = QImage(kPlaceholderWidth, kPlaceholderHeight, QImage::Format_RGB888);
            image.fill(QColor(0xee, 0xf1, 0xf5));
        }
        return image.convertToFormat(QImage::Format_RGB888);
    }();
    return picture;
}

QImage PlaceholderThumbnail()
{
    return PlaceholderPicture()
        .scaled(kThumbSide, kThumbSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

}
