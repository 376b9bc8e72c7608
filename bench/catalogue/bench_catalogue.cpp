// The catalogue at 1k, 10k and 50k assets: cache load against a bare JSON parse
// of the same file, cache save against toJson of the same document, the
// keystrokes of a typed word in the main filter's search in every sort column
// against a search over the same titles kept lower-cased in one text, sorting by
// each column against std::sort of the column's values, the first sort of each
// column right after a load (cold: bundles not yet resolved) beside a later one
// (warm) with its growth from 1k to 50k, and the process's peak resident memory.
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
// The process's peak resident memory so far.
long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The reference search: every title lower-cased once, side by side in one
// text, and each keystroke one contains() per title.
class ReferenceSearch
{
public:
    explicit ReferenceSearch(const QList<AssetClass *> &assets)
    {
        for (const AssetClass *asset : assets) {
            m_start.push_back(m_text.size());
            m_text += asset->getPostTitle().toLower();
        }
        m_start.push_back(m_text.size());
    }
    int matches(const QString &typed) const
    {
        const QString pattern = typed.toLower();
        const QStringView text(m_text);
        int count = 0;
        for (size_t i = 0; i + 1 < m_start.size(); ++i)
            count += text.mid(m_start[i], m_start[i + 1] - m_start[i]).contains(pattern);
        return count;
    }

private:
    QString m_text;
    std::vector<int> m_start;
};

// Types a word into the search field and erases it again, one keystroke at a
// time, in each sort column; prints the median and the worst keystroke of the
// main filter and of the reference search, measured alternately.
void searchKeystrokes(DataModel &model, const QList<AssetClass *> &assets)
{
    DataFilterMain filter;
    filter.setSourceModel(&model);
    const ReferenceSearch reference(assets);
    const QString word = QStringLiteral("walnut");
    QStringList keystrokes;
    for (int i = 1; i <= word.size(); ++i)
        keystrokes << word.left(i);
    for (int i = word.size() - 1; i >= 0; --i)
        keystrokes << word.left(i);

    std::printf("\nSearch at %d assets: the %d keystrokes of typing \"%s\" and erasing it (main filter against the "
                "reference search)\n",
                int(assets.size()), int(keystrokes.size()), qPrintable(word));
    std::printf("%10s | %9s %9s | %9s %9s | %7s %7s\n", "sorted by", "median ms", "worst ms", "ref med", "ref worst",
                "median", "worst");
    for (int sortColumn : {-1, 0, 1, 3, 5}) {
        filter.setSearchPattern(QString());
        filter.sort(sortColumn);
        filter.rowCount();
        std::vector<double> filterMs;
        std::vector<double> referenceMs;
        for (int round = 0; round < 5; ++round) {
            for (const QString &typed : qAsConst(keystrokes)) {
                int matches = 0;
                QElapsedTimer timer;
                timer.start();
                matches = reference.matches(typed);
                referenceMs.push_back(timer.nsecsElapsed() / 1e6);
                timer.restart();
                filter.setSearchPattern(typed);
                const int shown = filter.rowCount();
                filterMs.push_back(timer.nsecsElapsed() / 1e6);
                if (shown != matches)
                    std::fprintf(stderr, "\"%s\": %d rows shown, %d titles match\n", qPrintable(typed), shown, matches);
            }
        }
        const double median = medianOf(filterMs);
        const double worst = *std::max_element(filterMs.begin(), filterMs.end());
        const double referenceMedian = medianOf(referenceMs);
        const double referenceWorst = *std::max_element(referenceMs.begin(), referenceMs.end());
        const QString column = sortColumn < 0 ? QStringLiteral("none") : model.headerData(sortColumn, Qt::Horizontal).toString();
        std::printf("%10s | %9.2f %9.2f | %9.2f %9.2f | %6.1fx %6.1fx\n", qPrintable(column), median, worst,
                    referenceMedian, referenceWorst, median / std::max(referenceMedian, 0.001),
                    worst / std::max(referenceWorst, 0.001));
    }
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

struct SortTimes
{
    double cold[6] = {};
    double warm[6] = {};
};

// The first sort by each column right after a fresh load, as the window meets it:
// the new list is sorted by "Modified:" (untimed), then the user picks a column.
// Warm: the best of three later sorts by the same column.
SortTimes firstSorts(DataModel &model, const QString &path)
{
    SortTimes times;
    for (int column = 0; column < 6; ++column) {
        emptyStore(model);
        loadInto(model, path);
        DataFilterMain filter;
        filter.setSourceModel(&model);
        filter.setDynamicSortFilter(true);
        if (column != 5) {
            filter.sort(5, Qt::DescendingOrder);
            filter.rowCount();
        }
        QElapsedTimer timer;
        timer.start();
        filter.sort(column);
        filter.rowCount();
        times.cold[column] = timer.nsecsElapsed() / 1e6;
        times.warm[column] = bestMs(3, [&] { filter.sort(5, Qt::DescendingOrder); }, [&] {
            filter.sort(column);
            filter.rowCount();
        });
    }
    return times;
}

void printFirstSorts(DataModel &model, int count, const SortTimes &times)
{
    std::printf("\nFirst sort at %d assets right after a load (cold) against a later one (warm)\n", count);
    std::printf("%10s %9s %9s %7s\n", "column", "cold ms", "warm ms", "ratio");
    for (int column = 0; column < 6; ++column)
        std::printf("%10s %9.1f %9.1f %6.1fx\n", qPrintable(model.headerData(column, Qt::Horizontal).toString()),
                    times.cold[column], times.warm[column], times.cold[column] / std::max(times.warm[column], 0.001));
}

// Growth of the cold first sort from size to size beside the growth of the
// catalogue: a linear cost grows as the assets do, a quadratic one with their square.
void printSortGrowth(DataModel &model, const QList<int> &counts, const QList<SortTimes> &times)
{
    std::printf("\nGrowth of the cold first sort (time ratio against asset ratio)\n");
    std::printf("%10s", "column");
    for (int i = 1; i < counts.size(); ++i)
        std::printf(" | %6dk->%-4dk %6s", counts[i - 1] / 1000, counts[i] / 1000, "assets");
    std::printf("\n");
    for (int column = 0; column < 6; ++column) {
        std::printf("%10s", qPrintable(model.headerData(column, Qt::Horizontal).toString()));
        for (int i = 1; i < counts.size(); ++i)
            std::printf(" | %11.1fx %5.1fx", times[i].cold[column] / std::max(times[i - 1].cold[column], 0.001),
                        double(counts[i]) / counts[i - 1]);
        std::printf("\n");
    }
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
    std::printf("%7s %9s | %9s %9s %6s | %9s %9s %6s | %12s\n", "assets", "file MB", "parse ms", "load ms", "ratio",
                "toJson ms", "save ms", "ratio", "peak RSS MB");

    QList<int> counts{1000, 10000, 50000};
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_MAX"))
        counts = {1000, qEnvironmentVariableIntValue("CORVANE_BENCH_MAX")};
    QList<SortTimes> sortTimes;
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
        const double loadMs = bestMs(runs, [&] { emptyStore(model); }, [&] { loadInto(model, path); });

        const QString savePath = dir.filePath(QStringLiteral("saved-%1.cache").arg(count));
        const double toJsonMs = bestMs(runs, [] {}, [&] {
            QFile out(savePath);
            out.open(QIODevice::WriteOnly);
            out.write(parsed.toJson(QJsonDocument::Indented));
        });
        const double saveMs = bestMs(runs, [] {}, [&] { DataClass::getSingleInstance()->saveWrappedModel(savePath); });

        std::printf("%7d %9.1f | %9.1f %9.1f %5.2fx | %9.1f %9.1f %5.2fx | %12.1f\n", count, bytes.size() / 1048576.0,
                    parseMs, loadMs, loadMs / parseMs, toJsonMs, saveMs, saveMs / toJsonMs, peakResidentKb() / 1024.0);
        if (count >= 10000)
            searchKeystrokes(model, *DataClass::getSingleInstance()->getAssetsList());
        sortTimes << firstSorts(model, path);
        printFirstSorts(model, count, sortTimes.last());
    }
    printSortGrowth(model, counts, sortTimes);

    // Searching and sorting at the largest size, over the store as loaded last.
    const QList<AssetClass *> &assets = *DataClass::getSingleInstance()->getAssetsList();
    DataFilterMain filter;
    filter.setSourceModel(&model);
    filter.setDynamicSortFilter(true);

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
    // Only the measured proxy re-sorts, so each figure is one proxy's share.
    double imageMs[2] = {};
    filter.setDynamicSortFilter(false);
    reference.setDynamicSortFilter(true);
    imageMs[0] = bestMs(5, [] {}, imageArrives);
    reference.setDynamicSortFilter(false);
    filter.setDynamicSortFilter(true);
    imageMs[1] = bestMs(5, [] {}, imageArrives);
    filter.setDynamicSortFilter(true);
    std::printf("%9s %9s %7s\n", "Qt ms", "proxy ms", "ratio");
    std::printf("%9.3f %9.3f %6.1fx\n", imageMs[0], imageMs[1], imageMs[1] / std::max(imageMs[0], 0.001));
    return 0;
}
