// The catalogue at 1k, 10k and 50k assets: cache load against a bare JSON parse
// of the same file, cache save against toJson of the same document, one search
// keystroke of the main filter against a bare contains() loop over the titles,
// sorting by each column against std::sort of the column's values, and memory.
//
// Runs with TZ unset, as in a user's session (pass --keep-tz to keep it): the
// C library then looks the zone up again for every local-time conversion.
// CORVANE_BENCH_MAX=n replaces the largest size (1000 and n are run).
#include "BenchTiming.h"
#include "CatalogueGenerator.h"

#include "AssetClass.h"
#include "DataClass.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "RegistryHelperClass.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

void emptyStore(DataModel &model)
{
    DataClass *store = DataClass::getSingleInstance();
    model.setModelBeginReset();
    const QList<AssetClass *> assets = *store->getAssetsList();
    store->getAssetsList()->clear();
    model.setModelEndReset();
    qDeleteAll(assets);
    store->resetMongoHashList();
    DataClass::deleteTerms(store->getCategoriesList());
    DataClass::deleteTerms(store->getTagsList());
    // Drops the document of the previous load here rather than inside the next
    // timed load: a real start-up has none to drop.
    store->wrappDataModel();
}

void loadInto(DataModel &model, const QString &path)
{
    model.setModelBeginReset();
    if (!DataClass::getSingleInstance()->loadWrappedModel(path))
        std::fprintf(stderr, "loading %s failed\n", qPrintable(path));
    model.setModelEndReset();
}
} // namespace

int main(int argc, char **argv)
{
    bool keepTz = false;
    for (int i = 1; i < argc; ++i)
        keepTz = keepTz || QByteArray(argv[i]) == "--keep-tz";
    if (!keepTz)
        qunsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    HelperClass folders;
    Q_UNUSED(folders);
    DataModel model;
    model.setDataModel();
    QTemporaryDir dir;

    std::printf("Catalogue benchmark (TZ %s; best of several runs)\n\n", keepTz ? qgetenv("TZ").constData() : "unset");
    std::printf("%7s %9s | %9s %9s %6s | %9s %9s %6s | %8s %9s\n", "assets", "file MB", "parse ms", "load ms", "ratio",
                "toJson ms", "save ms", "ratio", "RSS MB", "MB/10k");

    QList<int> counts{1000, 10000, 50000};
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_MAX"))
        counts = {1000, qEnvironmentVariableIntValue("CORVANE_BENCH_MAX")};
    for (int count : counts) {
        const QByteArray bytes = generateCatalogueCache(count);
        const QString path = dir.filePath(QStringLiteral("catalogue-%1.cache").arg(count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        const int runs = count >= 50000 ? 3 : 5;

        QJsonDocument parsed;
        const double parseMs = bestMs(runs, [] {}, [&] {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            parsed = QJsonDocument::fromJson(in.readAll());
        });
        emptyStore(model);
        const long before = residentKb();
        const double loadMs = bestMs(runs, [&] { emptyStore(model); }, [&] { loadInto(model, path); });
        const long after = residentKb();

        const QString savePath = dir.filePath(QStringLiteral("saved-%1.cache").arg(count));
        const double toJsonMs = bestMs(runs, [] {}, [&] {
            QFile out(savePath);
            out.open(QIODevice::WriteOnly);
            out.write(parsed.toJson(QJsonDocument::Indented));
        });
        const double saveMs = bestMs(runs, [] {}, [&] { DataClass::getSingleInstance()->saveWrappedModel(savePath); });

        const double rssMb = (after - before) / 1024.0;
        std::printf("%7d %9.1f | %9.1f %9.1f %5.2fx | %9.1f %9.1f %5.2fx | %8.1f %9.1f\n", count, bytes.size() / 1048576.0,
                    parseMs, loadMs, loadMs / parseMs, toJsonMs, saveMs, saveMs / toJsonMs, rssMb, rssMb * 10000.0 / count);
    }

    // Searching and sorting at the largest size, over the store as loaded last.
    const QList<AssetClass *> &assets = *DataClass::getSingleInstance()->getAssetsList();
    DataFilterMain filter;
    filter.setSourceModel(&model);
    filter.setDynamicSortFilter(true);

    QStringList titles; // the bare loop reads the titles side by side
    for (const AssetClass *asset : assets)
        titles << asset->getPostTitle();

    for (int sortColumn : {-1, 0, 1}) {
        filter.sort(sortColumn);
        std::printf("\nSearch at %d assets, %s, one keystroke each (main filter against a bare contains loop)\n",
                    int(assets.size()),
                    sortColumn < 0 ? "unsorted"
                                   : qPrintable("sorted by " + model.headerData(sortColumn, Qt::Horizontal).toString()));
        std::printf("%10s %9s %9s %9s %7s\n", "pattern", "rows", "bare ms", "filter ms", "ratio");
        QString typed;
        for (const QString key : {"o", "a", "k", "backspace", "backspace", "backspace"}) {
            typed = key == QLatin1String("backspace") ? typed.left(typed.size() - 1) : typed + key;
            int matches = 0;
            const double bareMs = bestMs(5, [] {}, [&] {
                matches = 0;
                for (const QString &title : qAsConst(titles))
                    matches += title.contains(typed, Qt::CaseInsensitive);
            });
            QElapsedTimer timer;
            timer.start();
            filter.setSearchPattern(typed);
            const int shown = filter.rowCount(); // a view asks at once; the proxy may map lazily
            const double filterMs = timer.nsecsElapsed() / 1e6;
            if (shown != matches)
                std::fprintf(stderr, "row count %d differs from %d\n", shown, matches);
            std::printf("%10s %9d %9.2f %9.2f %6.1fx\n", qPrintable("\"" + typed + "\""), filter.rowCount(), bareMs,
                        filterMs, filterMs / std::max(bareMs, 0.001));
        }
    }

    std::printf("\nSort at %d assets by each column (main filter against std::sort of the column's values)\n",
                int(assets.size()));
    std::printf("%10s %9s %9s %7s\n", "column", "plain ms", "proxy ms", "ratio");
    for (int column = 0; column < 6; ++column) {
        double plainMs = 0;
        switch (column) {
        case 1:
        case 3:
        case 5: {
            std::vector<double> values;
            for (AssetClass *asset : assets)
                values.push_back(column == 1 ? asset->getPrice()
                                 : column == 3 ? double(asset->getFileSize()) : double(asset->getPostEditDateInt()));
            plainMs = bestMs(3, [] {}, [&] { std::vector<double> v = values; std::sort(v.begin(), v.end()); });
            break;
        }
        default: {
            std::vector<QString> values;
            for (int row = 0; row < model.rowCount(); ++row)
                values.push_back(model.index(row, column).data().toString());
            plainMs = bestMs(3, [] {}, [&] { std::vector<QString> v = values; std::sort(v.begin(), v.end()); });
        }
        }
        const double proxyMs = bestMs(3, [&] { filter.sort(-1); }, [&] {
            filter.sort(column);
            filter.rowCount();
        });
        std::printf("%10s %9.1f %9.1f %6.1fx\n", qPrintable(model.headerData(column, Qt::Horizontal).toString()), plainMs,
                    proxyMs, proxyMs / plainMs);
    }

    // A thumbnail reply changes one row's image, and the proxy re-sorts that row.
    std::printf("\nOne image arriving at %d assets sorted by name (main filter against Qt's own proxy)\n",
                int(assets.size()));
    QSortFilterProxyModel reference;
    reference.setSourceModel(&model);
    reference.sort(0);
    filter.sort(0);
    filter.rowCount();
    int changedRow = 0;
    auto imageArrives = [&] {
        changedRow = (changedRow + 7919) % model.rowCount();
        emit model.dataChanged(model.index(changedRow, 0), model.index(changedRow, 4), {Qt::DecorationRole, Qt::EditRole});
    };
    QSortFilterProxyModel *proxies[] = {&reference, &filter};
    double imageMs[2] = {};
    for (int which = 0; which < 2; ++which) {
        // Only the measured proxy listens, so each figure is one proxy's share.
        QSortFilterProxyModel *other = proxies[1 - which];
        other->setDynamicSortFilter(false);
        proxies[which]->setDynamicSortFilter(true);
        imageMs[which] = bestMs(5, [] {}, imageArrives);
    }
    filter.setDynamicSortFilter(true);
    std::printf("%9s %9s %7s\n", "Qt ms", "proxy ms", "ratio");
    std::printf("%9.3f %9.3f %6.1fx\n", imageMs[0], imageMs[1], imageMs[1] / std::max(imageMs[0], 0.001));
    return 0;
}
