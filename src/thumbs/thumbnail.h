#pragma once

// Thumbnails of carved pictures: 100 x 100 pixels, the picture scaled by the
// smaller of 100 / width and 100 / height, centred on opaque white, with
// smooth scaling. Bytes that do not decode as a picture give the placeholder
// picture (199 x 151, shipped as a resource) reduced to 100 x 100.
//
// Decoding goes through Qt's image readers (JPEG, PNG, GIF, BMP, and TIFF
// and WebP through the image-formats plugins). A reader that can decode at a
// reduced size is asked to, so a large photo does not cost a full decode.
// Everything here may run on any thread; nothing needs an application
// object.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <span>

namespace stelvoran::thumbs {

inline constexpr int kThumbSide = 100;
inline constexpr int kPlaceholderWidth = 199;
inline constexpr int kPlaceholderHeight = 151;

struct Thumbnail {
    QImage image;         // 100 x 100, RGB888
    bool decoded { false }; // false: the placeholder
};

// Where a picture of `size` is drawn inside the 100 x 100 square: scaled by
// the smaller of 100 / width and 100 / height, centred, with the margins and
// the drawn sizes cut to whole pixels (never less than one pixel drawn).
// An empty rectangle for an empty size.
QRect FitRect(QSize size);

// The thumbnail of a picture's bytes.
Thumbnail MakeThumbnail(std::span<const std::uint8_t> bytes);
// The thumbnail of a picture file (a carve too large to keep in memory).
Thumbnail MakeThumbnailFromFile(const QString& path);

// The placeholder picture as shipped (199 x 151), loaded once per process,
// and reduced to 100 x 100 without keeping its proportions.
const QImage& PlaceholderPicture();
QImage PlaceholderThumbnail();

}
