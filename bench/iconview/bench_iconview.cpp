// The tiles view at 50k assets: painting a full viewport of tiles, and scrolling
// by one page and painting it, each against painting the same number of plain
// thumbnails at the same places in the same run. Goals: a viewport within one
// 60 Hz frame (16 ms), the tiles at most 3x the plain thumbnails.
// CORVANE_BENCH_MAX=n replaces the 50k assets.
#include "BenchTiming.h"
#include "CatalogueGenerator.h"

#include "AssetClass.h"
#include "CorvaneFonts.h"
#include "DataClass.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "ExtendedListView.h"
#include "ListDelegateItem.h"
#include "RegistryHelperClass.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
// Thumbnails as the shop serves them (150 x 150), a handful of distinct pictures.
QList<QIcon> makeThumbnails()
{
    QList<QIcon> icons;
    for (int i = 0; i < 8; ++i) {
        QPixmap pixmap(150, 150);
        pixmap.fill(QColor::fromHsv(i * 45, 90, 200));
        QPainter painter(&pixmap);
        painter.setPen(QPen(Qt::white, 6));
        painter.drawEllipse(30, 30, 90, 90);
        icons << QIcon(pixmap);
    }
    return icons;
}

// The tiles whose rectangles meet the viewport, as the view paints them.
QList<QRect> visibleTiles(const QListView &view, int rows)
{
    QList<QRect> rects;
    const QRect area = view.viewport()->rect();
    for (int row = 0; row < rows; ++row) {
        const QRect rect = view.visualRect(view.model()->index(row, 0));
        if (rect.intersects(area))
            rects << rect;
    }
    return rects;
}

// Draws each tile's thumbnail at the inner rectangle's size, nothing else.
void paintPlain(QImage *target, const QList<QRect> &tiles, const QList<QPixmap> &pixmaps)
{
    target->fill(QColor(49, 50, 53));
    QPainter painter(target);
    for (int i = 0; i < tiles.size(); ++i)
        painter.drawPixmap(tiles[i].adjusted(12, 12, -12, -12), pixmaps[i % pixmaps.size()]);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    registerCorvaneFonts();
    HelperClass folders;
    Q_UNUSED(folders);

    const int count = qEnvironmentVariableIsSet("CORVANE_BENCH_MAX") ? qEnvironmentVariableIntValue("CORVANE_BENCH_MAX")
                                                                       : 50000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.cache"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(generateCatalogueCache(count));
    }
    DataModel model;
    model.setModelBeginReset();
    DataClass *store = DataClass::getSingleInstance();
    if (!store->loadWrappedModel(path))
        std::fprintf(stderr, "loading the catalogue failed\n");
    model.setModelEndReset();
    // Every thumbnail already in memory: the benchmark measures painting, not images.
    const QList<QIcon> icons = makeThumbnails();
    const QList<AssetClass *> &assets = *store->getAssetsList();
    for (int i = 0; i < assets.size(); ++i)
        assets[i]->setThumbnail(icons[i % icons.size()]);

    DataFilterMain filter;
    filter.setSourceModel(&model);
    ListDelegateItem delegate;
    ExtendedListView view;
    view.setViewMode(QListView::IconMode);
    view.setGridSize(QSize(144, 144));
    view.setIconSize(QSize(144, 144));
    view.setUniformItemSizes(true);
    view.setResizeMode(QListView::Adjust);
    view.setLayoutMode(QListView::SinglePass);
    view.setSpacing(0);
    view.setWrapping(true);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setItemDelegate(&delegate);
    view.setModel(&filter);
    view.resize(1296, 864);
    view.show();
    QCoreApplication::processEvents();
    // 9 x 6 tiles beside the scroll bar.
    view.resize(view.width() + 1300 - view.viewport()->width(), view.height() + 868 - view.viewport()->height());
    QCoreApplication::processEvents();
    view.setCurrentIndex(filter.index(3, 0)); // a selected tile, with its editor open
    QCoreApplication::processEvents();

    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QList<QPixmap> pixmaps;
    for (const QIcon &icon : icons)
        pixmaps << icon.pixmap(QSize(120, 120));
    const int rows = filter.rowCount();

    std::printf("Tiles view at %d assets, viewport %dx%d (best of 20 runs)\n\n", rows, image.width(), image.height());
    std::printf("%-22s %6s %10s %10s %7s %12s\n", "case", "tiles", "plain ms", "tiles ms", "ratio", "frame 16 ms");

    auto report = [](const char *name, int tiles, double plainMs, double tilesMs) {
        std::printf("%-22s %6d %10.3f %10.3f %6.2fx %12s\n", name, tiles, plainMs, tilesMs, tilesMs / plainMs,
                    tilesMs <= 16.0 ? "within" : "OVER");
    };

    // A full viewport at the top of the list.
    view.verticalScrollBar()->setValue(0);
    QList<QRect> tiles = visibleTiles(view, rows);
    double plainMs = bestMs(20, [] {}, [&] { paintPlain(&image, tiles, pixmaps); });
    double tilesMs = bestMs(20, [] {}, [&] { view.viewport()->render(&image); });
    report("full viewport", tiles.size(), plainMs, tilesMs);

    // One page down and its paint, from the top each time.
    QScrollBar *bar = view.verticalScrollBar();
    const int page = bar->pageStep();
    bar->setValue(page);
    tiles = visibleTiles(view, rows);
    plainMs = bestMs(20, [&] { bar->setValue(0); }, [&] { paintPlain(&image, tiles, pixmaps); });
    tilesMs = bestMs(20, [&] { bar->setValue(0); }, [&] {
        bar->setValue(page);
        view.viewport()->render(&image);
    });
    report("scroll one page", tiles.size(), plainMs, tilesMs);

    // Deep in the list: the view finds its tiles from the scroll position.
    const int deep = bar->maximum() / 2;
    bar->setValue(deep);
    tiles = visibleTiles(view, rows);
    plainMs = bestMs(20, [&] { bar->setValue(deep); }, [&] { paintPlain(&image, tiles, pixmaps); });
    tilesMs = bestMs(20, [&] { bar->setValue(deep); }, [&] {
        bar->setValue(deep + page);
        view.viewport()->render(&image);
    });
    report("scroll one page, mid", tiles.size(), plainMs, tilesMs);

    // Pages never painted before: nothing of their tiles is laid out or kept yet.
    int fresh = deep + 2 * page;
    tilesMs = bestMs(20, [&] { fresh += 2 * page; bar->setValue(fresh); }, [&] {
        bar->setValue(fresh + page);
        view.viewport()->render(&image);
    });
    report("scroll to unseen page", tiles.size(), plainMs, tilesMs);
    return 0;
}
