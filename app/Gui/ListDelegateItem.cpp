/*
 * Paints the asset tiles and carries the changes made in a tile's editor back to the model.
 * paint() gathers all that decides a tile's pixels into a TileKey and copies the finished tile
 * from a cache, drawing it with drawTile() and then drawTexts() on a miss. Tile bodies and
 * laid-out texts have caches of their own, which make such a miss cheaper. The editor's signals
 * end in commitData, which the view answers by calling setModelData(); a flag raised around that
 * signal tells it that the favourite was toggled.
 */
#include "ListDelegateItem.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "DataModel.h"
#include "ListDelegateWidget.h"

#include <QEvent>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QtMath>

namespace
{
// Room around the outer rectangle for the half of the 3-pixel pen that lies outside it.
constexpr int kBodyPad = 2;
// About ten pages of tiles.
constexpr int kTextCacheSize = 512;
// Whole tiles kept, in KiB: about 400 tiles of 144 x 144 at one device pixel a pixel,
// six pages of the tiles view.
constexpr int kTileCacheKiB = 32 * 1024;
// More of a title than any tile shows: the server's title may be of any length,
// and only this head of it is ever measured.
constexpr int kMaxTitleChars = 256;

// The cost in KiB: 144 x 144 at 32 bits is 81, so about 404 such tiles fit; at two device pixels a
// pixel it is 324, and about 101 fit. The upper bound matters because QCache deletes at once an
// object that costs more than the whole cache.
int tileCost(const QPixmap &pixmap)
{
    const qint64 kib = qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8 / 1024;
    return int(qBound<qint64>(1, kib, kTileCacheKiB));
}

QFont tileFont(const char *family, int pixelSize, bool bold)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}
} // namespace

// The accent pen reads m_accentColor and the fonts read the pixel sizes. Members are initialised
// in the order of their declaration, not of this list, so the class must declare the colour and
// the sizes first.
ListDelegateItem::ListDelegateItem(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_outerMargin(3)
    , m_innerMargin(9)
    , m_lightColor(240, 240, 240, 255)
    , m_accentColor(1, 170, 235, 255)
    , m_darkColor(0, 0, 0, 255)
    , m_normalPen()
    , m_accentPen(QBrush(m_accentColor), 3.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
    , m_smallPixelSize(11)
    , m_largePixelSize(12)
    , m_smallRegularFont(tileFont("Montserrat-Regular", m_smallPixelSize, false))
    , m_smallBoldFont(tileFont("Montserrat-Bold", m_smallPixelSize, true))
    , m_largeRegularFont(tileFont("Montserrat-Regular", m_largePixelSize, false))
    , m_largeBoldFont(tileFont("Montserrat-Bold", m_largePixelSize, true))
    , m_tiles(kTileCacheKiB)
{
}

// A tile of 144 x 144 at (0, 0) gives an outer rectangle of 138 x 138 at (3, 3) with margin 3, and
// from that an inner one of 120 x 120 at (12, 12) with margin 9.
QRect ListDelegateItem::addCustomMargin(const QRect &rect, int margin) const
{
    return QRect(rect.x() + margin, rect.y() + margin, rect.width() - 2 * margin, rect.height() - 2 * margin);
}

void ListDelegateItem::drawTileBody(QPainter *painter, const QRect &outer, bool accent) const
{
    painter->setBrush(m_lightColor);
    painter->setPen(accent ? m_accentPen : m_normalPen);
    painter->drawRoundedRect(outer, 1, 1);
}

// Keeps one body for each accent state and draws it again when the size or the pixel ratio
// changes. The reference therefore holds only until the next call with the same accent.
const QPixmap &ListDelegateItem::tileBody(const QSize &size, bool accent, qreal pixelRatio) const
{
    Body &body = m_bodies[accent ? 1 : 0];
    if (body.size != size || body.pixelRatio != pixelRatio) {
        const QSize padded = size + QSize(2 * kBodyPad, 2 * kBodyPad);
        body.pixmap = QPixmap(padded * pixelRatio);
        body.pixmap.setDevicePixelRatio(pixelRatio);
        // A new pixmap's content is undefined, and the padding around the body must let the
        // background through.
        body.pixmap.fill(Qt::transparent);
        QPainter painter(&body.pixmap);
        drawTileBody(&painter, QRect(QPoint(kBodyPad, kBodyPad), size), accent);
        body.size = size;
        body.pixelRatio = pixelRatio;
    }
    return body.pixmap;
}

// The font is not part of the key, so a cache must serve one font only; the callers keep one for
// regular and one for bold. A full cache is emptied as a whole. Use the returned reference before
// the next call with the same cache.
const QStaticText &ListDelegateItem::laidOut(const QString &text, const QFont &font, TextCache *cache,
                                             int elideWidth) const
{
    // The separator keeps width 12 with title "3x" apart from width 123 with title "x".
    const QString key = elideWidth > 0 ? QString::number(elideWidth) + QChar(0x1f) + text : text;
    auto it = cache->find(key);
    if (it == cache->end()) {
        if (cache->size() >= kTextCacheSize)
            cache->clear();
        QStaticText laid(elideWidth > 0 ? QFontMetrics(font).elidedText(text, Qt::ElideRight, elideWidth) : text);
        // Left to detect the format itself, QStaticText would read a title that looks like markup
        // as rich text.
        laid.setTextFormat(Qt::PlainText);
        // centred() asks for the text's size, which is right only once the text is laid out in
        // this font.
        laid.prepare(QTransform(), font);
        it = cache->insert(key, laid);
    }
    return *it;
}

QPointF ListDelegateItem::centred(const QRect &rect, const QStaticText &text)
{
    const QSizeF size = text.size();
    return QPointF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2);
}

// Whatever changes a tile's pixels must be a field here and be compared, or the cache would show
// an outdated tile. The strings come last, as the dearest to compare.
bool ListDelegateItem::TileKey::operator==(const TileKey &other) const
{
    return size == other.size && pixelRatio == other.pixelRatio && selected == other.selected
           && accent == other.accent && hasTitle == other.hasTitle && thumbnail == other.thumbnail
           && price == other.price && title == other.title;
}

// Height, pixel ratio and hasTitle are left out: keys that differ only there share a hash and are
// told apart by operator==. The two flags fill the low bits below the width, so a selected tile
// 144 wide gives 144 * 4 + 2 + 1 = 579.
uint qHash(const ListDelegateItem::TileKey &key, uint seed)
{
    seed = qHash(key.title, seed);
    seed = qHash(key.price, seed);
    seed = qHash(key.thumbnail, seed);
    return qHash(key.size.width() * 4 + int(key.selected) * 2 + int(key.accent), seed);
}

// Draws from back to front: the body, the thumbnail over it, then the accent box under the price
// of a selected tile. The rectangle is in the painter's coordinates, and copyBody is for a painter
// that meets the conditions for copying in paint().
void ListDelegateItem::drawTile(QPainter *painter, const QRect &rect, const TileKey &key, const QIcon &icon,
                                bool copyBody) const
{
    const QRect outer = addCustomMargin(rect, m_outerMargin);
    const QRect inner = addCustomMargin(outer, m_innerMargin);
    if (copyBody)
        painter->drawPixmap(outer.topLeft() - QPoint(kBodyPad, kBodyPad),
                            tileBody(outer.size(), key.accent, key.pixelRatio));
    else
        drawTileBody(painter, outer, key.accent);

    if (key.thumbnail) {
        // The icon may give a smaller picture than asked for; it is then repeated to fill the
        // inner square.
        const QPixmap pixmap = icon.pixmap(inner.size(), QIcon::Normal, QIcon::Off);
        if (!pixmap.isNull())
            painter->drawTiledPixmap(inner, pixmap);
    }
    if (key.selected)
        painter->fillRect(priceBox(outer), m_accentColor);
}

void ListDelegateItem::drawTexts(QPainter *painter, const QRect &rect, const TileKey &key) const
{
    const QRect outer = addCustomMargin(rect, m_outerMargin);
    const int bold = key.selected ? 1 : 0;
    const QFont &priceFont = key.selected ? m_smallBoldFont : m_smallRegularFont;
    painter->setPen(key.selected ? m_lightColor : m_accentColor);
    painter->setFont(priceFont);
    const QStaticText &price = laidOut(key.price, priceFont, &m_priceTexts[bold]);
    painter->drawStaticText(centred(priceBox(outer), price), price);

    if (key.hasTitle) {
        const QFont &titleFont = key.selected ? m_largeBoldFont : m_largeRegularFont;
        painter->setPen(key.selected ? m_accentColor : m_darkColor);
        painter->setFont(titleFont);
        // Elided to its band: the tool tip holds the whole title.
        const QRect band = titleRect(outer);
        const QStaticText &title = laidOut(key.title, titleFont, &m_titleTexts[bold], band.width());
        painter->drawStaticText(centred(band, title), title);
    }
}

// For an outer rectangle of 138 x 138 at (3, 3), whose bottom() is 140, the band is 133 x 16 at
// (5, 123).
QRect ListDelegateItem::titleRect(const QRect &outer) const
{
    return QRect(outer.left() + 2, outer.bottom() - m_largePixelSize - 5, outer.width() - 5, m_largePixelSize + 4);
}

QRect ListDelegateItem::priceBox(const QRect &outer)
{
    return QRect(outer.right() - 37, outer.top(), 37, 23);
}

void ListDelegateItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TileKey key;
    // The size without the position: a tile that was scrolled elsewhere is still found.
    key.size = option.rect.size();
    key.pixelRatio = painter->device()->devicePixelRatioF();
    key.selected = option.state & QStyle::State_Selected;
    key.accent = key.selected || (option.state & QStyle::State_MouseOver);
    key.price = DataModel::creditsText(index.data(PriceRole).toDouble());
    if (auto *asset = index.data(AssetRole).value<AssetClass *>()) {
        key.hasTitle = true;
        key.title = asset->getPostTitle().left(kMaxTitleChars);
    }
    QIcon icon;
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) {
        // The icon's cache key stands for its picture, so a thumbnail that arrives later makes a
        // new key and the tile is drawn afresh.
        icon = decoration.value<QIcon>();
        // A null icon draws nothing, like no icon.
        key.thumbnail = icon.isNull() ? 0 : icon.cacheKey();
    }

    // A copy gives the same pixels as drawing in place only without antialiasing,
    // under a whole-pixel translation, at full opacity and drawing over; anything
    // else draws in place. A copy leaves the painter's state as it was.
    const QTransform &transform = painter->worldTransform();
    const bool copyable = !(painter->renderHints() & QPainter::Antialiasing)
                          && transform.type() <= QTransform::TxTranslate && transform.dx() == int(transform.dx())
                          && transform.dy() == int(transform.dy()) && painter->opacity() == 1.0
                          && painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    if (copyable) {
        // Every text is elided to the tile, so the copy is the tile's size.
        const Tile *tile = m_tiles.object(key);
        if (!tile) {
            auto *drawn = new Tile{QPixmap(option.rect.size() * key.pixelRatio)};
            drawn->pixmap.setDevicePixelRatio(key.pixelRatio);
            drawn->pixmap.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the pixmap is drawn from and handed to
                // the cache.
                QPainter tilePainter(&drawn->pixmap);
                // A new painter starts with its own default hints; taking over the view's keeps
                // the copy equal to drawing in place.
                tilePainter.setRenderHints(painter->renderHints());
                // The drawing code works in the view's coordinates; this moves the tile's corner
                // to the pixmap's origin.
                tilePainter.translate(-option.rect.topLeft());
                drawTile(&tilePainter, option.rect, key, icon, true);
                drawTexts(&tilePainter, option.rect, key);
            }
            // Drawn before the insertion, because from then on the cache owns the tile and decides
            // when it is deleted.
            painter->drawPixmap(option.rect.topLeft(), drawn->pixmap);
            m_tiles.insert(key, drawn, tileCost(drawn->pixmap));
        } else {
            painter->drawPixmap(option.rect.topLeft(), tile->pixmap);
        }
    } else {
        // Both drawing methods change pen, brush or font and put nothing back.
        painter->save();
        drawTile(painter, option.rect, key, icon, false);
        drawTexts(painter, option.rect, key);
        painter->restore();
    }
}

QSize ListDelegateItem::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The standard hint follows the thumbnail, and the tiles view measures one item
    // for all of them: measured while the first picture was still on its way, every
    // tile came out as a strip of title.
    if (const auto *view = qobject_cast<const QListView *>(option.widget)) {
        if (view->gridSize().isValid())
            return view->gridSize();
    }
    return QStyledItemDelegate::sizeHint(option, index);
}

// Both signals lead to a commit, and the slot that receives them decides whether setModelData()
// also reports the favourite to the model.
QWidget *ListDelegateItem::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new ListDelegateWidget(parent);
    connect(editor, &ListDelegateWidget::downloadSignal, this, &ListDelegateItem::updateNeeded);
    connect(editor, &ListDelegateWidget::favouriteSignal, this, &ListDelegateItem::favouriteToggled);
    return editor;
}

void ListDelegateItem::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *tile = qobject_cast<ListDelegateWidget *>(editor))
        tile->setData(index.data(AssetRole).value<AssetClass *>(), index.data(SubscriptionRole).toBool());
}

// Runs on every commit, also when the view closes the editor on leaving the tile. The asset takes
// both flags each time, while the model is told only of what was asked for in the tile.
void ListDelegateItem::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *tile = qobject_cast<ListDelegateWidget *>(editor);
    auto *asset = index.data(AssetRole).value<AssetClass *>();
    if (!tile || !asset)
        return;
    asset->setFileFavoriteStatus(tile->getFavouriteFlag());
    asset->setFileSelectedStatus(tile->getSelectedFlag());
    if (m_favouriteToggled)
        model->setData(index, tile->getFavouriteFlag(), FavoriteRole);
    // The flag read up to a second ago would take back a queueing done meanwhile
    // (the download button of the details, the context menu) when the tile is left.
    if (tile->isDownloadRequested())
        model->setData(index, tile->getDownloadFlag(), Qt::EditRole);
}

void ListDelegateItem::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    // One pixel further in than the outer rectangle, so that the editor leaves part of the frame
    // around it visible.
    editor->setGeometry(addCustomMargin(option.rect, 4));
}

// The standard filter commits and closes an editor that loses the focus. Returning false passes
// the event on to the tile's widget and keeps it open.
bool ListDelegateItem::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && qobject_cast<ListDelegateWidget *>(object))
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

void ListDelegateItem::updateNeeded(QWidget *editor)
{
    emit commitData(editor);
}

void ListDelegateItem::favouriteToggled(QWidget *editor)
{
    // The view commits at once, inside this emit.
    m_favouriteToggled = true;
    // Relies on a direct connection: setModelData() must have run before the flag is lowered, or
    // the favourite would not reach the model.
    emit commitData(editor);
    m_favouriteToggled = false;
}
