// Draws every picture of the window into the resource folder, so that the build
// only ever compiles committed PNG files. Run by scripts/draw-resources, never by
// the normal build:
//   corvane-draw-resources <app/Resources folder>
//
// Most glyphs are drawn in a 100 x 100 design box that the painter scales to the
// picture's size, so one shape serves every size it is needed at.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <functional>
#include <vector>

namespace {

// The theme.
const QColor kGold(0xfe, 0xcd, 0x27);
const QColor kGoldPressed(0xd9, 0xa8, 0x0b);
const QColor kGoldLight(0xff, 0xe2, 0x7e);
const QColor kDark(49, 50, 53);
const QColor kPanel(52, 53, 56);
const QColor kGrey(0x46, 0x48, 0x4b);
const QColor kBlue(1, 170, 235);
const QColor kWhite(250, 250, 250);
const QColor kMuted(0xc8, 0xc8, 0xc8);
const QColor kDim(0x8c, 0x8f, 0x94);

// boldFont() asks for this family. main() replaces the default with the name found in the loaded
// font file, and must do so before a picture with text is drawn.
QString g_boldFamily = QStringLiteral("Montserrat");

using Draw = std::function<void(QPainter&, const QSizeF&)>;

// One output file: main() makes a transparent image of `size` pixels, runs `draw` on it and saves
// it at `path`. `draw` gets the same size and works in pixels from the top left until it enters a
// design box.
struct Picture
{
    QString path;  // relative to the resource folder
    QSize size;
    Draw draw;
};

// ---------------------------------------------------------------- helpers

QPen roundPen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves its pen and brush set on the painter, as the fill helpers do, so code that paints
// directly afterwards must set both again; glyphCart() does so for its wheels. The brush is
// cleared because drawPath() would otherwise fill the area an open line encloses.
void strokePath(QPainter& p, const QPainterPath& path, const QColor& colour, qreal width)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(colour, width));
    p.drawPath(path);
}

void fillPath(QPainter& p, const QPainterPath& path, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

// A polygon filled with rounded corners: filled and outlined in its own colour.
void fillRounded(QPainter& p, const QPainterPath& path, const QColor& colour, qreal round)
{
    // The pen is centred on the edge, so the shape grows by half of `round`: the play triangle,
    // drawn with 10, has its tip at x = 84 but reaches 89. Holes shrink by the same amount.
    p.setPen(roundPen(colour, round));
    p.setBrush(colour);
    p.drawPath(path);
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

QPainterPath closedPolygon(std::initializer_list<QPointF> points)
{
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

// Runs `glyph` in a 100 x 100 design box scaled onto `box`.
void inDesignBox(QPainter& p, const QRectF& box, const std::function<void()>& glyph)
{
    p.save();
    p.translate(box.topLeft());
    // Width and height scale separately, so a box that is not square stretches the glyph, pen
    // widths included. In the logo's 36 x 40 box one design unit is 0.36 px across and 0.4 px
    // down.
    p.scale(box.width() / 100.0, box.height() / 100.0);
    glyph();
    p.restore();
}

void inWholePicture(QPainter& p, const QSizeF& size, const std::function<void()>& glyph)
{
    inDesignBox(p, QRectF(QPointF(0, 0), size), glyph);
}

// Draws `glyph` shrunk to `factor` of the picture around its centre (a pressed look).
void shrunk(QPainter& p, const QSizeF& size, qreal factor, const std::function<void()>& glyph)
{
    // For a 16 x 16 picture and factor 0.8 the inner size is 12.8 x 12.8 and the box starts at
    // (1.6, 1.6). Factor 1.0 gives the whole picture.
    const QSizeF inner = size * factor;
    const QRectF box(QPointF((size.width() - inner.width()) / 2, (size.height() - inner.height()) / 2), inner);
    inDesignBox(p, box, glyph);
}

QFont boldFont(qreal pixelSize)
{
    QFont font(g_boldFamily);
    font.setBold(true);
    font.setPixelSize(qRound(pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// ---------------------------------------------------------------- shapes (100 x 100)

QPainterPath heartPath()
{
    // Goes clockwise from the bottom point, through the notch at (50, 22) and back. The right half
    // mirrors the left about x = 50, so a control point moved on one side needs its partner at 100
    // - x moved too.
    QPainterPath path;
    path.moveTo(50, 88);
    path.cubicTo(20, 68, 6, 52, 6, 33);
    path.cubicTo(6, 19, 17, 9, 30, 9);
    path.cubicTo(39, 9, 46, 14, 50, 22);
    path.cubicTo(54, 14, 61, 9, 70, 9);
    path.cubicTo(83, 9, 94, 19, 94, 33);
    path.cubicTo(94, 52, 80, 68, 50, 88);
    path.closeSubpath();
    return path;
}

// Unites a disc of radius 31 with eight teeth, then cuts out the hub. The teeth reach from radius
// 24 to 46, so they overlap the disc by 7 units and leave no gap at its curved edge.
QPainterPath gearPath()
{
    QPainterPath body;
    body.addEllipse(QPointF(50, 50), 31, 31);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath t;
        t.addRoundedRect(QRectF(-8, -46, 16, 22), 3, 3);
        QTransform turn;
        // QTransform applies the operation added last first: the tooth, built around the origin,
        // is turned there and then moved to the centre. With the two calls swapped it would swing
        // around the picture's corner.
        turn.translate(50, 50);
        turn.rotate(tooth * 45.0);
        body = body.united(turn.map(t));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(50, 50), 13, 13);
    return body.subtracted(hole);
}

QPainterPath userPath()
{
    QPainterPath head;
    head.addEllipse(QPointF(50, 30), 19, 19);
    QPainterPath shoulders;
    shoulders.addEllipse(QRectF(12, 56, 76, 76));
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 100, 92), 0, 0);
    return head.united(shoulders.intersected(clip));
}

QPainterPath tagPath()
{
    QPainterPath tag = closedPolygon({{10, 14}, {14, 10}, {50, 10}, {90, 50}, {50, 90}, {10, 50}});
    QPainterPath hole;
    hole.addEllipse(QPointF(31, 31), 8, 8);
    return tag.subtracted(hole);
}

// An arc of the circle around `centre`, ending in an arrow head (angles in degrees,
// counter-clockwise from three o'clock as QPainterPath counts them).
void arrowArc(QPainter& p, QPointF centre, qreal radius, qreal start, qreal span, const QColor& colour, qreal width)
{
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(circle, start);
    arc.arcTo(circle, start, span);
    strokePath(p, arc, colour, width);

    const qreal end = qDegreesToRadians(start + span);
    const QPointF tip(centre.x() + radius * qCos(end), centre.y() - radius * qSin(end));
    // Direction of travel at the end of the arc (screen y grows downwards).
    const qreal sign = span > 0 ? 1.0 : -1.0;
    // The derivative of (cos, -sin) by the angle is (-sin, -cos), the direction of a
    // counter-clockwise arc; `sign` reverses it for a negative span. An arc ending at 0 degrees
    // with a positive span gives (0, -1), straight up.
    const QPointF along(-qSin(end) * sign, -qCos(end) * sign);
    const QPointF across(along.y(), -along.x());
    const qreal head = width * 1.6;
    fillRounded(p, closedPolygon({tip + along * head, tip + across * head, tip - across * head}), colour, width * 0.4);
}

// The mark of the logo and the window icon: a cube seen from above, three faces in
// gold tones with thin cuts between them.
void drawCube(QPainter& p)
{
    // The faces meet along the lines from the centre to upperLeft, upperRight and bottom. Their
    // outlines overlap there, and the cuts drawn afterwards open these edges again.
    const QPointF top(50, 4), upperRight(90, 27), lowerRight(90, 73), bottom(50, 96),
        lowerLeft(10, 73), upperLeft(10, 27), centre(50, 50);
    fillRounded(p, closedPolygon({top, upperRight, centre, upperLeft}), kGoldLight, 2);
    fillRounded(p, closedPolygon({upperLeft, centre, bottom, lowerLeft}), kGold, 2);
    fillRounded(p, closedPolygon({centre, upperRight, lowerRight, bottom}), kGoldPressed, 2);
    p.save();
    // Clear mode wipes pixels to transparent, so the pen's black never shows. It removes whatever
    // lies below, in the window icon also the dark square, and needs an image with an alpha
    // channel. The cuts must follow the faces, and restore() brings back normal painting.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath cuts = polyline({upperLeft, centre, upperRight});
    cuts.moveTo(centre);
    cuts.lineTo(bottom);
    strokePath(p, cuts, Qt::black, 4);
    p.restore();
}

// ---------------------------------------------------------------- glyphs (100 x 100)

void glyphCategories(QPainter& p, const QColor& c)
{
    QPainterPath boxes;
    boxes.addRoundedRect(QRectF(34, 8, 32, 24), 5, 5);
    boxes.addRoundedRect(QRectF(6, 68, 32, 24), 5, 5);
    boxes.addRoundedRect(QRectF(62, 68, 32, 24), 5, 5);
    fillPath(p, boxes, c);
    QPainterPath links = polyline({{50, 30}, {50, 50}});
    links.addPath(polyline({{22, 70}, {22, 50}, {78, 50}, {78, 70}}));
    strokePath(p, links, c, 8);
}

void glyphList(QPainter& p, const QColor& c)
{
    for (int row = 0; row < 3; ++row) {
        const qreal y = 20 + row * 24;
        QPainterPath line;
        line.addRoundedRect(QRectF(12, y, 14, 14), 3, 3);
        line.addRoundedRect(QRectF(34, y + 2, 54, 10), 4, 4);
        fillPath(p, line, c);
    }
}

void glyphTiles(QPainter& p, const QColor& c)
{
    QPainterPath tiles;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            tiles.addRoundedRect(QRectF(14 + column * 38, 14 + row * 38, 34, 34), 6, 6);
    fillPath(p, tiles, c);
}

void glyphMerge(QPainter& p, const QColor& c)
{
    QPainterPath lines;
    lines.moveTo(26, 16);
    lines.cubicTo(26, 38, 50, 40, 50, 58);
    lines.moveTo(74, 16);
    lines.cubicTo(74, 38, 50, 40, 50, 58);
    lines.lineTo(50, 82);
    strokePath(p, lines, c, 12);
    strokePath(p, polyline({{33, 67}, {50, 84}, {67, 67}}), c, 12);
}

void glyphXref(QPainter& p, const QColor& c)
{
    // Turning around the centre lets the two links be laid out level: they span x = -38 to 8 and
    // -8 to 38, overlap by 16, and end up on the rising diagonal.
    p.save();
    p.translate(50, 50);
    p.rotate(-45);
    QPainterPath links;
    links.addRoundedRect(QRectF(-38, -13, 46, 26), 13, 13);
    links.addRoundedRect(QRectF(-8, -13, 46, 26), 13, 13);
    strokePath(p, links, c, 10);
    p.restore();
}

void glyphReplace(QPainter& p, const QColor& c)
{
    // Both arcs run clockwise for 145 degrees, from 200 to 55 and from 20 to -125, half a turn
    // apart. That leaves two gaps of 35 degrees, which the arrow heads extend into.
    arrowArc(p, {50, 50}, 30, 200, -145, c, 11);
    arrowArc(p, {50, 50}, 30, 20, -145, c, 11);
}

void glyphPlay(QPainter& p, const QColor& c)
{
    fillRounded(p, closedPolygon({{28, 16}, {84, 50}, {28, 84}}), c, 10);
}

void glyphPause(QPainter& p, const QColor& c)
{
    QPainterPath bars;
    bars.addRoundedRect(QRectF(22, 14, 20, 72), 5, 5);
    bars.addRoundedRect(QRectF(58, 14, 20, 72), 5, 5);
    fillPath(p, bars, c);
}

void glyphDelete(QPainter& p, const QColor& c)
{
    QPainterPath cross = polyline({{22, 22}, {78, 78}});
    cross.addPath(polyline({{78, 22}, {22, 78}}));
    strokePath(p, cross, c, 15);
}

// The width is a parameter because callers scale the glyph differently: 14 at scale 0.52 in the 32
// px tile picture gives about 2.3 px, 15 at 0.58 in the 20 px queue button about 1.7 px. With
// three parameters it cannot be passed to badge() or plainGlyph() directly.
void glyphDownload(QPainter& p, const QColor& c, qreal width)
{
    strokePath(p, polyline({{50, 12}, {50, 62}}), c, width);
    strokePath(p, polyline({{29, 42}, {50, 63}, {71, 42}}), c, width);
    strokePath(p, polyline({{14, 68}, {14, 86}, {86, 86}, {86, 68}}), c, width);
}

void glyphCart(QPainter& p, const QColor& c)
{
    strokePath(p, polyline({{6, 14}, {20, 14}, {32, 64}, {80, 64}, {92, 28}, {25, 28}}), c, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(38, 84), 8, 8);
    p.drawEllipse(QPointF(74, 84), 8, 8);
}

void glyphSearch(QPainter& p, const QColor& c)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(c, 11));
    p.drawEllipse(QPointF(42, 42), 26, 26);
    strokePath(p, polyline({{63, 63}, {86, 86}}), c, 15);
}


void glyphCheck(QPainter& p, const QColor& c, qreal width)
{
    strokePath(p, polyline({{27, 52}, {43, 68}, {74, 34}}), c, width);
}

// ---------------------------------------------------------------- composed pictures

// A rounded square badge behind a glyph: the tool buttons, also shown in the light
// context menu, so they must read on light and dark backgrounds alike.
Draw badge(const QColor& fill, const QColor& glyphColour, void (*glyph)(QPainter&, const QColor&), qreal factor = 1.0)
{
    // The returned function runs later, from main(), so the outer lambda copies the colours and
    // the glyph pointer. The inner one can capture by reference because shrunk() calls it before
    // returning. `glyph` is a plain function pointer, so a lambda passed for it, as some
    // plainGlyph() entries do, must not capture anything.
    return [=](QPainter& p, const QSizeF& size) {
        shrunk(p, size, factor, [&] {
            QPainterPath square;
            square.addRoundedRect(QRectF(4, 4, 92, 92), 18, 18);
            fillPath(p, square, fill);
            p.save();
            // Shrinks the glyph around the centre: design coordinates 0 to 100 land at 15 to 85,
            // inside the square that covers 4 to 96. Translating before and after the scale is
            // what keeps (50, 50) in place.
            p.translate(50, 50);
            p.scale(0.7, 0.7);
            p.translate(-50, -50);
            glyph(p, glyphColour);
            p.restore();
        });
    };
}

Draw plainGlyph(const QColor& colour, void (*glyph)(QPainter&, const QColor&), qreal factor = 1.0)
{
    return [=](QPainter& p, const QSizeF& size) { shrunk(p, size, factor, [&] { glyph(p, colour); }); };
}

// A check box's indicator: a frame that reads on the dark theme whether ticked or
// not, the gold tick when ticked; both dimmed while the box is disabled.
Draw checkIndicator(bool ticked, bool enabled)
{
    return [=](QPainter& p, const QSizeF& size) {
        const QColor frame = enabled ? kMuted : QColor(0x6a, 0x6c, 0x70);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(frame, 1));
        // Works in pixels, not design units: the half-pixel inset puts the 1 px pen exactly on the
        // outermost pixels, from 0.5 to 10.5 in an 11 px picture, so straight edges stay sharp.
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 1.5, 1.5);
        if (ticked)
            inWholePicture(p, size, [&] { glyphCheck(p, enabled ? kGold : frame, 13); });
    };
}

Draw signalLight(const QColor& colour)
{
    return [=](QPainter& p, const QSizeF& size) {
        inWholePicture(p, size, [&] {
            // Three layers from back to front: a faint halo, the solid light, and a translucent
            // white spot at the upper left. The halo uses a copy of the colour because the disc
            // needs it at full strength.
            QColor glow = colour;
            glow.setAlphaF(0.28);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(QPointF(50, 50), 48, 48);
            p.setBrush(colour);
            p.drawEllipse(QPointF(50, 50), 38, 38);
            p.setBrush(QColor(255, 255, 255, 110));
            p.drawEllipse(QPointF(39, 37), 12, 10);
        });
    };
}

Draw treeArrow(bool down)
{
    return [=](QPainter& p, const QSizeF& size) {
        inWholePicture(p, size, [&] {
            if (down)
                fillRounded(p, closedPolygon({{12, 28}, {88, 28}, {50, 76}}), kGold, 10);
            else
                fillRounded(p, closedPolygon({{28, 12}, {76, 50}, {28, 88}}), kGold, 10);
        });
    };
}

// Draws from the painter's origin, so a caller that wants margins has to translate first. The
// measures derive from `size`: at 128 x 128 the frame is about 67 x 54 px. A corner of 0 gives a
// square-cornered card.
void drawNoPreview(QPainter& p, const QSizeF& size, const QColor& background, qreal corner)
{
    const qreal w = size.width(), h = size.height();
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, w, h), corner, corner);
    fillPath(p, card, background);

    // A framed landscape: the usual sign for "a picture goes here".
    const QColor ink(0xa4, 0xa7, 0xad);
    const qreal side = qMin(w, h) * 0.42;
    const QRectF frame((w - side * 1.25) / 2, h * 0.22, side * 1.25, side);
    const qreal line = qMax<qreal>(2.0, side / 22);
    QPainterPath outline;
    outline.addRoundedRect(frame, side / 9, side / 9);
    strokePath(p, outline, ink, line);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.70, frame.top() + frame.height() * 0.30), side / 10, side / 10);
    // Keeps the hills clear of the frame: half the frame's line and half the hills' own outline
    // use up one line width of the 2.2, leaving 1.2.
    const qreal floor = frame.bottom() - line * 2.2;
    fillRounded(p, closedPolygon({{frame.left() + line * 2.2, floor},
                                  {frame.left() + frame.width() * 0.36, frame.top() + frame.height() * 0.42},
                                  {frame.left() + frame.width() * 0.56, frame.top() + frame.height() * 0.66},
                                  {frame.left() + frame.width() * 0.70, frame.top() + frame.height() * 0.54},
                                  {frame.right() - line * 2.2, floor}}),
                ink, line);

    p.setPen(QColor(0x86, 0x89, 0x8f));
    p.setFont(boldFont(qMax<qreal>(10, h * 0.075)));
    const QRectF caption(0, frame.bottom() + h * 0.05, w, h * 0.14);
    p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("NO PREVIEW"));
}

Draw detailsArrow(bool left)
{
    return [=](QPainter& p, const QSizeF& size) {
        QPainterPath body;
        body.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
        fillPath(p, body, QColor(0x3d, 0x3e, 0x42));
        strokePath(p, body, QColor(0x46, 0x48, 0x4b), 1);
        const qreal cx = size.width() / 2, cy = size.height() / 2;
        // The sign of dx flips the chevron. In the 39 x 86 picture the left arrow runs (24.5, 32),
        // (14.5, 43), (24.5, 54).
        const qreal dx = left ? 5 : -5;
        strokePath(p, polyline({{cx + dx, cy - 11}, {cx - dx, cy}, {cx + dx, cy + 11}}), kGold, 3.2);
    };
}

Draw heart(int state)  // 0 unset, 1 hover, 2 set
{
    return [=](QPainter& p, const QSizeF& size) {
        inWholePicture(p, size, [&] {
            p.save();
            // Scaling makes room for the rim: with 10 units of it outside the outline the heart
            // would span x = -4 to 104 and be cut off; at 0.86 it spans about 3.6 to 96.4. Using
            // 52 here and 50 below also moves it 2 units down.
            p.translate(50, 52);
            p.scale(0.86, 0.86);
            p.translate(-50, -50);
            const QPainterPath shape = heartPath();
            // A soft dark rim keeps the heart readable over light thumbnails.
            strokePath(p, shape, QColor(0, 0, 0, 90), 20);
            // The outlines of 10 or 6 share the rim's centre line and are narrower than its 20, so
            // 5 or 7 units of rim stay visible outside. Any state other than 0 or 1 gets the set
            // look.
            if (state == 0) {
                fillPath(p, shape, QColor(49, 50, 53, 110));
                strokePath(p, shape, kWhite, 10);
            } else if (state == 1) {
                QColor fill = kGold;
                fill.setAlphaF(0.45);
                fillPath(p, shape, fill);
                strokePath(p, shape, kGold, 10);
            } else {
                fillPath(p, shape, kGold);
                strokePath(p, shape, kGold, 6);
            }
            p.restore();
        });
    };
}

enum class DownloadLook { Normal, Hover, Pressed, InProgress, Finished };

Draw tileDownload(DownloadLook look)
{
    return [=](QPainter& p, const QSizeF& size) {
        const qreal factor = look == DownloadLook::Pressed ? 0.9 : 1.0;
        shrunk(p, size, factor, [&] {
            QColor disc = QColor(49, 50, 53, 225);
            QColor ink = kGold;
            if (look == DownloadLook::Hover) {
                disc = kGold;
                ink = kDark;
            } else if (look == DownloadLook::Pressed) {
                disc = kGoldPressed;
                ink = kDark;
            } else if (look == DownloadLook::Finished) {
                disc = kBlue;
                ink = Qt::white;
            }
            p.setPen(Qt::NoPen);
            p.setBrush(disc);
            p.drawEllipse(QPointF(50, 50), 46, 46);
            if (look == DownloadLook::InProgress) {
                QPainterPath track;
                track.addEllipse(QPointF(50, 50), 38, 38);
                strokePath(p, track, QColor(255, 255, 255, 40), 7);
                // Starts at twelve o'clock and runs 250 degrees clockwise, as a negative span
                // does, over the faint full ring. It is part of a fixed picture and does not
                // follow a download's real progress.
                QPainterPath arc;
                arc.arcMoveTo(QRectF(12, 12, 76, 76), 90);
                arc.arcTo(QRectF(12, 12, 76, 76), 90, -250);
                strokePath(p, arc, kBlue, 7);
                ink = kBlue;
            }
            // A tick replaces the arrow. The return leaves just this lambda and comes before
            // save(), so the painter's saved states stay balanced.
            if (look == DownloadLook::Finished) {
                glyphCheck(p, ink, 10);
                return;
            }
            p.save();
            p.translate(50, 50);
            // At this scale the tray's corners lie about 30 units from the centre, line width
            // included, so the glyph stays within the progress ring's inner edge at 34.5.
            p.scale(0.52, 0.52);
            p.translate(-50, -50);
            glyphDownload(p, ink, 14);
            p.restore();
        });
    };
}

Draw queueButton(bool pushed)
{
    return [=](QPainter& p, const QSizeF& size) {
        inWholePicture(p, size, [&] {
            p.setPen(Qt::NoPen);
            p.setBrush(pushed ? kGold : kGrey);
            p.drawEllipse(QPointF(50, 50), 48, 48);
            p.save();
            p.translate(50, 50);
            p.scale(0.58, 0.58);
            p.translate(-50, -50);
            glyphDownload(p, pushed ? kDark : kGold, 15);
            p.restore();
        });
    };
}

void drawWindowIcon(QPainter& p, const QSizeF& size)
{
    inWholePicture(p, size, [&] {
        QPainterPath square;
        square.addRoundedRect(QRectF(3, 3, 94, 94), 22, 22);
        fillPath(p, square, kDark);
        strokePath(p, square, kGrey, 1.5);
        p.save();
        p.translate(50, 50);
        p.scale(0.64, 0.64);
        p.translate(-50, -50);
        drawCube(p);
        p.restore();
    });
}

// The main window's logo label has a margin of -26 inside a left padding of 15: its
// first 11 columns fall outside the label, and the label is 52 px narrower than the
// picture. So the drawing starts at column 13 and takes the first 180 columns (the
// login dialog's label is 181 px wide, where nothing is cut), and the picture has 52
// transparent columns after it, which give the main window's label its width.
constexpr qreal kLogoDrawingWidth = 180;

void drawLogo(QPainter& p, const QSizeF& size)
{
    // For the 232 x 50 picture the mark is 36 x 40 px at (13, 5) and ends at 49. The name starts
    // at 60, and 118 px remain for it with 2 px kept free at the end.
    const qreal markSide = size.height() * 0.8;
    const QRectF mark(13, (size.height() - markSide) / 2, markSide * 0.9, markSide);
    inDesignBox(p, mark, [&] { drawCube(p); });

    const QString name = QStringLiteral("Zembrait");
    const qreal left = mark.right() + size.height() * 0.22;
    const qreal room = kLogoDrawingWidth - left - 2;
    QFont font = boldFont(size.height() * 0.5);
    font.setLetterSpacing(QFont::PercentageSpacing, 102);
    // Starts at 25 px for the 50 px high logo and steps down until the name fits, stopping at 8 px
    // even if it does not. The letter spacing is set beforehand because it changes the measured
    // width.
    while (QFontMetricsF(font).horizontalAdvance(name) > room && font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(Qt::white);
    const QFontMetricsF metrics(font);
    // Centres the capitals, not the whole line box: a capital height of 18 in a 50 px picture
    // would give a baseline of 34, with the capitals covering 16 to 34.
    const qreal baseline = (size.height() + metrics.capHeight()) / 2;
    p.drawText(QPointF(left, baseline), name);
}

void drawHinge(QPainter& p, const QSizeF& size)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7a, 0x7d, 0x82));
    // In the 6 x 36 picture the radius is 2.5 and the dots are 8 px apart, with centres at y = 6,
    // 14, 22 and 30. Subtracting 1.5 spreads the four evenly around the middle.
    const qreal r = size.width() / 2 - 0.5;
    for (int dot = 0; dot < 4; ++dot)
        p.drawEllipse(QPointF(size.width() / 2, size.height() / 2 + (dot - 1.5) * 3.2 * r), r, r);
}

// ---------------------------------------------------------------- the list

std::vector<Picture> pictures()
{
    const QSize s50(50, 50), s16(16, 16), s24(24, 24), s32(32, 32), s20(20, 20);
    const QString buttons = QStringLiteral("graphics/buttons/");
    const QString icons = QStringLiteral("graphics/icons/");
    const QString tile = QStringLiteral("graphics/listdelegate/");

    // Pictures are written in list order, so a path entered twice would end up with the later
    // entry's drawing.
    std::vector<Picture> list = {
        {"graphics/logo/Kiv_logo_white.png", {232, 50}, drawLogo},
        {icons + "ico.png", {256, 256}, drawWindowIcon},
        {icons + "signal_red_20x20.png", s20, signalLight(QColor(0xe5, 0x48, 0x4d))},
        {icons + "signal_orange_20x20.png", s20, signalLight(QColor(0xf5, 0x9e, 0x1b))},
        {icons + "signal_green_20x20.png", s20, signalLight(QColor(0x2e, 0xc4, 0x6a))},
        {icons + "categories_ico.png", s24, plainGlyph(kWhite, glyphCategories, 0.84)},
        {icons + "categories_ico_active.png", s24, plainGlyph(kGold, glyphCategories, 0.84)},
        {icons + "fav_icon_1.png", s24, plainGlyph(kWhite, [](QPainter& p, const QColor& c) { fillPath(p, heartPath(), c); }, 0.84)},
        {icons + "tags_icon_1.png", s24, plainGlyph(kWhite, [](QPainter& p, const QColor& c) { fillRounded(p, tagPath(), c, 4); }, 0.84)},
        {icons + "tags_icon_1_active.png", s24, plainGlyph(kGold, [](QPainter& p, const QColor& c) { fillRounded(p, tagPath(), c, 4); }, 0.84)},
        {icons + "dnlw_icon.png", s16, [](QPainter& p, const QSizeF& size) { inWholePicture(p, size, [&] { glyphDownload(p, Qt::white, 11); }); }},
        {icons + "cart_icon.png", s16, plainGlyph(Qt::white, glyphCart)},
        {icons + "right_arrow_yellow.png", {10, 10}, treeArrow(false)},
        {icons + "down_arrow_yellow.png", {10, 10}, treeArrow(true)},
        {icons + "search_ico_21x21.png", {21, 21}, plainGlyph(kWhite, glyphSearch, 0.76)},
        {icons + "checkbox_unchecked.png", {11, 11}, checkIndicator(false, true)},
        {icons + "checkbox_checked.png", {11, 11}, checkIndicator(true, true)},
        {icons + "checkbox_unchecked_disabled.png", {11, 11}, checkIndicator(false, false)},
        {icons + "checkbox_checked_disabled.png", {11, 11}, checkIndicator(true, false)},

        {"graphics/no_preview_128x128.png", {128, 128}, [](QPainter& p, const QSizeF& size) { drawNoPreview(p, size, QColor(0xe4, 0xe5, 0xe8), 0); }},
        {"graphics/no_preview.png", {290, 245}, [](QPainter& p, const QSizeF& size) {
             // The whole 290 x 245 picture gets a light ground first. The card then lies 12 px in
             // from the sides and 8 px from top and bottom, which leaves it 266 x 229 px.
             p.fillRect(QRectF(QPointF(0, 0), size), QColor(240, 240, 240));
             p.save();
             p.translate(12, 8);
             drawNoPreview(p, size - QSizeF(24, 16), QColor(0xe2, 0xe3, 0xe6), 12);
             p.restore();
         }},
        {"graphics/hinge_ico.png", {6, 36}, drawHinge},

        {buttons + "user_50x50.png", s50, plainGlyph(kGold, [](QPainter& p, const QColor& c) { fillPath(p, userPath(), c); }, 0.9)},
        {buttons + "settings_50x50.png", s50, plainGlyph(kGold, [](QPainter& p, const QColor& c) { fillPath(p, gearPath(), c); }, 0.96)},
        {buttons + "listView_50x50.png", s50, plainGlyph(kDim, glyphList)},
        {buttons + "listView_ACTIVE_50x50.png", s50, plainGlyph(kGold, glyphList)},
        {buttons + "tilesView_50x50.png", s50, plainGlyph(kDim, glyphTiles)},
        {buttons + "tilesView_ACTIVE_50x50.png", s50, plainGlyph(kGold, glyphTiles)},
        {buttons + "merge_button_50x50.png", s50, badge(kGrey, kWhite, glyphMerge)},
        {buttons + "merge_button_50x50_active.png", s50, badge(kGold, kDark, glyphMerge)},
        {buttons + "xref_button_50x50.png", s50, badge(kGrey, kWhite, glyphXref)},
        {buttons + "xref_button_50x50_active.png", s50, badge(kGold, kDark, glyphXref)},
        {buttons + "replace_button_50x50.png", s50, badge(kGrey, kWhite, glyphReplace)},
        {buttons + "replace_button_50x50_hover.png", s50, badge(kBlue, Qt::white, glyphReplace)},
        {buttons + "replace_button_50x50_active.png", s50, badge(kGold, kDark, glyphReplace, 0.94)},
        {buttons + "queue_btn.png", s20, queueButton(false)},
        {buttons + "queue_btn_pushed.png", s20, queueButton(true)},
    };

    // The download queue's buttons: normal, under the pointer, pressed.
    const struct { const char* name; void (*glyph)(QPainter&, const QColor&); } transport[] = {
        {"play_btn", glyphPlay}, {"pause_btn", glyphPause}, {"delete_btn", glyphDelete}};
    // Adds three files per button, for instance play_btn.png, play_btn_pointed.png and
    // play_btn_clicked.png. The clicked one is drawn at 0.8 instead of 0.9, so that it looks
    // pushed in.
    for (const auto& button : transport) {
        const QString base = buttons + QLatin1String(button.name);
        list.push_back({base + ".png", s16, plainGlyph(kMuted, button.glyph, 0.9)});
        list.push_back({base + "_pointed.png", s16, plainGlyph(kGold, button.glyph, 0.9)});
        list.push_back({base + "_clicked.png", s16, plainGlyph(kBlue, button.glyph, 0.8)});
    }

    list.push_back({"graphics/details/images_left.png", {39, 86}, detailsArrow(true)});
    list.push_back({"graphics/details/images_right.png", {39, 86}, detailsArrow(false)});

    list.push_back({tile + "heart_unset.png", s20, heart(0)});
    list.push_back({tile + "heart_hover.png", s20, heart(1)});
    list.push_back({tile + "heart_set.png", s20, heart(2)});
    list.push_back({tile + "downloadNormal.png", s32, tileDownload(DownloadLook::Normal)});
    list.push_back({tile + "downloadPushed.png", s32, tileDownload(DownloadLook::Hover)});
    list.push_back({tile + "downloadHover.png", s32, tileDownload(DownloadLook::Pressed)});
    list.push_back({tile + "downloadInProgres.png", s32, tileDownload(DownloadLook::InProgress)});
    list.push_back({tile + "downloadFinished.png", s32, tileDownload(DownloadLook::Finished)});
    return list;
}

}  // namespace

int main(int argc, char** argv)
{
    // Painting goes into images, so no display is needed. QGuiApplication picks its platform when
    // constructed, so this must come first; a value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    // Checked after the application object exists, because its constructor takes Qt's own options,
    // such as -platform, out of argc and argv. Exit code 2 means wrong usage, 1 a font or picture
    // that failed.
    if (argc != 2) {
        err << "usage: corvane-draw-resources <app/Resources folder>\n";
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // Needs the application object. The result is -1 on failure, and the program then stops before
    // any picture is written with a substitute font.
    const int font = QFontDatabase::addApplicationFont(root.filePath(QStringLiteral("Fonts/Montserrat-Bold.ttf")));
    if (font < 0) {
        err << "cannot load " << root.filePath(QStringLiteral("Fonts/Montserrat-Bold.ttf")) << "\n";
        return 1;
    }
    g_boldFamily = QFontDatabase::applicationFontFamilies(font).value(0);

    int failures = 0;
    for (const Picture& picture : pictures()) {
        // The fill below is required because a new QImage starts with uninitialised pixels, which
        // would show wherever a drawing leaves the picture empty.
        QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block destroys the painter, which ends painting on the image before it is
            // converted and saved.
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            picture.draw(p, QSizeF(picture.size));
        }
        const QString path = root.filePath(picture.path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // PNG stores alpha unmultiplied, hence the conversion. A failed picture, also one whose
        // folder could not be created, is reported and counted while the loop goes on, so one run
        // names every failure.
        if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
