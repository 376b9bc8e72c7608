// The tile painter and the tile editor: the tile's pixels where its geometry fixes
// them (price box, accent frame, thumbnail, title colour) for each item state; the
// editor's buttons by asset state, its refresh until downloaded, what a commit
// writes, and a heart that moves the asset into the favourites list at once.
#include "CatalogueFixture.h"
#include "GuiFixture.h"
#include "ShopImages.h"
#include "CorvaneFonts.h"
#include "DataFilterMain.h"
#include "DataFilterPeriphery.h"
#include "DataModel.h"
#include "ExtendedListView.h"
#include "ListDelegateItem.h"
#include "ListDelegateWidget.h"
#include "Screenshot.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// The four reference colours lie far apart, so one loose tolerance can tell them from each other.
// Accent and light, for example, differ by 239 + 70 + 5 = 314 summed over the channels, against
// the 40 that near() allows by default.
const QColor kLight(240, 240, 240);
const QColor kAccent(1, 170, 235);
const QColor kIconColour(200, 40, 40);
const QColor kBackground(Qt::white);

// 144 x 144 tile at (0, 0): outer rectangle (3, 3, 138, 138), inner (12, 12, 120, 120),
// price box x 103..139, y 3..25, title y 123..138.
const QRect kTile(0, 0, 144, 144);
// This point also lies inside the inner rectangle, whose columns run from 12 to 131. An unfilled
// price box therefore shows the thumbnail here and a filled one shows the accent colour.
const QPoint kPriceBoxCorner(105, 22); // in the price box, clear of its text and the frame
const QPoint kInsideInner(60, 60);     // thumbnail area, clear of the title
const QPoint kOutsideOuter(2, 70);     // just outside the outer rectangle's left edge
// Covers x 5..137 and y 123..138. It starts right of the outline's columns, so outline pixels are
// not taken for title text.
const QRect kTitleBand(5, 123, 133, 16);

// One flat colour makes the sampled pixel independent of where a copy of the icon starts, so a
// test can ask whether the thumbnail is there without knowing its phase.
QIcon solidIcon(const QColor &colour, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Sums the differences of the three channels and ignores alpha. (190, 55, 50) against kIconColour
// gives 10 + 15 + 10 = 35 and matches; two channels off by 25 give 50 and do not.
bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= tolerance;
}

// Text is antialiased: its pixels are judged by kind, not by exact colour.
bool isBluish(const QColor &c)
{
    // The gap between blue and red rejects greys and white, where it is 0, and the red icon, where
    // it is negative. The accent gives 235 - 1 = 234 and passes.
    return c.blue() - c.red() > 80 && c.blue() > 150;
}
bool isLightish(const QColor &c)
{
    // Blue is left out on purpose of the test: the accent fails on its red of 1 and the icon
    // colour on its green of 40, while light grey and white pass.
    return c.red() > 150 && c.green() > 150;
}
bool isDark(const QColor &c)
{
    return c.red() < 110 && c.green() < 110 && c.blue() < 110;
}
// Counts the pixels of area that kind accepts. The area must lie within the image, because
// pixelColor() has no valid colour to give outside it.
int countKind(const QImage &image, const QRect &area, bool (*kind)(const QColor &))
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops. The title band, 16 high from 123, ends at row 138.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += kind(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

QString describe(const QColor &colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// The tiles view as the main form lays it out.
void setUpTilesView(QListView *view)
{
    view->setViewMode(QListView::IconMode);
    view->setGridSize(QSize(144, 144));
    view->setIconSize(QSize(144, 144));
    view->setSpacing(0);
    // The view measures one item and uses that size for the rest, so the delegate's size for the
    // first tile decides the layout of them all.
    view->setUniformItemSizes(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Snap);
    view->setWrapping(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // CurrentChanged makes setCurrentIndex() open the tile's editor. The heart test and the
    // screenshot rely on it and never call edit() themselves.
    view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frame would take its width from the viewport, and three cells of 144 would no longer fit a
    // view 432 wide.
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("QListView { background-color: #313235; }"));
}

// A tiles view three tiles wide over the model, shown; false when it never shows.
bool showTiles(QListView *view, QAbstractItemDelegate *delegate, QAbstractItemModel *model)
{
    setUpTilesView(view);
    // The view owns neither the delegate nor the model. Callers declare both before the view, so
    // that the view is destroyed first.
    view->setItemDelegate(delegate);
    view->setModel(model);
    view->resize(3 * 144, 144);
    view->show();
    return QTest::qWaitForWindowExposed(view);
}

// A one-row model whose row shows asset at a price of 12 with the given decoration.
void fillRow(QStandardItemModel *model, AssetClass *asset, const QVariant &decoration)
{
    // The model must already have its row, since setData() on an invalid index stores nothing. The
    // asset goes in as a bare pointer and has to outlive the painting.
    const QModelIndex index = model->index(0, 0);
    model->setData(index, QVariant::fromValue(asset), AssetRole);
    model->setData(index, 12.0, PriceRole);
    model->setData(index, decoration, Qt::DecorationRole);
}

// One tile painted by delegate at rect on a white canvas.
QImage paintTile(const ListDelegateItem &delegate, const QModelIndex &index, QStyle::State state,
                 const QRect &rect = kTile, const QSize &canvas = kTile.size())
{
    // Only the rectangle and the state are set. With the rest of the option at its defaults, two
    // images differ only through the index, the state or the delegate.
    QStyleOptionViewItem option;
    option.rect = rect;
    option.state = state;
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

template <typename T> T *part(QWidget *editor, const char *name)
{
    // The search goes down through nested children and needs both the type and the object name to
    // match, so renaming a widget in the editor breaks the tests that look it up.
    T *widget = editor->findChild<T *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds each test from the
// slot of the same name with _data added, so the two names have to change together.
class TestListDelegateItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs before the first test, because the pixel counts of titles and prices depend on the
        // font. A failure here keeps the tests from running at all.
        QVERIFY(registerCorvaneFonts());
    }
    // Runs after each data row, not just after each test. The store is a single instance and the
    // rows add an asset with id 1 again and again. Models and editors are locals of the test, so
    // they are gone by then.
    void cleanup()
    {
        fixture::clearStore();
    }

    void paintsTileGeometry_data();
    void paintsTileGeometry();
    void tileBodyMatchesOutline_data();
    void tileBodyMatchesOutline();
    void repaintShowsChangeAtOnce_data();
    void repaintShowsChangeAtOnce();
    void longTitleIsElidedToItsTile_data();
    void longTitleIsElidedToItsTile();
    void marginAndEditorGeometry();

    void editorFollowsAssetState_data();
    void editorFollowsAssetState();
    void editorStopsRefreshingOnceDownloaded();
    void editorWithoutAssetStaysAsItIs();
    void commitWritesFlagsAndQueueRequest_data();
    void commitWritesFlagsAndQueueRequest();
    void heartMovesAssetIntoFavouritesAtOnce();
    void tilesFillTheirGridCellsBeforeTheThumbnailsArrive();

    void screenshotOfTiles();
};

void TestListDelegateItem::paintsTileGeometry_data()
{
    // The state flags travel as a plain int and are turned back into QStyle::State just before
    // painting.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<QColor>("priceBox");
    QTest::addColumn<QColor>("inner");
    QTest::addColumn<bool>("accentFrame");
    QTest::addColumn<bool>("accentTitle");

    const int enabled = int(QStyle::State_Enabled);
    // Without selection the price box has no fill of its own, so its corner is expected to show
    // the icon colour of the thumbnail beneath.
    QTest::newRow("plain") << enabled << true << kIconColour << kIconColour << false << false;
    QTest::newRow("selected") << (enabled | int(QStyle::State_Selected)) << true << kAccent << kIconColour << true
                              << true;
    // Hovering brings the accent frame alone. The filled price box and the blue title belong to
    // selection, which is why the two columns for frame and title are separate.
    QTest::newRow("hovered") << (enabled | int(QStyle::State_MouseOver)) << true << kIconColour << kIconColour
                             << true << false;
    QTest::newRow("selected and hovered") << (enabled | int(QStyle::State_Selected | QStyle::State_MouseOver))
                                          << true << kAccent << kIconColour << true << true;
    // A string in the decoration role gives no icon, so the light tile body is expected both in
    // the price box and in the inner rectangle.
    QTest::newRow("decoration not an icon") << enabled << false << kLight << kLight << false << false;
}

void TestListDelegateItem::paintsTileGeometry()
{
    QFETCH(int, state);
    QFETCH(bool, withIcon);
    QFETCH(QColor, priceBox);
    QFETCH(QColor, inner);
    QFETCH(bool, accentFrame);
    QFETCH(bool, accentTitle);

    QStandardItemModel model(1, 1);
    // A 40-pixel icon: the painter must tile it over the whole inner rectangle.
    fillRow(&model, fixture::addAsset(1, QStringLiteral("Oak chair"), 12.0),
            withIcon ? QVariant(solidIcon(kIconColour, 40)) : QVariant(QStringLiteral("no icon")));
    const QModelIndex index = model.index(0, 0);

    ListDelegateItem delegate;
    const QImage image = paintTile(delegate, index, QStyle::State(state));

    QVERIFY2(near(image.pixelColor(kPriceBoxCorner), priceBox),
             qPrintable("price box " + describe(image.pixelColor(kPriceBoxCorner))));
    // One icon copy centred in the inner rectangle would span 52..91 and still satisfy this sample
    // at (60, 60), so a second sample near the far corner is needed to prove the tiling.
    QVERIFY2(near(image.pixelColor(kInsideInner), inner),
             qPrintable("inner rectangle " + describe(image.pixelColor(kInsideInner))));
    // The far corner of the inner rectangle: the 40-pixel icon repeats to fill it.
    QVERIFY2(near(image.pixelColor(128, 118), inner),
             qPrintable("inner corner " + describe(image.pixelColor(128, 118))));
    const QColor frame = image.pixelColor(kOutsideOuter);
    // The accent pen is 3 wide and centred on the outer edge at x = 3, so it reaches column 2. The
    // plain pen is 1 wide and leaves that column to the canvas. Comparing with accentFrame checks
    // presence and absence alike.
    QVERIFY2(near(frame, kAccent) == accentFrame, qPrintable("frame " + describe(frame)));
    if (!accentFrame)
        QVERIFY2(near(frame, kBackground), qPrintable("frame " + describe(frame)));

    // The title: blue when selected, black otherwise; the tile is light grey below it.
    const QRect titleInside = kTitleBand.adjusted(3, 2, -3, -1);
    // The trimmed band is x 8..134, y 125..137. Staying off the outline matters because its black
    // or accent pen would be counted as title text.
    const int accentPixels = countKind(image, titleInside, isBluish);
    const int darkPixels = countKind(image, titleInside, isDark);
    if (accentTitle) {
        // Both counts are bounded: enough pixels of the right kind show that the text was drawn,
        // and almost none of the other kind shows that it has the right colour.
        QVERIFY2(accentPixels > 20 && darkPixels < 5, qPrintable(QStringLiteral("title %1 blue, %2 black")
                                                                      .arg(accentPixels).arg(darkPixels)));
    } else {
        QVERIFY2(darkPixels > 20 && accentPixels < 5, qPrintable(QStringLiteral("title %1 blue, %2 black")
                                                                     .arg(accentPixels).arg(darkPixels)));
    }
    // The price text: light on the blue box when selected, blue on the thumbnail otherwise.
    const QRect priceBoxArea(103, 3 + 2, 37 - 3, 23 - 2);
    // The area starts at row 5 because the accent frame's top edge covers rows 2..4. On a hovered
    // tile those blue pixels would otherwise pass for the price.
    const bool selected = state & QStyle::State_Selected;
    // The kind looked for must differ from the background. Blue pixels would be met by the
    // selected box's own fill, and light ones by the grey body of a tile without an icon.
    QVERIFY2(countKind(image, priceBoxArea, selected ? isLightish : isBluish) > 10, "the price text is missing");
}

void TestListDelegateItem::tileBodyMatchesOutline_data()
{
    QTest::addColumn<QRect>("tile");
    QTest::addColumn<bool>("accent");
    QTest::newRow("plain, first tile") << kTile << false;
    // The offsets are whole tiles and keep the tile on the 432-pixel canvas: this one covers x
    // 288..431 and y 144..287. A body copied to a wrong offset shows up here but not at (0, 0).
    QTest::newRow("plain, later tile") << kTile.translated(288, 144) << false;
    QTest::newRow("hovered, later tile") << kTile.translated(144, 288) << true;
}

// The painter copies a tile body drawn once; the copy must give the pixels of the
// rounded rectangle drawn in place, wherever the tile lies.
void TestListDelegateItem::tileBodyMatchesOutline()
{
    QFETCH(QRect, tile);
    QFETCH(bool, accent);
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    // The row has a price but no asset and no decoration. That leaves the body and the price box,
    // so whatever lies outside the box can be compared exactly.
    model.setData(index, 5.0, PriceRole);

    ListDelegateItem delegate;
    QStyleOptionViewItem option;
    option.rect = tile;
    option.state = QStyle::State_Enabled | (accent ? QStyle::State_MouseOver : QStyle::State_None);
    QImage painted(432, 432, QImage::Format_ARGB32);
    painted.fill(kBackground);
    // Both images start from the same white canvas. QImage shares its data until written to, so
    // painting one leaves the other as it was.
    QImage expected = painted;
    for (int round = 0; round < 2; ++round) { // the second paint uses the kept body
        QPainter painter(&painted);
        delegate.paint(&painter, option, index);
    }
    {
        QPainter painter(&expected);
        painter.setBrush(kLight);
        // Width, cap and join must equal those of the delegate's own pen, since the comparison
        // allows no tolerance. A change of the frame's look has to be made here too.
        painter.setPen(accent ? QPen(QBrush(kAccent), 3.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin) : QPen());
        painter.drawRoundedRect(delegate.addCustomMargin(tile, 3), 1, 1);
    }
    // The price box holds text that the reference drawing does not have, so it is left out. Its
    // position follows the tile: 103 right and 3 down from the corner.
    const QRect priceBox(tile.x() + 103, tile.y() + 3, 37, 23);
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            if (priceBox.contains(x, y))
                continue;
            // Raw pixel values are compared, alpha included, unlike the tolerant near() of the
            // geometry test.
            if (painted.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, drawn in place %4")
                                     .arg(x).arg(y).arg(describe(painted.pixelColor(x, y)), describe(expected.pixelColor(x, y)))));
        }
    }
}

void TestListDelegateItem::repaintShowsChangeAtOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("price") << "price";
    QTest::newRow("title") << "title";
    QTest::newRow("selected") << "selected";
    QTest::newRow("hovered") << "hovered";
    QTest::newRow("thumbnail") << "thumbnail";
    // This name has no branch of its own in the test and is handled by the final else. A new row
    // needs its own branch, or it will remove the thumbnail instead.
    QTest::newRow("thumbnail gone") << "thumbnail gone";
}

// The painter keeps tiles it drew: a tile painted again after its asset or its state
// changed must look like one painted by a painter that never saw it before.
void TestListDelegateItem::repaintShowsChangeAtOnce()
{
    QFETCH(QString, change);
    AssetClass *asset = fixture::addAsset(1, QStringLiteral("Oak chair"), 12.0);
    QStandardItemModel model(1, 1);
    fillRow(&model, asset, solidIcon(kIconColour, 40));
    const QModelIndex index = model.index(0, 0);
    QStyle::State state = QStyle::State_Enabled;

    // The same delegate must serve the paints before and after the change, because the kept tiles
    // live in it. A new one would have nothing outdated to show.
    ListDelegateItem delegate;
    const QImage before = paintTile(delegate, index, state);
    // An unchanged tile painted a second time must give the same pixels as the first time.
    QCOMPARE(paintTile(delegate, index, state), before);

    // The delegate is not connected to the model and hears of no change. The new title even
    // bypasses the model, so the painter has to notice it while painting. It differs from the old
    // one by a single letter and has the same length.
    if (change == "price")
        model.setData(index, 13.0, PriceRole);
    else if (change == "title")
        asset->setPostTitle(QStringLiteral("Oak chain"));
    else if (change == "selected")
        state |= QStyle::State_Selected;
    else if (change == "hovered")
        state |= QStyle::State_MouseOver;
    else if (change == "thumbnail")
        model.setData(index, solidIcon(QColor(40, 160, 40), 40), Qt::DecorationRole);
    else
        model.setData(index, QStringLiteral("no icon"), Qt::DecorationRole);

    const QImage after = paintTile(delegate, index, state);
    // This catches a tile that was not renewed at all; the comparison with a fresh delegate below
    // catches one renewed only in part.
    QVERIFY2(after != before, "the change does not show");
    const ListDelegateItem fresh;
    QCOMPARE(after, paintTile(fresh, index, state));
}

// A title of any length stays in its tile, elided to the title band, drawn in
// place or copied: nothing of it reaches the neighbours, and the tile is never
// blank.
void TestListDelegateItem::longTitleIsElidedToItsTile_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("antialiased"); // drawn in place rather than copied
    for (int length : {150, 100000}) {
        QTest::addRow("%d characters, copied", length) << length << false;
        QTest::addRow("%d characters, in place", length) << length << true;
    }
}
void TestListDelegateItem::longTitleIsElidedToItsTile()
{
    QFETCH(int, length);
    QFETCH(bool, antialiased);
    QString title;
    // The phrase has 26 characters, so a length of 150 takes six rounds to reach 156, and
    // truncate() then cuts the last 6.
    while (title.size() < length)
        title += QStringLiteral("Weathered Walnut Armchair ");
    title.truncate(length);
    DataModel model(nullptr);
    fixture::addAsset(1, title, 12.0);
    const QModelIndex index = model.index(0, 0);
    ListDelegateItem delegate;
    // The tile sits in the middle of a canvas three tiles wide, so text running out on either side
    // lands on white pixels instead of being cut off by the image edge.
    const QRect middle = kTile.translated(144, 0);
    for (int round = 0; round < 2; ++round) { // the second paint copies the kept tile
        QStyleOptionViewItem option;
        option.rect = middle;
        option.state = QStyle::State_Enabled;
        QImage image(432, 144, QImage::Format_ARGB32);
        // Each round gets a clean image. Otherwise a blank second paint would be hidden by the
        // title left from the first.
        image.fill(kBackground);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, antialiased);
            delegate.paint(&painter, option, index);
        }
        // The band becomes x 149..281, y 125..137. The tile's black outline at x = 147 is outside
        // it, so dark pixels found here belong to the title.
        const QRect band = kTitleBand.translated(144, 0).adjusted(0, 2, 0, -1);
        QCOMPARE(countKind(image, QRect(0, 0, 144, 144), isDark), 0);
        QCOMPARE(countKind(image, QRect(288, 0, 144, 144), isDark), 0);
        QVERIFY2(countKind(image, band, isDark) > 40, "the title band is blank");
        QVERIFY2(countKind(image, QRect(middle.left(), band.top(), 30, band.height()), isDark) > 5,
                 "the elided title does not start at the band's left");
        // Only the copied variant of the second round is saved, one picture for each length.
        // Without the environment variable it goes to the temporary directory.
        if (round == 1 && !antialiased)
            image.save(qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath())
                       + QStringLiteral("/tile_long_title_%1.png").arg(length));
    }
}

void TestListDelegateItem::marginAndEditorGeometry()
{
    ListDelegateItem delegate;
    // The margin comes off both sides: 10 + 3 = 13 for the left edge and 144 - 2 * 3 = 138 for the
    // width.
    QCOMPARE(delegate.addCustomMargin(QRect(10, 20, 144, 144), 3), QRect(13, 23, 138, 138));
    QWidget editor;
    QStyleOptionViewItem option;
    option.rect = QRect(144, 288, 144, 144);
    delegate.updateEditorGeometry(&editor, option, QModelIndex());
    // The editor is inset by 4, one more than the tile's outer rectangle: 144 + 4 = 148, 288 + 4 =
    // 292, and 144 - 8 = 136 for each side.
    QCOMPARE(editor.geometry(), QRect(148, 292, 136, 136));
}

void TestListDelegateItem::editorFollowsAssetState_data()
{
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<bool>("favourite");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<bool>("buttonChecked");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("downloadFlag");
    QTest::addColumn<int>("progress");

    // The asset's own progress is set to 30 for every row, so 30 here means that the editor passes
    // the asset's value on. The tooltip is compared letter by letter, spelling included.
    QTest::newRow("neither") << false << false << false << true << false << "Add To Download Quee" << false << 30;
    QTest::newRow("queued") << true << false << true << false << false << "In Download Quee" << true << 30;
    QTest::newRow("downloaded") << false << true << false << false << true << "Downloaded" << false << 100;
    // When both flags are set, downloaded wins: the progress is 100 in place of the asset's 30,
    // and the download flag is false although the asset is queued.
    QTest::newRow("queued and downloaded") << true << true << true << false << true << "Downloaded" << false << 100;
}

void TestListDelegateItem::editorFollowsAssetState()
{
    QFETCH(bool, queued);
    QFETCH(bool, downloaded);
    QFETCH(bool, favourite);
    QFETCH(bool, buttonEnabled);
    QFETCH(bool, buttonChecked);
    QFETCH(QString, toolTip);
    QFETCH(bool, downloadFlag);
    QFETCH(int, progress);

    AssetClass *asset = fixture::addAsset(1, QStringLiteral("Oak chair"));
    asset->setFileQueedStatus(queued);
    asset->setFileDownloadedStatus(downloaded);
    asset->setFileFavoriteStatus(favourite);
    asset->setSingleProgress(30);

    ListDelegateWidget editor;
    auto *button = part<QPushButton>(&editor, "downloadButton");
    auto *heart = part<QPushButton>(&editor, "favouriteButton");
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false in any
    // case here, because the editor is never shown.
    QVERIFY(button->isHidden());
    QVERIFY(part<QProgressBar>(&editor, "progressBar")->isHidden());
    // Plain text keeps a title that contains markup characters from being interpreted as rich
    // text.
    QCOMPARE(part<QLabel>(&editor, "NAME_LBL")->textFormat(), Qt::PlainText);
    QVERIFY(!editor.isRefreshing());

    editor.setData(asset, false);
    QCOMPARE(button->isEnabled(), buttonEnabled);
    QCOMPARE(button->isChecked(), buttonChecked);
    QCOMPARE(button->toolTip(), toolTip);
    QCOMPARE(heart->isChecked(), favourite);
    QCOMPARE(editor.getDownloadFlag(), downloadFlag);
    QCOMPARE(editor.getFavouriteFlag(), favourite);
    QCOMPARE(editor.getProgress(), progress);
    // Refreshing is expected right after setData() in the downloaded rows as well; stopping is
    // left to a later tick.
    QVERIFY(editor.isRefreshing());
    QVERIFY2(button->isHidden(), "the download button stays hidden");
}

void TestListDelegateItem::editorStopsRefreshingOnceDownloaded()
{
    AssetClass *asset = fixture::addAsset(1, QStringLiteral("Oak chair"));
    asset->setFileQueedStatus(true);
    ListDelegateWidget editor;
    editor.setData(asset, false);
    auto *button = part<QPushButton>(&editor, "downloadButton");
    QCOMPARE(button->toolTip(), QStringLiteral("In Download Quee"));

    // Still queued after a tick: the editor keeps refreshing.
    QTest::qWait(1300);
    QVERIFY(editor.isRefreshing());

    // The asset is changed behind the editor's back, with no second setData(), so only the
    // periodic refresh can bring the new state in.
    asset->setFileQueedStatus(false);
    asset->setFileDownloadedStatus(true);
    // The macro keeps the event loop running while it waits, which lets the editor's timer fire. A
    // plain QVERIFY would look before the next tick.
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isRefreshing(), 1600);
    QVERIFY(!button->isEnabled());
    QVERIFY(button->isChecked());
    QCOMPARE(button->toolTip(), QStringLiteral("Downloaded"));
    QCOMPARE(editor.getProgress(), 100);
}

void TestListDelegateItem::editorWithoutAssetStaysAsItIs()
{
    AssetClass *asset = fixture::addAsset(1, QStringLiteral("Oak chair"));
    // The record starts as a favourite so that a wrong write from the heart, which is unchecked
    // further down, would be visible in it.
    asset->setFileFavoriteStatus(true);
    ListDelegateWidget editor;
    editor.setData(nullptr, true);
    QVERIFY(!editor.isRefreshing());

    editor.setData(asset, false);
    auto *heart = part<QPushButton>(&editor, "favouriteButton");
    QVERIFY(heart->isChecked());
    // A null asset drops the pointer but leaves the widgets as they were, so the heart stays
    // checked.
    editor.setData(nullptr, false);
    QCOMPARE(editor.getAsset(), nullptr);
    QVERIFY(heart->isChecked());
    // The running timer ticks without an asset, and a heart release touches no record.
    QTest::qWait(1200);
    // The click unchecks the heart and so changes the editor's own flag. With no asset held, the
    // record must keep its value.
    QTest::mouseClick(heart, Qt::LeftButton);
    QVERIFY(!editor.getFavouriteFlag());
    QVERIFY(asset->getFileFavoriteStatus());
}

void TestListDelegateItem::commitWritesFlagsAndQueueRequest_data()
{
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<bool>("pressDownload");
    // Queued elsewhere (the details' download button, the context menu) after the
    // editor read its asset and before the tile is left.
    QTest::addColumn<bool>("queuedWhileOpen");
    QTest::addColumn<bool>("queuedAfter");
    QTest::addColumn<int>("announced"); // rows changed as the model reports them

    // Committing an asset that is already queued must neither queue it again nor report a changed
    // row.
    QTest::newRow("queued, incomplete: no change") << true << false << false << false << true << 0;
    QTest::newRow("downloaded: ignored") << false << true << false << false << false << 0;
    QTest::newRow("download button queues") << false << false << true << false << true << 1;
    // The editor read its asset before it was queued, so its own flag is out of date at the
    // commit. Writing that flag back would take the asset out of the queue again.
    QTest::newRow("queued while open: stays queued") << false << false << false << true << true << 0;
}

void TestListDelegateItem::commitWritesFlagsAndQueueRequest()
{
    QFETCH(bool, queued);
    QFETCH(bool, downloaded);
    QFETCH(bool, pressDownload);
    QFETCH(bool, queuedWhileOpen);
    QFETCH(bool, queuedAfter);
    QFETCH(int, announced);

    DataClass *store = DataClass::getSingleInstance();
    store->setClientBalance(1000.0);
    AssetClass *asset = fixture::addAsset(1, QStringLiteral("Oak chair"), 0.0);
    asset->setFileOwnedStatus(true);
    asset->setFileQueedStatus(queued);
    asset->setFileDownloadedStatus(downloaded);
    asset->setFileSelectedStatus(true);
    DataModel model;
    const QModelIndex index = model.index(0, 0);

    ListDelegateItem delegate;
    QWidget parent;
    // Declared after its parent, the scoped pointer deletes the editor first. The editor then
    // leaves the parent's list of children and is not deleted twice.
    QScopedPointer<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
    delegate.setEditorData(editor.data(), index);
    QSignalSpy commits(&delegate, &QAbstractItemDelegate::commitData);
    if (pressDownload) {
        // The button is hidden in use; the release still commits the editor.
        auto *button = part<QPushButton>(editor.data(), "downloadButton");
        button->setChecked(true);
        // setChecked() does not emit released(), so the signal is sent by hand after the button
        // has its new state.
        emit button->released();
        QCOMPARE(commits.count(), 1);
        QCOMPARE(commits.first().first().value<QWidget *>(), editor.data());
    }
    if (queuedWhileOpen)
        QVERIFY(store->tryAddingAssetToQuee(asset));
    // The spy starts only now, so a change reported while the asset was being queued above is not
    // counted as the commit's.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // No view is attached to carry out the commit, so the test makes the call that a view makes on
    // commitData.
    delegate.setModelData(editor.data(), &model, index);
    QCOMPARE(changed.count(), announced);
    QCOMPARE(asset->getFileQueedStatus(), queuedAfter);
    // The selected flag set earlier must survive: a commit may not reset flags that the user did
    // not touch in the editor.
    QVERIFY(asset->getFileSelectedStatus());
    QVERIFY(!asset->getFileFavoriteStatus());
}

// The view keeps one item size for all tiles, measured on the first: measured while
// its thumbnail is still on its way, the tiles came out as strips of title.
void TestListDelegateItem::tilesFillTheirGridCellsBeforeTheThumbnailsArrive()
{
    for (int id = 1; id <= 3; ++id)
        fixture::addAsset(id, QStringLiteral("Chair %1").arg(id))->setThumbnail(QStringLiteral("chair_%1.jpg").arg(id));
    DataModel model;
    ListDelegateItem delegate;
    ExtendedListView view;
    QVERIFY(showTiles(&view, &delegate, &model));
    // A size hint taken from the missing picture would shrink the tiles, and since the view uses a
    // single size, it would shrink them in all three rows.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(view.visualRect(model.index(row, 0)).size(), QSize(144, 144));
}

void TestListDelegateItem::heartMovesAssetIntoFavouritesAtOnce()
{
    fixture::addAsset(1, QStringLiteral("Oak chair"));
    AssetClass *lamp = fixture::addAsset(2, QStringLiteral("Brass lamp"));
    fixture::addAsset(3, QStringLiteral("Linen sofa"));
    DataModel model;
    DataFilterMain mainFilter;
    mainFilter.setSourceModel(&model);
    // Both filters sit on the same source model. A change made through the shown filter reaches
    // this one only if the source model reports it.
    DataFilterPeriphery favourites(nullptr, PeripheryFavorites);
    favourites.setSourceModel(&model);
    QCOMPARE(favourites.rowCount(), 0);

    ListDelegateItem delegate;
    ExtendedListView view;
    QVERIFY(showTiles(&view, &delegate, &mainFilter));

    // Making the lamp's tile current opens its editor (the view's edit trigger).
    const QModelIndex lampIndex = mainFilter.index(1, 0);
    QCOMPARE(lampIndex.data(AssetRole).value<AssetClass *>(), lamp);
    view.setCurrentIndex(lampIndex);
    // indexWidget() also returns an editor that is open over the index. The cast gives null when
    // there is none or when it is of another type.
    auto *editor = qobject_cast<ListDelegateWidget *>(view.indexWidget(lampIndex));
    QVERIFY2(editor, "no editor over the current tile");
    QCOMPARE(editor->getAsset(), lamp);

    auto *heart = part<QPushButton>(editor, "favouriteButton");
    // Nothing closes the editor or moves the current tile after the click, so the record and the
    // favourites list can only change through a commit made by the click itself.
    QTest::mouseClick(heart, Qt::LeftButton);
    QVERIFY(heart->isChecked());
    QVERIFY(lamp->getFileFavoriteStatus());
    QCOMPARE(favourites.rowCount(), 1);
    QCOMPARE(favourites.index(0, 0).data(AssetRole).value<AssetClass *>(), lamp);

    // The same pointers are used again, so the first click has to leave the editor open even
    // though the source row has changed.
    QTest::mouseClick(heart, Qt::LeftButton);
    QVERIFY(!lamp->getFileFavoriteStatus());
    QCOMPARE(favourites.rowCount(), 0);
}

void TestListDelegateItem::screenshotOfTiles()
{
    // The shop's catalogue with the pictures its web site serves for the thumbnails.
    GuiFixture::Catalogue catalogue(GuiFixture::smallCatalogue(12));
    QVERIFY(catalogue.load());
    const ShopImages images(&catalogue.shopCatalogue());
    const QList<AssetClass *> &assets = *DataClass::getSingleInstance()->getAssetsList();
    // Eight tiles fill the two rows of four in the picture, and the check also covers the fixed
    // position 2 used below.
    QVERIFY(assets.size() >= 8);
    for (AssetClass *asset : assets) {
        QPixmap thumbnail;
        QVERIFY2(thumbnail.loadFromData(images.picture(asset->getThumbnailName())),
                 qPrintable("no picture for " + asset->getThumbnailName()));
        asset->setThumbnail(QIcon(thumbnail));
    }
    assets.at(2)->setFileFavoriteStatus(true);

    DataFilterMain mainFilter;
    mainFilter.setSourceModel(catalogue.model());
    ListDelegateItem delegate;
    ExtendedListView view;
    setUpTilesView(&view);
    view.setItemDelegate(&delegate);
    view.setModel(&mainFilter);
    // Four columns need 576 pixels. The scroll bar's width and a few spare pixels are added so
    // that its appearance does not push the fourth column into the next row.
    view.resize(4 * 144 + view.verticalScrollBar()->sizeHint().width() + 4, 2 * 144 + 2);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex current = mainFilter.index(2, 0);
    view.setCurrentIndex(current);
    // Makes sure that the picture shows an open editor over the current tile, not just painted
    // tiles.
    QVERIFY(view.indexWidget(current));
    saveScreenshot(&view, QStringLiteral("tiles_view"));
}

// Creates the QApplication that widgets and pixmaps need. The moc output is included below because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestListDelegateItem)
#include "tst_listdelegateitem.moc"
