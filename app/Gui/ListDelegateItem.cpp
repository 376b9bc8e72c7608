#include "ListDelegateItem.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "ListDelegateWidget.h"

#include <QIcon>
#include <QListView>
#include <QPainter>

namespace
{
// Room around the outer rectangle for the half of the 3-pixel pen that lies outside it.
constexpr int kBodyPad = 2;
// About ten pages of tiles.
constexpr int kTextCacheSize = 512;

QFont tileFont(const char *family, int pixelSize, bool bold)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}
} // namespace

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
{
}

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

const QPixmap &ListDelegateItem::tileBody(const QSize &size, bool accent, qreal pixelRatio) const
{
    Body &body = m_bodies[accent ? 1 : 0];
    if (body.size != size || body.pixelRatio != pixelRatio) {
        const QSize padded = size + QSize(2 * kBodyPad, 2 * kBodyPad);
        body.pixmap = QPixmap(padded * pixelRatio);
        body.pixmap.setDevicePixelRatio(pixelRatio);
        body.pixmap.fill(Qt::transparent);
        QPainter painter(&body.pixmap);
        drawTileBody(&painter, QRect(QPoint(kBodyPad, kBodyPad), size), accent);
        body.size = size;
        body.pixelRatio = pixelRatio;
    }
    return body.pixmap;
}

void ListDelegateItem::drawCentred(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                                   TextCache *cache) const
{
    painter->setFont(font);
    auto it = cache->find(text);
    if (it == cache->end()) {
        if (cache->size() >= kTextCacheSize)
            cache->clear();
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        it = cache->insert(text, laid);
    }
    const QSizeF size = it->size();
    painter->drawStaticText(QPointF(rect.x() + (rect.width() - size.width()) / 2,
                                    rect.y() + (rect.height() - size.height()) / 2),
                            *it);
}

void ListDelegateItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect outer = addCustomMargin(option.rect, m_outerMargin);
    const QRect inner = addCustomMargin(outer, m_innerMargin);
    const QRect title(outer.left() + 2, outer.bottom() - m_largePixelSize - 5, outer.width() - 5, m_largePixelSize + 4);
    const QRect priceBox(outer.right() - 37, outer.top(), 37, 23);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;

    painter->save();
    // A copy gives the same pixels as drawing in place only without antialiasing
    // and under a whole-pixel translation; anything else draws in place.
    const QTransform &transform = painter->worldTransform();
    const bool copyable = !(painter->renderHints() & QPainter::Antialiasing)
                          && transform.type() <= QTransform::TxTranslate && transform.dx() == int(transform.dx())
                          && transform.dy() == int(transform.dy());
    if (copyable)
        painter->drawPixmap(outer.topLeft() - QPoint(kBodyPad, kBodyPad),
                            tileBody(outer.size(), selected || hovered, painter->device()->devicePixelRatioF()));
    else
        drawTileBody(painter, outer, selected || hovered);

    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) {
        const QPixmap pixmap = decoration.value<QIcon>().pixmap(inner.size(), QIcon::Normal, QIcon::Off);
        if (!pixmap.isNull())
            painter->drawTiledPixmap(inner, pixmap);
    }

    const QString price = index.data(PriceRole).toString() + QLatin1Char('c');
    if (selected) {
        painter->fillRect(priceBox, m_accentColor);
        painter->setPen(m_lightColor);
        drawCentred(painter, priceBox, price, m_smallBoldFont, &m_priceTexts[1]);
    } else {
        painter->setPen(m_accentColor);
        drawCentred(painter, priceBox, price, m_smallRegularFont, &m_priceTexts[0]);
    }

    if (auto *asset = index.data(AssetRole).value<AssetClass *>()) {
        painter->setPen(selected ? m_accentColor : m_darkColor);
        drawCentred(painter, title, asset->getPostTitle(), selected ? m_largeBoldFont : m_largeRegularFont,
                    &m_titleTexts[selected ? 1 : 0]);
    }
    painter->restore();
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
    editor->setGeometry(addCustomMargin(option.rect, 4));
}

void ListDelegateItem::updateNeeded(QWidget *editor)
{
    emit commitData(editor);
}

void ListDelegateItem::favouriteToggled(QWidget *editor)
{
    // The view commits at once, inside this emit.
    m_favouriteToggled = true;
    emit commitData(editor);
    m_favouriteToggled = false;
}
