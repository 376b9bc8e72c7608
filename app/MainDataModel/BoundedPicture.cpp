/*
 * Turns encoded picture bytes or a picture file into a QImage under the limits of a PictureBounds.
 * Both entry points check the byte count first and then share one decoder, which checks the sides
 * from the header before it reads pixels. Each refusal goes through one helper that returns a null
 * image; a successful decode leaves the caller's refusal text untouched, so test the image and not
 * the text.
 */
#include "BoundedPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace
{
QImage refuse(QString* refusal, const QString& why)
{
    if (refusal)
        *refusal = why;
    return QImage();
}

QImage decodeFrom(QIODevice* device, const PictureBounds& bounds, QString* refusal)
{
    QImageReader reader(device);
    // The content alone picks the format, so a file whose extension doesn't match its data still
    // decodes.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return refuse(refusal, QStringLiteral("no picture header"));
    if (size.width() > bounds.maxSide || size.height() > bounds.maxSide)
        return refuse(refusal, QStringLiteral("%1 x %2 pixels, more than %3 a side")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(bounds.maxSide));
    // Without enlarge, a picture that fits on both sides keeps its own size; one side too long is
    // enough to scale it.
    if (bounds.fitSize.isValid()
        && (bounds.enlarge || size.width() > bounds.fitSize.width() || size.height() > bounds.fitSize.height())) {
        // The smaller ratio wins so that both sides fit: 600 x 400 into 150 x 150 gives min(0.25,
        // 0.375) = 0.25, hence 150 x 100.
        const double factor = qMin(double(bounds.fitSize.width()) / size.width(),
                                   double(bounds.fitSize.height()) / size.height());
        // A strip keeps a pixel of its short side.
        reader.setScaledSize(QSize(qMax(1, qRound(size.width() * factor)), qMax(1, qRound(size.height() * factor))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return refuse(refusal, reader.errorString());
    return image;
}
} // namespace

namespace BoundedPicture
{
PictureBounds thumbnailBounds()
{
    return PictureBounds{kMaxThumbnailBodyBytes, kMaxThumbnailSide, QSize(150, 150), false};
}

PictureBounds previewBounds()
{
    return PictureBounds{kMaxBodyBytes, kMaxSide, QSize(300, 300), false};
}

QImage decode(const QByteArray& data, const PictureBounds& bounds, QString* refusal)
{
    if (data.size() > bounds.maxBodyBytes)
        return refuse(refusal, QStringLiteral("%1 bytes, more than %2").arg(data.size()).arg(bounds.maxBodyBytes));
    // QBuffer takes a pointer to a non-const array, which has to outlive it.
    QByteArray bytes = data; // shared, not copied
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeFrom(&buffer, bounds, refusal);
}

QImage decodeFile(const QString& path, const PictureBounds& bounds, QString* refusal)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return refuse(refusal, QStringLiteral("cannot be read"));
    if (file.size() > bounds.maxBodyBytes)
        return refuse(refusal, QStringLiteral("%1 bytes, more than %2").arg(file.size()).arg(bounds.maxBodyBytes));
    return decodeFrom(&file, bounds, refusal);
}
} // namespace BoundedPicture
