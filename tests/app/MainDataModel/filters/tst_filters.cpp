// The two filter proxies over the table model, under Qt's model tester: what
// each option, search text and term selection keeps, numeric sorting, the queue
// list's columns and the progress and transfer reports written through it.
#include "../CatalogueFixture.h"
#include "DataFilterMain.h"
#include "DataFilterPeriphery.h"
#include "DataModel.h"
#include "kivFileTransfer.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using fixture::addAsset;

namespace
{
QStringList titles(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(TitleRole).toString();
    return out;
}

// A spy stores the arguments of dataChanged in the order topLeft, bottomRight, roles, so the role
// vector is at position 2. Pass one recorded emission, such as changed.first(); an empty list
// would trip at(2).
QVector<int> rolesOf(const QList<QVariant> &dataChangedArguments)
{
    return dataChangedArguments.at(2).value<QVector<int>>();
}
} // namespace

// The test functions share one table model and refill its store, while each proxy is a local of
// its test and is gone before the next refill. The data functions pair with their tests by name:
// foo_data() feeds foo(), which runs once for each row.
class TestFilters : public QObject
{
    Q_OBJECT
private:
    // Made once in initTestCase() as a child of the test object, which deletes it. Between tests
    // the store is emptied instead of the model being rebuilt, so view settings such as
    // setIconViewVisible() last until a test sets them back.
    DataModel *m_model = nullptr;

    // Owned chair (categories 1, tags 10), downloaded scan, queued model without
    // categories, favourite material without tags.
    void buildCatalogue()
    {
        // Records are added and flagged between the begin and the end of the reset, so a proxy
        // that is already attached rebuilds once, from finished records. Setting a flag after
        // setModelEndReset() gives an attached proxy no such signal.
        m_model->setModelBeginReset();
        // Table rows follow the order of adding: chair 0, rock 1, lamp 2, tiles 3. Later tests
        // reach the records by these numbers, for example getAssetByRowNr(3) for the tiles, so a
        // new asset belongs at the end.
        AssetClass *chair = addAsset(1, "Oak Chair", 10.0, AssetBasic::MODEL);
        chair->setFileOwnedStatus(true);
        chair->pushCategoryId(1);
        chair->pushTagsId(10);
        AssetClass *rock = addAsset(2, "Mossy Rock.v2", 5.0, AssetBasic::SCAN);
        rock->setFileDownloadedStatus(true);
        rock->pushCategoryId(2);
        rock->pushTagsId(11);
        // The asterisk in the title is there for the literal search "p*", and the missing category
        // for the category selections, which keep such a record.
        AssetClass *lamp = addAsset(3, "Desk Lamp*", 0.0, AssetBasic::MODEL);
        lamp->setFileQueedStatus(true);
        lamp->pushTagsId(10);
        AssetClass *tiles = addAsset(4, "oak tiles", 2.0, AssetBasic::MATERIAL);
        tiles->setFileFavoriteStatus(true);
        tiles->pushCategoryId(3);
        m_model->setModelEndReset();
    }

private slots:
    void initTestCase()
    {
        m_model = new DataModel(this);
        m_model->setDataModel();
    }
    // Qt Test calls init() before each test function and again before each data row, so flags that
    // one row sets on its records do not reach the next.
    void init() { fixture::clearStore(); }
    void cleanupTestCase() { fixture::clearStore(); }

    void proxiesPassTheModelTester()
    {
        // Proxies and testers are attached while the model is still empty, so the reset, the
        // filter changes and the writes further down all pass under the testers' eyes. The testers
        // are declared after the proxies and therefore destroyed before them.
        DataFilterMain main;
        DataFilterPeriphery queue(nullptr, PeripheryQueue);
        DataFilterPeriphery favourites(nullptr, PeripheryFavorites);
        main.setSourceModel(m_model);
        queue.setSourceModel(m_model);
        favourites.setSourceModel(m_model);
        // Sorting by size makes the proxy's row order differ from the table's, so its index
        // mapping is tested as well as its filtering.
        main.sort(3);
        // The QtTest mode reports a broken model rule as a failure of this test; the other modes
        // log a warning or abort the program.
        QAbstractItemModelTester mainTester(&main, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester queueTester(&queue, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester favouritesTester(&favourites, QAbstractItemModelTester::FailureReportingMode::QtTest);

        buildCatalogue();
        main.setSearchPattern("oak");
        main.setFilterOption(FilterPurchased, "Purchased");
        // Going back to FilterOff while the text "oak" stays set brings the tiles back beside the
        // chair, so the proxy has to announce rows that reappear as well as rows that go.
        main.setFilterOption(FilterOff, "All");
        // The lamp is the queue's single row here. 40 percent updates it in place, and 100 percent
        // on the next line takes it out of the queue.
        QVERIFY(queue.setData(queue.index(0, 0), 40, ProgressRole));
        QVERIFY(queue.setData(queue.index(0, 0), 100, ProgressRole));
        // This write through the table queues the chair in row 0, and newDownloadItem() makes the
        // queue proxy filter again. As the lamp left at 100 percent, the chair is the one title
        // expected.
        QVERIFY(m_model->setData(m_model->index(0, 0), true, Qt::EditRole));
        queue.newDownloadItem();
        QCOMPARE(titles(queue), QStringList{"Oak Chair"});
    }

    void filterOptions_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("shown");
        // The enum values are cast because a data row must supply exactly the column's declared
        // type, here int; Qt Test does not convert an enum.
        QTest::newRow("off") << int(FilterOff) << QStringList{"Oak Chair", "Mossy Rock.v2", "Desk Lamp*", "oak tiles"};
        QTest::newRow("purchased") << int(FilterPurchased) << QStringList{"Oak Chair"};
        QTest::newRow("downloaded") << int(FilterDownloaded) << QStringList{"Mossy Rock.v2"};
        QTest::newRow("queued") << int(FilterQueued) << QStringList{"Desk Lamp*"};
        QTest::newRow("scans") << int(FilterScans) << QStringList{"Mossy Rock.v2"};
        QTest::newRow("models") << int(FilterModels) << QStringList{"Oak Chair", "Desk Lamp*"};
        // 6 and -1 stand for no option. Both give an empty list, so an unrecognised value hides
        // the rows instead of showing them all.
        QTest::newRow("unknown") << 6 << QStringList();
        QTest::newRow("negative") << -1 << QStringList();
    }
    void filterOptions()
    {
        QFETCH(int, option);
        QFETCH(QStringList, shown);
        buildCatalogue();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        // The text is just a label: "text" names no option, and the rows still follow the integer.
        filter.setFilterOption(option, "text");
        QCOMPARE(titles(filter), shown);
    }

    void searchText_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("letter case ignored") << "OAK" << QStringList{"Oak Chair", "oak tiles"};
        QTest::newRow("a dot is a dot") << "k.v" << QStringList{"Mossy Rock.v2"};
        // Read as a regular expression, "." would match all four titles, and so would "p*" (no p
        // at all is enough) and "[a-z]". The short expected lists prove that the pattern is taken
        // literally.
        QTest::newRow("no wildcard dot") << "." << QStringList{"Mossy Rock.v2"};
        QTest::newRow("no wildcard star") << "p*" << QStringList{"Desk Lamp*"};
        QTest::newRow("brackets") << "[a-z]" << QStringList();
        QTest::newRow("empty") << "" << QStringList{"Oak Chair", "Mossy Rock.v2", "Desk Lamp*", "oak tiles"};
        // The titles are searched side by side: never across the end of one.
        QTest::newRow("not across two titles") << "rmo" << QStringList();
        // "Desk Lamp*" ends in "*" and the next title begins with "oak", so titles joined without
        // a separator would contain "*oak". In the row above, the "r" of "Chair" and the "Mo" of
        // "Mossy" would give "rmo" in the same way.
        QTest::newRow("not across the next two") << "*oak" << QStringList();
        QTest::newRow("at a title's end") << "v2" << QStringList{"Mossy Rock.v2"};
    }

    // Typing on and erasing: each step shows what a fresh search for its text shows.
    void searchTypedAndErased()
    {
        buildCatalogue();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        // The steps lengthen, shorten and replace the text, which a search that narrows its
        // previous result could get wrong. "ka" matches no title, yet erasing to "k" must bring
        // back all four; going from "k" to "s" must then drop just "Oak Chair".
        const QStringList steps{"o", "oa", "oak", "oak ", "oak t", "oak ", "o", "", "k", "ka", "k", "s", ""};
        for (const QString &typed : steps) {
            filter.setSearchPattern(typed);
            // The comparison proxy sees one pattern in its life, so it has no earlier result to
            // carry over.
            DataFilterMain fresh;
            fresh.setSourceModel(m_model);
            fresh.setSearchPattern(typed);
            // QVERIFY2 prints the typed text on failure, which tells the steps of the loop apart.
            QVERIFY2(titles(filter) == titles(fresh), qPrintable(typed));
        }
    }
    void searchText()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, shown);
        buildCatalogue();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.setSearchPattern(pattern);
        QCOMPARE(titles(filter), shown);
    }

    void searchFollowsARefilledCatalogue()
    {
        buildCatalogue();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.setSearchPattern("oak");
        // This first search has to run before the refill, so that anything the proxy keeps from
        // the old titles exists when the records are replaced.
        QCOMPARE(titles(filter), (QStringList{"Oak Chair", "oak tiles"}));
        // The post list is read again: other records, other titles, same rows.
        m_model->setModelBeginReset();
        addAsset(7, "Granite Bench");
        addAsset(8, "Oak Door");
        m_model->setModelEndReset();
        // The pattern "oak" outlives the reset and is applied to the new records: row 1 matches,
        // row 0 does not, and the former "Oak Chair" in row 0 must not count any more.
        QCOMPARE(titles(filter), QStringList{"Oak Door"});
        filter.setSearchPattern("bench");
        QCOMPARE(titles(filter), QStringList{"Granite Bench"});
    }

    void termSelections_data()
    {
        QTest::addColumn<QList<qint64>>("categories");
        QTest::addColumn<QList<qint64>>("tags");
        QTest::addColumn<QStringList>("shown");
        // Categories 1 and 3 match the chair and the tiles, and the lamp passes because it has no
        // category at all. The rock, in category 2, is dropped.
        QTest::newRow("a category keeps the uncategorised") << QList<qint64>{1, 3} << QList<qint64>()
                                                            << QStringList{"Oak Chair", "Desk Lamp*", "oak tiles"};
        // Tags work the other way round: a record without tags is hidden once a tag is selected.
        // Tag 10 keeps the chair and the lamp, while the untagged tiles go.
        QTest::newRow("a tag drops the untagged") << QList<qint64>() << QList<qint64>{10}
                                                  << QStringList{"Oak Chair", "Desk Lamp*"};
        // Within one list a single match is enough, but both lists must agree. Category 2 leaves
        // rock and lamp, tags 10 and 11 leave chair, rock and lamp; what they share is rock and
        // lamp.
        QTest::newRow("both") << QList<qint64>{2} << QList<qint64>{10, 11} << QStringList{"Mossy Rock.v2", "Desk Lamp*"};
        QTest::newRow("unknown tag") << QList<qint64>() << QList<qint64>{99} << QStringList();
    }
    void termSelections()
    {
        QFETCH(QList<qint64>, categories);
        QFETCH(QList<qint64>, tags);
        QFETCH(QStringList, shown);
        buildCatalogue();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        // An empty list means no restriction of that kind. The rows with one empty list depend on
        // it, or nothing would be shown.
        filter.setCategoriesList(categories);
        filter.setTagsList(tags);
        QCOMPARE(titles(filter), shown);
    }

    void theSameOptionTwiceDoesNotRefilter()
    {
        buildCatalogue();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.setFilterOption(FilterPurchased, "Purchased");
        QCOMPARE(filter.rowCount(), 1);
        // Changed behind the proxy's back: only a real re-filter can see it.
        m_model->getAssetByRowNr(1)->setFileOwnedStatus(true);
        filter.setFilterOption(FilterPurchased, "Purchased again");
        // Two records are owned by now, but the count stays 1 because setting the option already
        // in force returns without filtering.
        QCOMPARE(filter.rowCount(), 1);
        // The label of the first call stays too, so the early return also skips storing the new
        // text.
        QCOMPARE(filter.getFilterOptionText(), QString("Purchased"));
        filter.setSearchPattern(QString()); // always re-filters
        QCOMPARE(filter.rowCount(), 2);
    }

    void aBundleIsDownloadedWithAllItsMembers()
    {
        DataClass *store = DataClass::getSingleInstance();
        // The tag and the bundle added below both bear the name "Set", and A and B carry the tag.
        // Nothing else in this test ties the two members to the bundle.
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(7, 0, "Set", 70)}, store->getTagsList(), false);
        m_model->setModelBeginReset();
        addAsset(1, "Set", 1.0, AssetBasic::BUNDLE);
        AssetClass *a = addAsset(2, "A");
        AssetClass *b = addAsset(3, "B");
        m_model->setModelEndReset();
        // The posts list the tag by its taxonomy id, not by its term id.
        a->pushTagsId(7);
        b->pushTagsId(7);
        a->setFileDownloadedStatus(true);
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.setFilterOption(FilterDownloaded, "Downloaded");
        // One member of two is downloaded, so the bundle stays hidden.
        QCOMPARE(titles(filter), QStringList{"A"});
        // The flag is set straight on the record, without a model signal, so the empty search on
        // the next line is needed to make the proxy filter again. "Set" then appears although its
        // own downloaded flag was never set here.
        b->setFileDownloadedStatus(true);
        filter.setSearchPattern(QString());
        QCOMPARE(titles(filter), (QStringList{"Set", "A", "B"}));
    }

    void numericSorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("price") << 1 << QStringList{"free", "9", "10", "100"};
        // The sizes in ascending order are 512 bytes, 1 MiB, 5,000,000 bytes and 3 GiB. 3 GiB is
        // 3,221,225,472, above the signed 32-bit limit of 2,147,483,647; cut to 32 bits it would
        // turn negative and sort "free" first. The LL suffix in the table below keeps the product
        // itself in 64 bits.
        QTest::newRow("size beyond 2 GiB") << 3 << QStringList{"10", "9", "100", "free"};
        // Dates are compared by their time: 2019, June 2020, March 2021, December 2021. Neither
        // the titles nor the prices give this order.
        QTest::newRow("date") << 5 << QStringList{"100", "free", "10", "9"};
    }
    void numericSorting()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        m_model->setModelBeginReset();
        // Texts sort otherwise: "10" < "100" < "9", "1 GB" after "100 MB" ...
        const struct { const char *title; double price; qint64 size; const char *date; } rows[] = {
            {"10", 10.0, 512, "2021-03-01T00:00:00.000Z"},
            {"100", 100.0, 5000000, "2019-01-01T00:00:00.000Z"},
            {"9", 9.0, 1024 * 1024, "2021-12-31T23:59:59.000Z"},
            {"free", 0.0, 3LL * 1024 * 1024 * 1024, "2020-06-30T12:00:00.000Z"},
        };
        qint64 id = 1;
        for (const auto &row : rows) {
            AssetClass *asset = addAsset(id++, row.title, row.price);
            asset->setFileSize(row.size);
            asset->setPostEditDate(row.date);
        }
        m_model->setModelEndReset();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.sort(column, Qt::AscendingOrder);
        QCOMPARE(titles(filter), ascending);
    }

    void nameSortFollowsTheShownTexts_data()
    {
        QTest::addColumn<bool>("tiles");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::newRow("list") << false << true << Qt::AscendingOrder;
        QTest::newRow("list, letter case ignored") << false << false << Qt::AscendingOrder;
        QTest::newRow("tiles") << true << true << Qt::AscendingOrder;
        // Equal shown texts keep the order of the table, as in the proxy's own sort.
        QTest::newRow("list, descending") << false << true << Qt::DescendingOrder;
        QTest::newRow("letter case ignored, descending") << false << false << Qt::DescendingOrder;
        QTest::newRow("tiles, descending") << true << true << Qt::DescendingOrder;
    }
    void nameSortFollowsTheShownTexts()
    {
        QFETCH(bool, tiles);
        QFETCH(bool, caseSensitive);
        QFETCH(Qt::SortOrder, order);
        // The literal is exactly 40 characters long, and left(40) keeps it so should someone
        // extend the text.
        const QString forty = QString("Weathered Oak Armchair With Long Name 40").left(40);
        // Names of 39, 40, 41 and 49 characters share one beginning, so a shown text that is cut
        // near that length can become equal for several of them. The others differ only in letter
        // case, in trailing dots or in being the start of a longer name.
        const QStringList names{forty + "!", forty + ".", forty, forty.left(39), "weathered oak", "Weathered Oak",
                                "Weathered Oak...", "Zebra", "apple", "Apple", forty + " and more", "Weathered"};
        m_model->setModelBeginReset();
        qint64 id = 1;
        for (const QString &name : names)
            addAsset(id++, name);
        m_model->setModelEndReset();
        // This comes before the proxies exist because the shown title depends on the view, and
        // switching it sends no signal that would make them sort again.
        m_model->setIconViewVisible(tiles);
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.setSortCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        filter.sort(0, order);

        // What the proxy's own comparison of the shown texts gives.
        QSortFilterProxyModel reference;
        // A plain QSortFilterProxyModel serves as the yardstick: it compares the display texts
        // pairwise and sorts stably, so equal texts keep their table order in both directions.
        reference.setSourceModel(m_model);
        reference.setSortCaseSensitivity(filter.sortCaseSensitivity());
        auto expectedOrder = [&] {
            // Without invalidate(), sort() with the same column and order would return at once and
            // keep the order of the old titles.
            reference.invalidate(); // the title length changes without a signal
            reference.sort(0, order);
            QList<int> rows;
            for (int row = 0; row < reference.rowCount(); ++row)
                rows << reference.mapToSource(reference.index(row, 0)).row();
            return rows;
        };
        // The orders are compared by table row, not by title. Shortened titles can be equal, and
        // two equal titles in the wrong order would look right.
        auto sortedOrder = [&] {
            QList<int> rows;
            for (int row = 0; row < filter.rowCount(); ++row)
                rows << filter.mapToSource(filter.index(row, 0)).row();
            return rows;
        };
        QCOMPARE(sortedOrder(), expectedOrder());
        // The other view's title length, and a search that hides and shows rows.
        m_model->setIconViewVisible(!tiles);
        // Hiding and showing rows makes the filter place them again under the other title length,
        // which it was not told about. Any sort data kept from before the switch would show up
        // here.
        filter.setSearchPattern("a");
        filter.setSearchPattern(QString());
        const QList<int> afterSwitch = sortedOrder();
        const QList<int> expectedAfterSwitch = expectedOrder();
        // The shared model is set back to the list view before the comparison, since a failing
        // QCOMPARE returns from the function and would leave later tests with the tile titles.
        m_model->setIconViewVisible(false);
        QCOMPARE(afterSwitch, expectedAfterSwitch);
    }

    // Enough titles for the sort to split them by their letters: long shared
    // beginnings, equal titles, titles that are the beginning of others, an
    // empty one, and characters beyond the first plane and near its end.
    void manyNamesSortAsTheProxyComparesThem_data()
    {
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::newRow("ascending") << Qt::AscendingOrder;
        QTest::newRow("descending") << Qt::DescendingOrder;
    }
    void manyNamesSortAsTheProxyComparesThem()
    {
        QFETCH(Qt::SortOrder, order);
        // The tree character is stored in UTF-16 as a surrogate pair starting with 0xD83C, which
        // is below 0xFF21 and 0xFFFD although its code point is higher than both. QString compares
        // code units, so a sort by code points would place it differently.
        const QStringList materials{"Walnut", "Oak", "Walnut chair", "walnut", QString(), "\u00c9b\u00e8ne",
                                    QString::fromUcs4(U"\U0001F332 Fir"), "\uFFFD", "\uFF21"};
        m_model->setModelBeginReset();
        qint64 id = 1;
        // Nine materials against every second row means that each material comes both alone, some
        // 22 times, and with a number. The factor 37 scatters the numbers 0 to 60: i = 0 gives
        // "Walnut", i = 1 "Oak chair 37", i = 3 "walnut chair 50".
        for (int i = 0; i < 400; ++i) {
            const QString material = materials.at(i % materials.size());
            QString title = material + QStringLiteral(" chair %1").arg((i * 37) % 61);
            if (i % 2 == 0)
                title = material; // alone, many times, and the beginning of the others
            addAsset(id++, title);
        }
        m_model->setModelEndReset();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.sort(0, order);
        QSortFilterProxyModel reference;
        reference.setSourceModel(m_model);
        reference.sort(0, order);
        // The count is checked first, so the loop below cannot pass by running over too few rows.
        QCOMPARE(filter.rowCount(), 400);
        // Source rows are compared because the repeated titles make a lost table order among
        // equals invisible in the texts.
        for (int row = 0; row < filter.rowCount(); ++row)
            QCOMPARE(filter.mapToSource(filter.index(row, 0)).row(),
                     reference.mapToSource(reference.index(row, 0)).row());
    }

    void nameSortFollowsAChangedRow()
    {
        m_model->setModelBeginReset();
        addAsset(1, "Birch");
        AssetClass *cedar = addAsset(2, "Cedar");
        addAsset(3, "Maple");
        m_model->setModelEndReset();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.sort(0);
        QCOMPARE(titles(filter), (QStringList{"Birch", "Cedar", "Maple"}));
        // An image arrives: the titles stay, and so does the order.
        emit m_model->dataChanged(m_model->index(1, 0), m_model->index(1, 4), {Qt::DecorationRole, Qt::EditRole});
        QCOMPARE(titles(filter), (QStringList{"Birch", "Cedar", "Maple"}));
        // A row whose title did change takes its new place.
        cedar->setPostTitle("Walnut");
        // The title was set directly on the record, so the test sends the signal itself. The roles
        // matter: DisplayRole says that texts changed, while the emission above named just
        // decoration and edit.
        emit m_model->dataChanged(m_model->index(1, 0), m_model->index(1, 5), {Qt::DisplayRole});
        QCOMPARE(titles(filter), (QStringList{"Birch", "Maple", "Walnut"}));
    }

    // "Status:" holds a handful of texts; a row whose text changes, to one the
    // column holds already or to one it did not hold, takes its place in their order.
    void statusSortFollowsAChangedRow()
    {
        m_model->setModelBeginReset();
        AssetClass *birch = addAsset(1, "Birch");
        AssetClass *cedar = addAsset(2, "Cedar");
        addAsset(3, "Maple");
        m_model->setModelEndReset();
        // Set after the reset but before the proxy is attached, so the first sort already reads
        // "Queued" for this row.
        cedar->setFileQueedStatus(true);
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        filter.sort(4);
        QCOMPARE(titles(filter), (QStringList{"Birch", "Maple", "Cedar"})); // Online, Online, Queued
        birch->setFileQueedStatus(true);
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(0, 5), {Qt::DisplayRole});
        // Birch and Cedar are both queued now and keep their table order, 0 before 1, behind the
        // online Maple.
        QCOMPARE(titles(filter), (QStringList{"Maple", "Birch", "Cedar"}));
        cedar->setPostStatus(QStringLiteral("pending")); // "*PENDING*": a text the column did not hold
        emit m_model->dataChanged(m_model->index(1, 0), m_model->index(1, 5), {Qt::DisplayRole});
        // The asterisk sorts before letters, so Cedar moves to the front. Its queued flag is still
        // set, which shows that the pending status takes precedence in the text.
        QCOMPARE(titles(filter), (QStringList{"Cedar", "Maple", "Birch"}));
        birch->setPostStatus(QStringLiteral("pending"));
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(0, 5), {Qt::DisplayRole});
        QCOMPARE(titles(filter), (QStringList{"Birch", "Cedar", "Maple"}));
        filter.sort(4, Qt::DescendingOrder);
        // Descending order puts "Online" before "*PENDING*", but Birch still precedes Cedar: equal
        // texts are not reversed along with the rest.
        QCOMPARE(titles(filter), (QStringList{"Maple", "Birch", "Cedar"}));
    }

    // The views' selection lives in persistent indexes: through keystrokes
    // and a row that a change moves, it stays on its asset, and it goes when
    // the asset is hidden.
    void selectionFollowsItsAssetThroughSearchAndMoves()
    {
        buildCatalogue();
        DataFilterMain filter;
        filter.setSourceModel(m_model);
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.sort(1); // by price: tiles 2, lamp 0, rock 5, chair 10
        QCOMPARE(titles(filter), (QStringList{"Desk Lamp*", "oak tiles", "Mossy Rock.v2", "Oak Chair"}));
        // The index is taken in column 2 on purpose, so that a move which restores the row but
        // resets the column is noticed.
        const QPersistentModelIndex chair = filter.index(3, 2);
        const QPersistentModelIndex lamp = filter.index(0, 0);

        filter.setSearchPattern("oak");
        QCOMPARE(titles(filter), (QStringList{"oak tiles", "Oak Chair"}));
        QCOMPARE(chair.data(TitleRole).toString(), QStringLiteral("Oak Chair"));
        QCOMPARE(chair.column(), 2);
        QVERIFY(!lamp.isValid());

        AssetClass *tiles = m_model->getAssetByRowNr(3);
        // At 50 the tiles now cost more than the chair at 10, so the two visible rows must swap
        // when the change is announced.
        tiles->setPrice(50.0);
        // The spy starts after the search, so it counts the signals of the price change alone.
        QSignalSpy changed(&filter, &QAbstractItemModel::dataChanged);
        m_model->emitRowsChanged(3, 3);
        QCOMPARE(titles(filter), (QStringList{"Oak Chair", "oak tiles"}));
        QCOMPARE(chair.row(), 0);
        // One signal is expected, and its index must already be the row after the move: the tiles
        // were at 0 and are now at 1. A view that repaints by this index would otherwise refresh
        // the chair.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1); // where the tiles are now
        filter.setSearchPattern(QString());
        QCOMPARE(titles(filter), (QStringList{"Desk Lamp*", "Mossy Rock.v2", "Oak Chair", "oak tiles"}));
        // With all rows back the prices read 0, 5, 10 and 50, which puts the chair in row 2.
        QCOMPARE(chair.row(), 2);
    }

    void peripheryModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("headers"); // sections 0 to 6
        // The proxy has five columns, yet header sections 5 and 6 still answer, with the same
        // label as section 4. The queue does likewise with "Paused:", and an unknown mode gives
        // empty texts throughout.
        const QStringList listHeaders{"Name:", "Polycount:", "Type:", "Size:", "Downloaded:", "Downloaded:", "Downloaded:"};
        QTest::newRow("favourites") << int(PeripheryFavorites) << QStringList{"oak tiles"} << listHeaders;
        QTest::newRow("queue") << int(PeripheryQueue) << QStringList{"Desk Lamp*"}
                               << QStringList{"Filename:", "Filesize:", "Paused:", "Progress:", "Speed:", "Paused:", "Paused:"};
        QTest::newRow("downloaded") << int(PeripheryDownloaded) << QStringList{"Mossy Rock.v2"} << listHeaders;
        QTest::newRow("unknown") << 3 << QStringList() << QStringList{"", "", "", "", "", "", ""};
    }
    void peripheryModes()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, headers);
        buildCatalogue();
        DataFilterPeriphery filter(nullptr, mode);
        filter.setSourceModel(m_model);
        QCOMPARE(titles(filter), shown);
        QCOMPARE(filter.columnCount(), 5);
        QStringList texts;
        for (int section = 0; section < 7; ++section)
            texts << filter.headerData(section, Qt::Horizontal).toString();
        QCOMPARE(texts, headers);
        QVERIFY(!filter.headerData(0, Qt::Vertical).isValid());
        QVERIFY(!filter.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void peripheryColumns()
    {
        m_model->setModelBeginReset();
        AssetClass *asset = addAsset(1, "Oak Chair");
        m_model->setModelEndReset();
        // These values are set after the reset and before either proxy is attached. The record is
        // both favourite and queued, so the same data can be read through both lists.
        asset->setModelPolys("1200");
        asset->setFileSize(2048);
        asset->setFileFavoriteStatus(true);
        asset->setFileQueedStatus(true);
        asset->setFilePausedStatus(true);
        asset->setFileInProgressStatus(true);
        asset->setProgress(42);
        asset->setDlSpeed(3 * 1024 * 1024);

        DataFilterPeriphery favourites(nullptr, PeripheryFavorites);
        favourites.setSourceModel(m_model);
        QCOMPARE(favourites.filterElementAt(0, 0).toString(), QString("Oak Chair"));
        QCOMPARE(favourites.filterElementAt(0, 1).toString(), QString("1200"));
        // The type column hands out the number of the type, not a text, unlike the size column,
        // which is already formatted: 2048 bytes become "2 KB".
        QCOMPARE(favourites.filterElementAt(0, 2).toLongLong(), qint64(AssetBasic::MODEL));
        QCOMPARE(favourites.filterElementAt(0, 3).toString(), QString("2 KB"));
        QCOMPARE(favourites.filterElementAt(0, 4).toBool(), false);
        QVERIFY(!favourites.filterElementAt(0, 5).isValid());
        QVERIFY(!favourites.filterElementAt(1, 0).isValid());
        QCOMPARE(favourites.index(0, 0).data(Qt::DisplayRole).toString(), QString("Oak Chair"));
        QCOMPARE(favourites.index(0, 0).data(PostIdRole).toLongLong(), 1); // other roles come from the table

        DataFilterPeriphery queue(nullptr, PeripheryQueue);
        queue.setSourceModel(m_model);
        // The queue shows the file name where the other lists show the title, and its columns 2 to
        // 4 hold the paused flag, the bare progress number and the formatted speed.
        QCOMPARE(queue.filterElementAt(0, 0).toString(), QString("file1"));
        QCOMPARE(queue.filterElementAt(0, 1).toString(), QString("2 KB"));
        QCOMPARE(queue.filterElementAt(0, 2).toBool(), true);
        QCOMPARE(queue.filterElementAt(0, 3).toUInt(), 42u);
        QCOMPARE(queue.filterElementAt(0, 4).toString(), QString("3 MB/s"));
        // Column 5 is valid here but was invalid for the favourites above, so reads beyond
        // columnCount are a feature of the queue alone.
        QCOMPARE(queue.filterElementAt(0, 5).toBool(), true);
        QCOMPARE(queue.filterElementAt(0, 6).toBool(), true); // beyond columnCount, for the controller
        QVERIFY(!queue.filterElementAt(-1, 0).isValid());
    }

    void reportsWrittenThroughTheQueue_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("namedRole"); // 0: no signal
        QTest::addColumn<bool>("stillQueued");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<uint>("progress");
        QTest::newRow("progress") << int(ProgressRole) << QVariant(40) << int(ProgressRole) << true << false << 40u;
        // Completion takes the row out of the queue, so no dataChanged is expected; 0 in namedRole
        // stands for that.
        QTest::newRow("progress complete") << int(ProgressRole) << QVariant(100) << 0 << false << true << 100u;
        QTest::newRow("speed") << int(SpeedRole) << QVariant(5000) << int(SpeedRole) << true << false << 7u;
        QTest::newRow("in progress") << int(InProgressRole) << QVariant(true) << 0 << true << false << 7u;
        // Writing DownloadedRole marks the record as downloaded even for false, and the signal
        // names SpeedRole. The row is still in the proxy afterwards although the record's queued
        // flag is cleared, because this write does not filter again.
        QTest::newRow("downloaded, whatever the value") << int(DownloadedRole) << QVariant(false) << int(SpeedRole)
                                                        << true << true << 100u;
    }
    void reportsWrittenThroughTheQueue()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(int, namedRole);
        QFETCH(bool, stillQueued);
        QFETCH(bool, downloaded);
        QFETCH(uint, progress);
        m_model->setModelBeginReset();
        // An unqueued record in front makes the two row numbers differ: the lamp is table row 1
        // but queue row 0. With a single record, mixing up the indexes would go unnoticed.
        addAsset(1, "Other");
        AssetClass *asset = addAsset(2, "Lamp");
        m_model->setModelEndReset();
        asset->setFileQueedStatus(true);
        // The starting values are all non-default, so a reset shows: timer bytes must go from 99
        // to 0 on a speed report, and progress must stay at 7 where a report does not concern it.
        asset->setFilePausedStatus(true);
        asset->setTimerBytes(99);
        asset->setProgress(7);
        DataFilterPeriphery queue(nullptr, PeripheryQueue);
        queue.setSourceModel(m_model);
        QCOMPARE(queue.rowCount(), 1);

        QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
        QSignalSpy sourceChanged(m_model, &QAbstractItemModel::dataChanged);
        // The download connections pass the table model's index of their row.
        QVERIFY(queue.setData(m_model->index(1, 0), value, role));
        // The proxy itself announces the change, with its own index even though the write came
        // with a table index.
        QCOMPARE(changed.count(), namedRole ? 1 : 0);
        if (namedRole) {
            QCOMPARE(changed.first().at(0).toModelIndex(), queue.index(0, 0));
            QCOMPARE(rolesOf(changed.first()), (QVector<int>{Qt::DisplayRole, Qt::EditRole, namedRole}));
        }
        // The table stays silent about these reports, so views on other proxies are not stirred by
        // each progress step.
        QCOMPARE(sourceChanged.count(), 0);
        QCOMPARE(queue.rowCount(), stillQueued ? 1 : 0);
        QCOMPARE(asset->getFileDownloadedStatus(), downloaded);
        QCOMPARE(asset->getProgress(), progress);
        if (role == SpeedRole) {
            QCOMPARE(asset->getDlSpeed(), 5000u);
            QCOMPARE(asset->getTimerBytes(), 0u);
        }
        if (role == InProgressRole)
            QVERIFY(asset->getFileInProgressStatus());
        if (role == DownloadedRole) {
            QVERIFY(!asset->getFileQueedStatus());
            QVERIFY(!asset->getFilePausedStatus());
            QVERIFY(!asset->getFileInProgressStatus());
        }
    }

    void aTransferRecordThroughTheQueue()
    {
        m_model->setModelBeginReset();
        AssetClass *asset = addAsset(1, "Lamp");
        m_model->setModelEndReset();
        asset->setFileQueedStatus(true);
        DataFilterPeriphery queue(nullptr, PeripheryQueue);
        queue.setSourceModel(m_model);

        kivFileTransfer transfer;
        // 3 GiB needs more than 31 bits, so a byte count squeezed through int on its way to the
        // record would fail the comparison below.
        transfer.receivedBytes = 3LL * 1024 * 1024 * 1024;
        transfer.totalBytes = 6LL * 1024 * 1024 * 1024;
        transfer.percent = 50;
        transfer.speed = 123456;
        const QVariant value = QVariant::fromValue(transfer);
        // The record travels inside a QVariant and is recognised by its type, so the type must be
        // known to the meta-object system under this name.
        QCOMPARE(QMetaType::typeName(value.userType()), "kivFileTransfer");
        QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
        QVERIFY(queue.setData(queue.index(0, 0), value, TransferRole));
        QCOMPARE(asset->getProgress(), 50u);
        QCOMPARE(asset->getBytesRead(), quint64(3LL * 1024 * 1024 * 1024));
        QCOMPARE(asset->getDlSpeed(), 123456u);
        // A transfer record is stored without any signal, unlike the single progress and speed
        // reports.
        QCOMPARE(changed.count(), 0);
        // TransferRole insists on the record type: a bare 50 is refused, not read as a percentage.
        // An invalid index is refused as well.
        QVERIFY(!queue.setData(queue.index(0, 0), 50, TransferRole));
        QVERIFY(!queue.setData(QModelIndex(), true, InProgressRole));
    }

    void otherWritesGoToTheTable()
    {
        m_model->setModelBeginReset();
        AssetClass *asset = addAsset(1, "Lamp");
        m_model->setModelEndReset();
        asset->setFileQueedStatus(true);
        DataFilterPeriphery queue(nullptr, PeripheryQueue);
        queue.setSourceModel(m_model);
        QSignalSpy sourceChanged(m_model, &QAbstractItemModel::dataChanged);
        QVERIFY(queue.setData(queue.index(0, 0), true, QueuedRole)); // pause
        QVERIFY(asset->getFilePausedStatus());
        // QueuedRole is not among the roles that the queue handles itself. It passes on to the
        // table, which changes the paused flag and sends its own signal.
        QCOMPARE(sourceChanged.count(), 1);
        QVERIFY(queue.setData(m_model->index(0, 0), false, QueuedRole)); // a table index too
        QVERIFY(!asset->getFilePausedStatus());
    }

    void aNewQueueEntryReachesTheController()
    {
        buildCatalogue();
        DataFilterPeriphery queue(nullptr, PeripheryQueue);
        queue.setSourceModel(m_model);
        // Both objects live in one thread, so the slot runs directly inside the emission. The
        // connection ends with the local queue object, so the long-lived store does not call a
        // dead proxy in later tests.
        QObject::connect(DataClass::getSingleInstance(), &DataClass::newItemInQuee, &queue, &DataFilterPeriphery::newDownloadItem);
        QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
        QCOMPARE(queue.rowCount(), 1);
        // Queued directly on the record, as the store's rule does: the queue
        // re-filters before the rule returns.
        QVERIFY(DataClass::getSingleInstance()->tryAddingAssetToQuee(m_model->getAssetByRowNr(0)));
        QCOMPARE(queue.rowCount(), 2);
        QCOMPARE(changed.count(), 1);
        // The chair is table row 0 and so comes before the lamp in the unsorted queue.
        QCOMPARE(changed.first().at(0).toModelIndex(), queue.index(0, 0));
        QCOMPARE(rolesOf(changed.first()), (QVector<int>{Qt::DisplayRole, QueuedRole}));
    }
};

QTEST_MAIN(TestFilters)
#include "tst_filters.moc"
