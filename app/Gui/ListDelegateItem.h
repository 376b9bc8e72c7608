#ifndef LISTDELEGATEITEM_H
#define LISTDELEGATEITEM_H

#include <QCache>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>

// Paints each asset of the tiles view as a tile (thumbnail, price box, title) and
// opens the tile editor over the current tile.
class ListDelegateItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ListDelegateItem(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // In a view with a grid, the grid cell: a tile is drawn to fill it.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QRect addCustomMargin(const QRect &rect, int margin) const;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    // The editor is part of the current tile, not an edit under way: it stays when
    // the focus goes elsewhere (a button, a menu, another window).
    bool eventFilter(QObject *object, QEvent *event) override;

public slots:
    // Commits the editor's data, upon which the view calls setModelData.
    void updateNeeded(QWidget *editor);
    // Commits it after a heart release, and has the table model announce the
    // favourite flag, so that the favourites list re-filters the row at once.
    void favouriteToggled(QWidget *editor);

private:
    // The outlined tile body at the outer rectangle's size, drawn once per look and
    // then copied: stroking the rounded outline is the dearest part of a tile.
    const QPixmap &tileBody(const QSize &size, bool accent, qreal pixelRatio) const;
    void drawTileBody(QPainter *painter, const QRect &outer, bool accent) const;

    const int m_outerMargin;
    const int m_innerMargin;
    const QColor m_lightColor;
    const QColor m_accentColor;
    const QColor m_darkColor;
    const QPen m_normalPen;
    const QPen m_accentPen;
    const int m_smallPixelSize;
    const int m_largePixelSize;
    QFont m_smallRegularFont;
    QFont m_smallBoldFont;
    QFont m_largeRegularFont;
    QFont m_largeBoldFont;

    struct Body
    {
        QSize size;
        qreal pixelRatio = 0;
        QPixmap pixmap;
    };
    mutable Body m_bodies[2]; // normal pen, accent pen
    bool m_favouriteToggled = false;

    // Texts are laid out once per font and kept for the tiles seen lately, so that a
    // repaint (hover, selection, scrolling back) only places glyphs.
    using TextCache = QHash<QString, QStaticText>;
    // elideWidth > 0: the text elided to that many pixels.
    const QStaticText &laidOut(const QString &text, const QFont &font, TextCache *cache, int elideWidth = 0) const;
    // Where a laid-out text lies centred in rect.
    static QPointF centred(const QRect &rect, const QStaticText &text);
    mutable TextCache m_priceTexts[2]; // regular, bold
    mutable TextCache m_titleTexts[2];

public:
    // What one tile shows: two tiles with equal keys have the same pixels.
    struct TileKey
    {
        QSize size;
        qreal pixelRatio = 0;
        bool selected = false;
        bool accent = false;
        bool hasTitle = false;
        quint64 thumbnail = 0; // the icon's cache key, 0 without an icon
        QString price;
        QString title; // the head of the title that a tile can show
        bool operator==(const TileKey &other) const;
    };

private:
    // Everything a tile shows but its texts, for the item rectangle rect; copyBody
    // copies the kept body instead of stroking it (see tileBody).
    void drawTile(QPainter *painter, const QRect &rect, const TileKey &key, const QIcon &icon, bool copyBody) const;
    void drawTexts(QPainter *painter, const QRect &rect, const TileKey &key) const;
    QRect titleRect(const QRect &outer) const;
    static QRect priceBox(const QRect &outer);
    // Whole tiles of the pages seen lately, texts included, least recently used
    // dropped first; bounded by their pixmaps' bytes.
    struct Tile
    {
        QPixmap pixmap; // the item rectangle's size
    };
    mutable QCache<TileKey, Tile> m_tiles;
};

uint qHash(const ListDelegateItem::TileKey &key, uint seed = 0);

#endif // LISTDELEGATEITEM_H
