// The catalogue store: its queue and purchase rules with their exact status
// texts and signals, the lookups and their indexes, the term trees (with the
// guard against parent cycles) and the clearing of the image cache.
#include "../CatalogueFixture.h"
#include "RegistryHelperClass.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

using fixture::addAsset;

// Drives the store through its public calls and checks return values, status texts, signal counts
// and the resulting asset or tree state. Every test shares the one process-wide store, so init()
// empties it before each test function and each data row, which lets the rows reuse the same post
// ids. A test fills the store through the fixture first and creates its signal spies last, since a
// spy counts from its construction on and would otherwise pick up signals of the set-up. The _data
// functions hold the rule tables, and the functions of the same name play one row at a time. The
// metatype declaration lets a QVariant carry the list pointer that imageListSignals() takes back
// out of a spy.
Q_DECLARE_METATYPE(const QList<QString> *)

using ParentMap = QMap<qint64, qint64>;

namespace
{
// Records the signals of a queue or purchase call side by side. The members are initialised in the
// order of declaration, so store must stay first: the three spies connect to it.
struct StoreSpies
{
    DataClass *store = DataClass::getSingleInstance();
    QSignalSpy status{store, &DataClass::statusMessage};
    QSignalSpy buy{store, &DataClass::buyRequest};
    QSignalSpy newInQueue{store, &DataClass::newItemInQuee};

    // The first argument of each recorded status message in the order of emission, so comparing
    // the list checks wording, number and order at once.
    QStringList texts() const
    {
        QStringList out;
        for (const QList<QVariant> &args : status)
            out << args.at(0).toString();
        return out;
    }
};

// Parent term taxonomy id of every term of the list, -1 for a top-level term.
ParentMap parentsOf(const QList<TermTaxonomyClass *> &list)
{
    ParentMap parents;
    // Index 0 is skipped: it holds the "all" term, which the store puts before the terms of the
    // array.
    for (int i = 1; i < list.size(); ++i) {
        const auto *parent = static_cast<const TermTaxonomyClass *>(list.at(i)->parent());
        // The map is keyed by taxonomy id, so a list with duplicate ids would keep just the last
        // of them. A term below "all" gives 0, the id of that term, which differs from the -1 of a
        // term without a parent.
        parents.insert(list.at(i)->getTermTaxonomyId(), parent ? parent->getTermTaxonomyId() : -1);
    }
    return parents;
}
} // namespace

class TestDataClass : public QObject
{
    Q_OBJECT
private slots:
    // QSignalSpy looks argument types up at run time and can't record one that isn't registered.
    // The pointer type is registered under the spelling given here, which has to match the one in
    // the signal's signature.
    void initTestCase()
    {
        qRegisterMetaType<const QList<QString> *>("const QList<QString>*");
        qRegisterMetaType<AssetClass *>();
    }
    void init() { fixture::clearStore(); }
    void cleanupTestCase() { fixture::clearStore(); }

    void queueRule_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("buyRequests");
        // Every ordered comparison with NaN is false, so this price shows that the rule does not
        // take an unreadable price for a free one.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("owned") << true << false << false << 10.0 << false << true << QStringList() << 0;
        // Owned and queued together: being in the queue already refuses an asset that ownership
        // alone would let in.
        QTest::newRow("queued already") << true << true << false << 10.0 << false << false
                                        << QStringList{"File queed already"} << 0;
        QTest::newRow("downloaded") << true << false << true << 10.0 << false << false
                                    << QStringList{"File is downloaded"} << 0;
        QTest::newRow("not bought") << false << false << false << 10.0 << false << false
                                    << QStringList{"Buy asset first"} << 0;
        QTest::newRow("price not a number") << false << false << false << nan << false << false
                                            << QStringList{"Buy asset first"} << 0;
        // clearStore() leaves the balance at 0, and 0 covers a price of 0, so the purchase goes
        // through: one text from the queueing, one from the purchase, one buy request.
        QTest::newRow("free: bought on the way") << false << false << false << 0.0 << false << true
                                                 << QStringList{"Adding asset to account", "Sending buy request for asset"} << 1;
        // One text fewer than for the free asset: with a subscription the purchase itself reports
        // nothing, as the "subscription" row of purchaseRule_data() also expects.
        QTest::newRow("subscription") << false << false << false << 10.0 << true << true
                                      << QStringList{"Adding asset to account"} << 1;
    }
    void queueRule()
    {
        QFETCH(bool, owned);
        QFETCH(bool, queued);
        QFETCH(bool, downloaded);
        QFETCH(double, price);
        QFETCH(bool, subscription);
        QFETCH(bool, accepted);
        QFETCH(QStringList, texts);
        QFETCH(int, buyRequests);

        AssetClass *asset = addAsset(1, "Chair", price);
        asset->setFileOwnedStatus(owned);
        asset->setFileQueedStatus(queued);
        asset->setFileDownloadedStatus(downloaded);
        // Paused in every row, so that the check at the end proves that queueing cleared the flag
        // and not that it was never set.
        asset->setFilePausedStatus(true);
        DataClass::getSingleInstance()->setClientSubscription(subscription);

        StoreSpies spies;
        QCOMPARE(spies.store->tryAddingAssetToQuee(asset), accepted);
        QCOMPARE(spies.texts(), texts);
        QCOMPARE(spies.buy.count(), buyRequests);
        if (buyRequests) {
            // The request made on the way into the queue names the queued asset and carries true
            // as its second argument.
            QCOMPARE(spies.buy.first().at(0).value<AssetClass *>(), asset);
            QCOMPARE(spies.buy.first().at(1).toBool(), true);
        }
        // A refused asset must not be announced, and an accepted one is announced exactly once.
        QCOMPARE(spies.newInQueue.count(), accepted ? 1 : 0);
        if (accepted) {
            QVERIFY(asset->getFileQueedStatus());
            QVERIFY2(!asset->getFilePausedStatus(), "queueing must resume a paused asset");
        }
    }

    // A null asset is refused without a status text.
    void queueRuleRefusesNull()
    {
        StoreSpies spies;
        QVERIFY(!spies.store->tryAddingAssetToQuee(nullptr));
        QCOMPARE(spies.status.count(), 0);
    }

    void queueingABundleQueuesOnlyMissingMembers()
    {
        DataClass *store = DataClass::getSingleInstance();
        // The tag is tied to the bundle by name: "Garden Set" and the title "garden set" differ in
        // case and must still match. Taxonomy id 7 and term id 77 are kept apart so that a lookup
        // by the wrong id finds no members.
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(7, 0, "Garden Set", 77)}, store->getTagsList(), false);
        AssetClass *bundle = addAsset(1, "garden set", 10.0, AssetBasic::BUNDLE);
        bundle->setFileOwnedStatus(true);
        AssetClass *have = addAsset(2, "Bench");
        AssetClass *missing = addAsset(3, "Table");
        // The posts list the tag by its taxonomy id, not by its term id.
        have->pushTagsId(7);
        missing->pushTagsId(7);
        have->setFileDownloadedStatus(true);

        StoreSpies spies;
        QVERIFY(store->tryAddingAssetToQuee(bundle));
        QVERIFY(missing->getFileQueedStatus());
        QVERIFY(!have->getFileQueedStatus());
        // The bundle stands for its members and doesn't enter the queue itself.
        QVERIFY(!bundle->getFileQueedStatus());
        // The queue hears of the members as of one asset: the download controller
        // learns of them through it.
        QCOMPARE(spies.newInQueue.count(), 1);

        // Now both members are downloaded and none is queued, so nothing is left to fetch and the
        // bundle is refused with the text of a single downloaded asset.
        missing->setFileQueedStatus(false);
        missing->setFileDownloadedStatus(true);
        QVERIFY(!store->tryAddingAssetToQuee(bundle));
        QCOMPARE(spies.texts().last(), QString("File is downloaded"));
    }

    void queueingABundleWithoutMembers_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<double>("price");
        QTest::newRow("owned") << true << 10.0;
        // Queueing a free asset adds it to the account: not one that lists nothing.
        QTest::newRow("free, not owned") << false << 0.0;
    }
    // The tag exists and matches the title, but no asset carries its taxonomy id 7. Both rows must
    // be refused with the same text, whether or not the bundle is owned.
    void queueingABundleWithoutMembers()
    {
        QFETCH(bool, owned);
        QFETCH(double, price);
        DataClass *store = DataClass::getSingleInstance();
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(7, 0, "Garden Set", 77)}, store->getTagsList(), false);
        AssetClass *bundle = addAsset(1, "garden set", price, AssetBasic::BUNDLE);
        bundle->setFileOwnedStatus(owned);
        addAsset(2, "Bench")->pushTagsId(77); // the term id: no post lists a tag by it

        StoreSpies spies;
        QVERIFY(!store->tryAddingAssetToQuee(bundle));
        QCOMPARE(spies.texts(), QStringList{"The bundle lists no assets"});
        // Matters for the free row: the search for members has to come before the purchase, or the
        // account would gain a bundle that gives nothing.
        QCOMPARE(spies.buy.count(), 0);
        QCOMPARE(spies.newInQueue.count(), 0);
        QVERIFY(!bundle->getFileQueedStatus());
    }

    void purchaseRule_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("requested");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("owned") << true << false << 100.0 << false << QStringList{"You already own the asset"} << false;
        QTest::newRow("owned, quiet") << true << false << 100.0 << true << QStringList() << false;
        // A balance of 0 against a price of 10 is enough here, since the subscription replaces the
        // balance check. No text is expected although the call is not quiet.
        QTest::newRow("subscription") << false << true << 0.0 << false << QStringList() << true;
        // The limit is inclusive: 10.0 buys an asset priced 10.0, while 9.99 in a row below does
        // not.
        QTest::newRow("balance equals price") << false << false << 10.0 << false
                                              << QStringList{"Sending buy request for asset"} << true;
        QTest::newRow("balance equals price, quiet") << false << false << 10.0 << true << QStringList() << true;
        QTest::newRow("balance too low") << false << false << 9.99 << false << QStringList{"Balance too low"} << false;
        // A NaN balance must count as too low. A check written as "refuse if balance < price"
        // would let it through, because that comparison is false.
        QTest::newRow("balance not a number") << false << false << nan << false << QStringList{"Balance too low"} << false;
        QTest::newRow("too low, quiet") << false << false << 1.0 << true << QStringList() << false;
    }
    // Quiet suppresses the texts but not the decision: the same balance gives the same request
    // with or without it.
    void purchaseRule()
    {
        QFETCH(bool, owned);
        QFETCH(bool, subscription);
        QFETCH(double, balance);
        QFETCH(bool, quiet);
        QFETCH(QStringList, texts);
        QFETCH(bool, requested);

        AssetClass *asset = addAsset(1, "Chair", 10.0);
        asset->setFileOwnedStatus(owned);
        DataClass *store = DataClass::getSingleInstance();
        store->setClientSubscription(subscription);
        store->setClientBalance(balance);

        StoreSpies spies;
        store->tryToBuyTheAsset(asset, false, quiet);
        QCOMPARE(spies.texts(), texts);
        QCOMPARE(spies.buy.count(), requested ? 1 : 0);
        // The query must agree with what the purchase call just did. It can be asked afterwards
        // because a request leaves balance and ownership as they were.
        QCOMPARE(store->canClientBuyTheAsset(asset), requested);
        // NaN is unequal to itself, so balance != balance lets the NaN row pass where the plain
        // comparison would fail.
        QVERIFY2(store->getClientBalance() == balance || balance != balance, "a purchase request must not change the balance");
    }

    // Setting an unchanged balance still emits the signal, so a setter that returns early on an
    // equal value would break this.
    void balanceIsAnnouncedEveryTime()
    {
        DataClass *store = DataClass::getSingleInstance();
        QSignalSpy spy(store, &DataClass::balanceChanged);
        store->setClientBalance(5.0);
        store->setClientBalance(5.0);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toDouble(), 5.0);
    }

    void ownedAssets()
    {
        DataClass *store = DataClass::getSingleInstance();
        AssetClass *first = addAsset(11, "A");
        AssetClass *second = addAsset(12, "B");
        QSignalSpy bought(store, &DataClass::itemBought);

        // The cast selects the overload that takes a post id; the string calls below go by mongo
        // id. The second argument decides whether itemBought is emitted.
        store->addClientOwnedAsset(quint64(11), false);
        QVERIFY(first->getFileOwnedStatus());
        QCOMPARE(bought.count(), 0);

        // "doc12" is the mongo id the fixture makes up for post 12. The signal reports the post
        // id, 12, even though the asset was found by its mongo id.
        store->addClientOwnedAsset(QStringLiteral("doc12"), true);
        QVERIFY(second->getFileOwnedStatus());
        QCOMPARE(bought.count(), 1);
        QCOMPARE(bought.first().at(0).toLongLong(), 12);

        // Ids that match no asset are ignored: no signal, though it is asked for.
        store->addClientOwnedAsset(QStringLiteral("unknown"), true);
        store->addClientOwnedAsset(quint64(99), true);
        QCOMPARE(bought.count(), 1);
    }

    void lookupsKeepTheirFirstAndNewestRules()
    {
        DataClass *store = DataClass::getSingleInstance();
        // Both assets share post id 5 and mongo id "same". By post id the earlier one in the list
        // wins, by mongo id the one appended last.
        AssetClass *firstOfPost = addAsset(5, "A", 1, AssetBasic::MODEL, "same");
        AssetClass *laterOfDoc = addAsset(5, "B", 1, AssetBasic::MODEL, "same");
        QCOMPARE(store->getAssetByPostId(5), firstOfPost);
        QCOMPARE(store->getAssetByMongoId("same"), laterOfDoc);
        QCOMPARE(store->getAssetByPostId(6), nullptr);
        QCOMPARE(store->getAssetByMongoId("other"), nullptr);
    }

    void lookupsFollowAListChangedThroughItsPointer()
    {
        DataClass *store = DataClass::getSingleInstance();
        AssetClass *a = addAsset(1, "A");
        AssetClass *b = addAsset(2, "B");
        // Looked up before the list changes, so that an index built on first use is already filled
        // and can go stale.
        QCOMPARE(store->getAssetByPostId(2), b);

        // The post list is read again: the list is emptied and refilled.
        store->getAssetsList()->clear();
        // clear() drops the pointers without deleting the assets, so a and b stay valid for the
        // steps below.
        store->resetMongoHashList();
        AssetClass *newB = addAsset(2, "B again");
        QCOMPARE(store->getAssetByPostId(2), newB);
        QCOMPARE(store->getAssetByPostId(1), nullptr);
        QCOMPARE(store->getAssetByMongoId("doc2"), newB);

        // A caller removes a record directly.
        store->getAssetsList()->prepend(a);
        QCOMPARE(store->getAssetByPostId(1), a);
        // The prepended record moves "B again" from position 0 to 1, and removing it moves it
        // back. An index that remembers positions has to notice both, although no store method was
        // called.
        QCOMPARE(store->getAssetPositionByPostId(2), 1);
        store->getAssetsList()->removeFirst();
        QCOMPARE(store->getAssetByPostId(1), nullptr);
        QCOMPARE(store->getAssetPositionByPostId(2), 0);
        // The mongo index never hands out a record that is not at its position.
        store->getAssetsList()->clear();
        // This time the mongo index is not reset first, so it may still hold "doc2" and must check
        // the entry against the list.
        QCOMPARE(store->getAssetByMongoId("doc2"), nullptr);
        // Both are out of the list by now, so clearStore() won't delete them. Deleting them while
        // they were still listed would leave it dangling pointers.
        delete a;
        delete b;
    }

    void termTree_data()
    {
        QTest::addColumn<QJsonArray>("terms");
        QTest::addColumn<ParentMap>("parents"); // -1: top level beside "all"; 0: below "all"
        using fixture::termObject;
        QTest::newRow("parent first") << QJsonArray{termObject(1, 0, "Furniture"), termObject(2, 1, "Chairs")}
                                      << ParentMap{{1, 0}, {2, 1}};
        // Same tree as above: a term may come before its parent, so the links can't depend on the
        // order of the array.
        QTest::newRow("child first") << QJsonArray{termObject(2, 1, "Chairs"), termObject(1, 0, "Furniture")}
                                     << ParentMap{{1, 0}, {2, 1}};
        QTest::newRow("unknown parent") << QJsonArray{termObject(3, 42, "Orphans")} << ParentMap{{3, -1}};
        QTest::newRow("names itself") << QJsonArray{termObject(4, 4, "Loop")} << ParentMap{{4, -1}};
        // 1 and 2 name each other. The link of 1 is dropped and that of 2 kept, so the walk from 2
        // goes to 1 and ends.
        QTest::newRow("two-term cycle") << QJsonArray{termObject(1, 2, "A"), termObject(2, 1, "B")}
                                        << ParentMap{{1, -1}, {2, 1}};
        // Just one link of the loop is dropped, here that of 3: the walk from 2 goes to 1, then to
        // 3, and ends.
        QTest::newRow("three-term cycle")
            << QJsonArray{termObject(1, 3, "A"), termObject(2, 1, "B"), termObject(3, 2, "C")}
            << ParentMap{{1, 3}, {2, 1}, {3, -1}};
        // The loop 2, 4, 3 is cut at 4, leaving 3 below 2 below 4. Term 1 is not part of it and
        // keeps its place below "all".
        QTest::newRow("cycle beside a real root")
            << QJsonArray{termObject(1, 0, "Root"), termObject(2, 4, "B"), termObject(3, 2, "C"), termObject(4, 3, "D")}
            << ParentMap{{1, 0}, {2, 4}, {3, 2}, {4, -1}};
    }
    void termTree()
    {
        QFETCH(QJsonArray, terms);
        QFETCH(ParentMap, parents);
        DataClass *store = DataClass::getSingleInstance();
        QVERIFY(store->unwrappTaxonomyList(terms, store->getCategoriesList(), true));
        const QList<TermTaxonomyClass *> &list = *store->getCategoriesList();
        QCOMPARE(list.first()->getName(), QString("all"));
        // The text is compared letter by letter, so the spelling has to stay the same as in the
        // store.
        QCOMPARE(list.first()->getDescription(), QString("The list of all avalible elements."));
        QVERIFY(!list.first()->parent());
        QCOMPARE(parentsOf(list), parents);
        // Every walk up the tree ends, at a term without a parent.
        for (const TermTaxonomyClass *term : list) {
            int steps = 0;
            // The bound keeps a cycle from hanging the test. A path without repeats has at most as
            // many steps as the list has terms: with "all" and two terms, a fourth step proves a
            // cycle.
            for (const QTreeWidgetItem *walk = term; walk && steps <= list.size(); walk = walk->parent())
                ++steps;
            QVERIFY2(steps <= list.size(), qPrintable(term->getName() + " lies on a cycle"));
        }
    }

    void termListEdgeCases()
    {
        DataClass *store = DataClass::getSingleInstance();
        using fixture::termObject;
        // Duplicate ids: the child goes below the first; non-objects and objects
        // without a term taxonomy id are skipped.
        const QJsonArray terms{termObject(1, 0, "First"), termObject(1, 0, "Second"), QJsonValue(5),
                               QJsonObject{{"name", "no id"}}, termObject(2, 1, "Child")};
        store->unwrappTaxonomyList(terms, store->getCategoriesList(), true);
        const QList<TermTaxonomyClass *> &list = *store->getCategoriesList();
        // Five array values give three terms, and "all" in front makes four.
        QCOMPARE(list.size(), 4);
        // Index 3 is "Child" and index 1 is "First": of two terms with id 1, the earlier becomes
        // the parent.
        QCOMPARE(list.at(3)->parent(), list.at(1));

        // A flat list links nothing; an empty array still gives "all".
        store->unwrappTaxonomyList(QJsonArray{termObject(8, 0, "Tag"), termObject(9, 8, "Tag2")}, store->getTagsList(), false);
        QCOMPARE(store->getTagsList()->size(), 3);
        // "Tag2" names 8 as its parent and 8 is in the list, yet with false as the last argument
        // no link is made.
        QVERIFY(!store->getTagsList()->at(2)->parent());
        // Emptied by hand so that the count of 1 below can come from the empty array alone.
        DataClass::deleteTerms(store->getTagsList());
        QSignalSpy tagsFilled(store, &DataClass::fillTagsTreeItems);
        store->unwrappTaxonomyList(QJsonArray(), store->getTagsList(), false);
        QCOMPARE(store->getTagsList()->size(), 1);
        store->tagsListLoaded();
        QCOMPARE(tagsFilled.count(), 1);
        QCOMPARE(tagsFilled.first().at(0).toInt(), 0);
    }

    void taxonomyNames()
    {
        DataClass *store = DataClass::getSingleInstance();
        using fixture::termObject;
        store->unwrappTaxonomyList(QJsonArray{termObject(5, 0, "Wood"), termObject(6, 0, "Stone"), termObject(7, 0, "Metal")},
                                   store->getTagsList(), false);
        // The names come in the order of the list, not of the ids asked for: {7, 5} gives "Wood"
        // before "Metal".
        QCOMPARE(store->getTaxonomyNameById({7, 5}, store->getTagsList()), (QStringList{"Wood", "Metal"}));
        QCOMPARE(store->getTaxonomyNameById({0}, store->getTagsList()), QStringList{"all"});
        QCOMPARE(store->getTaxonomyNameById({}, store->getTagsList()), QStringList());
        // A null list gives an empty result instead of a crash.
        QCOMPARE(store->getTaxonomyNameById({5}, nullptr), QStringList());
    }

    // The list of images is fetched in two halves: getimageList() asks for it with
    // needForImageList, and whoever answers pushes the names and then calls imagesListLoaded()
    // with the same id.
    void imageListSignals()
    {
        DataClass *store = DataClass::getSingleInstance();
        QSignalSpy needed(store, &DataClass::needForImageList);
        QSignalSpy filled(store, &DataClass::fillImageList);
        store->getimageList(321);
        QCOMPARE(needed.count(), 1);
        QCOMPARE(needed.first().at(0).toInt(), 321);
        store->clearImageList();
        store->pushImageNameToList("a-300x300.jpg");
        store->pushImageNameToList("b-300x300.png");
        store->imagesListLoaded(321);
        QCOMPARE(filled.count(), 1);
        QCOMPARE(filled.first().at(0).toULongLong(), 321ull);
        // The spy has recorded the pointer and not the names, so they must be read before anything
        // changes or clears the list.
        const auto *names = filled.first().at(1).value<const QList<QString> *>();
        QCOMPARE(*names, (QList<QString>{"a-300x300.jpg", "b-300x300.png"}));
    }

    void clearCacheRemovesImagesOnly()
    {
        QDir().mkpath(HelperClass::getCacheDir());
        const QDir cache(HelperClass::getCacheDir());
        AssetClass *asset = addAsset(1, "A");
        // The replacement picture gives the asset a loaded image without any file behind it, so
        // the cache folder stays free of images for the first clearCache().
        asset->setThumbnail(AssetDecorator::getThumbnailReplacement());
        asset->setSinglePreview(AssetDecorator::getThumbnailReplacement());

        QFile keep(cache.filePath("modelData.cache"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // Without image files nothing changes, the loaded images included.
        DataClass::getSingleInstance()->clearCache();
        QVERIFY(!asset->getThumbnail().isNull());

        // The names cover both kinds, thumb and preview, and the three extensions. Opening for
        // writing is enough to create each file, and the QFile closes it at the end of its round.
        for (const char *name : {"a_thumb_0.jpg", "b_preview_0.png", "c_preview_1.jpeg"}) {
            QFile image(cache.filePath(QString::fromLatin1(name)));
            QVERIFY(image.open(QIODevice::WriteOnly));
        }
        DataClass::getSingleInstance()->clearCache();
        // The whole folder is compared, so the model cache has to survive and no other file may be
        // left there.
        QCOMPARE(cache.entryList(QDir::Files), QStringList{"modelData.cache"});
        // Once image files were removed, the pictures held in memory go too, unlike after the
        // first call.
        QVERIFY(asset->getThumbnail().isNull());
        QVERIFY(asset->getPreviewsIconsList().isEmpty());
    }
};

QTEST_MAIN(TestDataClass)
#include "tst_dataclass.moc"
