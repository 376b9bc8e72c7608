#ifndef BOUNDEDPICTURE_H
#define BOUNDEDPICTURE_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures come from the shop's web site and from the image cache that keeps
// what it sent: they are measured before they are decoded. The header gives
// the sides (no pixel is decoded for that), a picture over the bounds is
// refused, and one within them is decoded straight to the size it is shown at.
struct PictureBounds
{
    qint64 maxBodyBytes = 0;
    int maxSide = 0;
    // The picture is decoded to fit this size, its aspect kept; an invalid
    // size keeps the picture's own.
    QSize fitSize;
    // Whether a picture smaller than fitSize is enlarged to it.
    bool enlarge = false;
};

namespace BoundedPicture
{
// The full-size preview, and the 300 x 300 previews of the details panel.
constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kMaxSide = 8192;
// A thumbnail is a 150 x 150 rendition: far less is plenty.
constexpr qint64 kMaxThumbnailBodyBytes = 2 * 1024 * 1024;
constexpr int kMaxThumbnailSide = 2048;

PictureBounds thumbnailBounds();
PictureBounds previewBounds();

// The decoded picture, or a null image with *refusal (when given) saying why.
QImage decode(const QByteArray& data, const PictureBounds& bounds, QString* refusal = nullptr);
QImage decodeFile(const QString& path, const PictureBounds& bounds, QString* refusal = nullptr);
} // namespace BoundedPicture

#endif // BOUNDEDPICTURE_H
