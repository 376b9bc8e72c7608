/*
 * Draws a fixed set of pictures in the constructor and later answers requests by name from that
 * table, without drawing again. drawPicture sets up the backdrop, scale and view, drawObject
 * paints the object in stage units, and encoded turns the result into image bytes, stored under a
 * key made of kind, size and view. When a request comes in, the server's resolver strips the base
 * path set by listen, and picture turns the remaining name into such a key.
 */
#include "ShopImages.h"

#include "ShopCatalogue.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>

namespace {

const QColor kGold(0xfe, 0xcd, 0x27);
const QColor kBlue(1, 170, 235);

// One colour per kind of object, from the theme's colours and a few wood and stone tones.
QColor kindColour(int kind)
{
    static const QColor colours[] = {QColor(0xc8, 0x8a, 0x4e), QColor(0x9c, 0x6b, 0x3f), kGold,
                                     kBlue,                    QColor(0xb0, 0x7a, 0x46), QColor(0x8f, 0x93, 0x99),
                                     QColor(0x5f, 0xa8, 0x55), QColor(0xa3, 0x6b, 0x3a), QColor(0x9f, 0xd4, 0xf0),
                                     QColor(0xe0, 0x6c, 0x4f)};
    // Wraps around, so a kind beyond the table still gets a colour: with ten entries, kind 12
    // takes entry 2.
    return colours[kind % int(std::size(colours))];
}

// The object on a unit stage (x and y from 0 to 100, floor at y = 82).
void drawObject(QPainter& p, int kind, const QColor& c)
{
    p.setPen(Qt::NoPen);
    const QColor dark = c.darker(135);
    // Kind numbers are positions in ShopCatalogue::objectKinds(), so these cases must keep that
    // list's order; a number without a case is drawn as the vase. Later shapes cover earlier ones,
    // so parts are painted from back to front.
    switch (kind) {
    case 0: // chair
        p.setBrush(dark);
        p.drawRoundedRect(QRectF(34, 20, 8, 62), 2, 2);
        p.drawRect(QRectF(62, 54, 6, 28));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(30, 50, 42, 8), 2, 2);
        p.drawRoundedRect(QRectF(34, 20, 30, 8), 2, 2);
        break;
    case 1: // table
        p.setBrush(dark);
        p.drawRect(QRectF(24, 46, 6, 36));
        p.drawRect(QRectF(70, 46, 6, 36));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(16, 40, 68, 8), 2, 2);
        break;
    case 2: { // lamp
        p.setBrush(dark);
        p.drawRect(QRectF(48, 40, 4, 38));
        p.drawEllipse(QRectF(38, 76, 24, 6));
        QPainterPath shade;
        shade.moveTo(38, 18);
        shade.lineTo(62, 18);
        shade.lineTo(70, 42);
        shade.lineTo(30, 42);
        shade.closeSubpath();
        p.setBrush(c);
        p.drawPath(shade);
        break;
    }
    case 3: // sofa
        p.setBrush(dark);
        p.drawRoundedRect(QRectF(14, 36, 72, 30), 6, 6);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(10, 50, 14, 26), 5, 5);
        p.drawRoundedRect(QRectF(76, 50, 14, 26), 5, 5);
        p.drawRoundedRect(QRectF(22, 56, 56, 16), 4, 4);
        break;
    case 4: // shelf
        p.setBrush(dark);
        p.drawRect(QRectF(24, 14, 5, 68));
        p.drawRect(QRectF(71, 14, 5, 68));
        p.setBrush(c);
        // Four boards, at y = 18, 36, 54 and 72. The two small boxes drawn next end at 36 and 72,
        // so they stand on the second and the fourth.
        for (int y = 18; y <= 74; y += 18)
            p.drawRect(QRectF(24, y, 52, 5));
        p.setBrush(kBlue);
        p.drawRect(QRectF(34, 26, 6, 10));
        p.setBrush(kGold);
        p.drawRect(QRectF(56, 62, 10, 10));
        break;
    case 5: { // rock
        QPainterPath rock;
        rock.moveTo(18, 82);
        rock.cubicTo(16, 56, 36, 34, 54, 38);
        rock.cubicTo(74, 40, 86, 60, 84, 82);
        rock.closeSubpath();
        p.setBrush(c);
        p.drawPath(rock);
        p.setBrush(c.lighter(125));
        p.drawEllipse(QRectF(40, 44, 18, 10));
        break;
    }
    case 6: // tree
        p.setBrush(QColor(0x7a, 0x52, 0x30));
        p.drawRect(QRectF(46, 52, 8, 30));
        p.setBrush(c);
        p.drawEllipse(QRectF(26, 14, 48, 46));
        p.setBrush(c.lighter(120));
        p.drawEllipse(QRectF(36, 20, 20, 18));
        break;
    case 7: // door
        p.setBrush(dark);
        p.drawRect(QRectF(30, 10, 40, 72));
        p.setBrush(c);
        p.drawRect(QRectF(34, 14, 32, 68));
        p.setBrush(kGold);
        p.drawEllipse(QRectF(58, 46, 5, 5));
        break;
    case 8: // window
        p.setBrush(QColor(0xf0, 0xf0, 0xf0));
        p.drawRect(QRectF(22, 16, 56, 56));
        p.setBrush(c);
        p.drawRect(QRectF(26, 20, 22, 22));
        p.drawRect(QRectF(52, 20, 22, 22));
        p.drawRect(QRectF(26, 46, 22, 22));
        p.drawRect(QRectF(52, 46, 22, 22));
        break;
    default: { // vase
        // The right side is drawn downwards and the left side back up, mirrored about x = 50: each
        // pair of x values adds up to 100, such as 74 and 26.
        QPainterPath vase;
        vase.moveTo(42, 20);
        vase.lineTo(58, 20);
        vase.cubicTo(58, 34, 74, 46, 70, 64);
        vase.cubicTo(68, 78, 60, 82, 50, 82);
        vase.cubicTo(40, 82, 32, 78, 30, 64);
        vase.cubicTo(26, 46, 42, 34, 42, 20);
        p.setBrush(c);
        p.drawPath(vase);
        p.setBrush(c.lighter(130));
        p.drawRect(QRectF(40, 18, 20, 4));
        break;
    }
    }
}

// The product shot: a soft floor light, the object and its shadow. The view moves
// the camera: front, a turned side view, and a close look at the object's middle.
QImage drawPicture(int kind, int view, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A light studio backdrop, as product shots have: the tile's title, drawn in black
    // over the picture's lower part, stays readable.
    QLinearGradient wall(0, 0, 0, size.height());
    wall.setColorAt(0, QColor(0xf6, 0xf6, 0xf4));
    wall.setColorAt(1, QColor(0xdd, 0xde, 0xe0));
    p.fillRect(image.rect(), wall);
    // The 100-unit stage fills the shorter side and is centred along the longer one: at 960 x 720
    // one unit is 7.2 pixels and the stage starts 120 pixels from the left.
    const qreal side = qMin(size.width(), size.height());
    p.translate((size.width() - side) / 2, (size.height() - side) / 2);
    p.scale(side / 100.0, side / 100.0);
    // The floor gradient is painted before the view's transform and stays put; the shadow and the
    // object come after it and move with the view.
    QRadialGradient floor(QPointF(50, 84), 44);
    floor.setColorAt(0, QColor(0, 0, 0, 22));
    floor.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(floor);
    p.drawEllipse(QRectF(6, 72, 88, 24));
    if (view == 1) { // turned: narrower, a little to the left
        // Squeezes x about the stage's middle and puts that middle at 46: x = 10 goes to 17.2 and
        // x = 90 to 74.8.
        p.translate(46, 0);
        p.scale(0.72, 1.0);
        p.translate(-50, 0);
    } else if (view == 2) { // a close look at the middle
        // Enlarges around (50, 50), which stays in place. The floor at y = 82 lands at 104.4, just
        // below the picture.
        p.translate(50, 50);
        p.scale(1.7, 1.7);
        p.translate(-50, -50);
    }
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(QRectF(20, 79, 60, 7));
    drawObject(p, kind, kindColour(kind));
    return image;
}

QByteArray encoded(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG as the names say; PNG where Qt's JPEG plug-in is missing (readers go by content).
    if (!image.save(&buffer, "JPG", 90)) {
        // A failed save may have left bytes behind, so the array is emptied and the buffer rewound
        // before the second format is written.
        bytes.clear();
        buffer.seek(0);
        image.save(&buffer, "PNG");
    }
    return bytes;
}

} // namespace

ShopImages::ShopImages(const ShopCatalogue* catalogue, QObject* parent)
    : QObject(parent)
    , m_catalogue(catalogue)
{
    const QStringList kinds = ShopCatalogue::objectKinds();
    const int views = ShopCatalogue::imageViews().size();
    // k and v serve both as drawing numbers and as parts of the key. Each kind yields one
    // thumbnail and two pictures per view, so three views would make seven.
    for (int k = 0; k < kinds.size(); ++k) {
        m_pictures.insert(kinds[k] + QStringLiteral("/thumb"),
                          encoded(drawPicture(k, 0, QSize(kThumbnailSide, kThumbnailSide))));
        for (int v = 0; v < views; ++v) {
            m_pictures.insert(kinds[k] + QStringLiteral("/preview%1").arg(v),
                              encoded(drawPicture(k, v, QSize(kPreviewSide, kPreviewSide))));
            m_pictures.insert(kinds[k] + QStringLiteral("/full%1").arg(v),
                              encoded(drawPicture(k, v, QSize(kFullWidth, kFullHeight))));
        }
    }
    // m_basePath is read at each request, so the path that listen sets later applies here too.
    m_server.setResolver([this](const QString& path, QByteArray* body) {
        if (!path.startsWith(m_basePath))
            return false;
        *body = picture(path.mid(m_basePath.size()));
        return !body->isEmpty();
    });
}

bool ShopImages::listen(const QUrl& imageAddress)
{
    m_basePath = imageAddress.path();
    // The closing slash makes the resolver's cut leave a bare file name: "/upload" becomes
    // "/upload/", which "/uploads/x.jpg" does not match.
    if (!m_basePath.endsWith(QLatin1Char('/')))
        m_basePath += QLatin1Char('/');
    return m_server.listen(quint16(imageAddress.port(443)));
}

QString ShopImages::kindOfPost(qint64 postId) const
{
    // Empty for an unknown post or without a catalogue. Names with a post id then find no picture,
    // while thumbnails, which carry the kind in their name, still do.
    const ShopCatalogue::Post* post = m_catalogue ? m_catalogue->postById(postId) : nullptr;
    return post ? post->objectKind : QString();
}

QByteArray ShopImages::picture(const QString& name) const
{
    // "chair_12-150x150.jpg": a thumbnail.
    static const QRegularExpression thumbnail(QStringLiteral("^([a-z]+)_\\d+-150x150\\.jpg$"));
    // "asset_1012_side-300x300.jpg" (a preview) or "asset_1012_side.jpg" (full size).
    static const QRegularExpression picture(QStringLiteral("^asset_(\\d+)_(.+?)(-300x300)?\\.jpg$"));
    // The number in a thumbnail's name is not looked up: "chair_12-150x150.jpg" leads to
    // "chair/thumb" whatever post 12 shows.
    QRegularExpressionMatch match = thumbnail.match(name);
    if (match.hasMatch())
        return m_pictures.value(match.captured(1) + QStringLiteral("/thumb"));
    // The view part matches as little as it can, so "-300x300" lands in the third group and not in
    // the view's name.
    match = picture.match(name);
    if (!match.hasMatch())
        return QByteArray();
    const int view = ShopCatalogue::imageViews().indexOf(match.captured(2));
    const QString kind = kindOfPost(match.captured(1).toLongLong());
    if (view < 0 || kind.isEmpty())
        return QByteArray();
    const bool preview = !match.captured(3).isEmpty();
    // For a post of kind "chair" and the view at index 1, the preview's key is "chair/preview1"
    // and the full picture's "chair/full1".
    return m_pictures.value(kind + (preview ? QStringLiteral("/preview%1") : QStringLiteral("/full%1")).arg(view));
}

int ShopImages::requestCount(const QString& name) const
{
    return m_server.requestCount(m_basePath + name);
}
