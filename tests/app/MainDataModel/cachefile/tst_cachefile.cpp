// The catalogue cache file: its top level, a round trip through a real restart
// (a second process whose store loads the file at its construction), failed
// writes that must report false and keep the previous file, and files that must
// not load.
#include "../CatalogueFixture.h"
#include "RegistryHelperClass.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using fixture::addAsset;
using fixture::termObject;

namespace
{
// Only the presence of this variable counts, because isChild() never looks at its value. The name
// must stay the same for the process that sets it and the one that asks.
const char kChildVariable[] = "CORVANE_CACHE_RESTART_CHILD";

// An unopenable file, broken JSON and a top level that is not an object give the same empty
// object. A caller that compares two results must therefore rule out the empty case first, as
// roundTripThroughARestart does.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}


// Parent term taxonomy id of every term after "all"; 0 below "all", -1 top level.
QMap<qint64, qint64> parentsOf(const QList<TermTaxonomyClass *> &list)
{
    QMap<qint64, qint64> parents;
    // Entry 0 is the "all" term, so the walk starts at 1. An empty list gives an empty map.
    for (int i = 1; i < list.size(); ++i) {
        const auto *parent = static_cast<const TermTaxonomyClass *>(list.at(i)->parent());
        parents.insert(list.at(i)->getTermTaxonomyId(), parent ? parent->getTermTaxonomyId() : -1);
    }
    return parents;
}

// A catalogue with a bit of everything the file stores.
void buildCatalogue()
{
    DataClass *store = DataClass::getSingleInstance();
    // The child (12) stands before its parent (11) on purpose, so linking must not depend on the
    // order of the array. The reloaded tree is expected to give 12 below 11, and 11 and 13 below
    // "all".
    store->unwrappTaxonomyList(QJsonArray{termObject(12, 11, "Chairs"), termObject(11, 0, "Furniture"),
                                          termObject(13, 0, "Plants")},
                               store->getCategoriesList(), true);
    // The first tag gets the fixture's default term id, 21 + 1000 = 1021, while the second has the
    // explicit term id 77 beside its term taxonomy id 22. A mix-up of the two ids would therefore
    // show.
    store->unwrappTaxonomyList(QJsonArray{termObject(21, 0, "oak"), termObject(22, 0, "Garden Set", 77)},
                               store->getTagsList(), false);

    // 3000000000 lies above 2147483647, the largest signed 32-bit value, so an id narrowed to int
    // on the way to the file or back would no longer be found.
    AssetClass *chair = addAsset(3000000000LL, "Oak Chair", 12.5);
    chair->setPostEditDate("2020-05-17T08:30:00.000Z");
    // The quotes have to be escaped in JSON, so this text also exercises the escaping in both
    // directions.
    chair->setPostDescription("Solid oak, \"quoted\" and <b>tagged</b>");
    chair->setModelPolys("12000");
    chair->setModelMesh("quads");
    chair->pushCategoryId(12);
    chair->pushTagsId(21);
    chair->setThumbnail(QStringLiteral("uploads/2020/oak-chair.jpg"));
    chair->setPreviewsFileList({"oak-chair-1-300x300.jpg", "oak-chair-2-300x300.png"}, false);
    // This is 3221225472 bytes, again more than a signed 32-bit number holds.
    chair->setFileSize(3LL * 1024 * 1024 * 1024);
    chair->setFileMd5("0123456789abcdef0123456789abcdef");
    chair->setFileUploadDate("2020-06-01T10:00:00.000Z");
    chair->setFileFavoriteStatus(true);

    // This is the only queued asset, which is why the saved queue is expected to be exactly [2].
    // It is not a favourite, so it must be missing from the other id list.
    AssetClass *fern = addAsset(2, "Fern", 0.0, AssetBasic::SCAN);
    fern->pushCategoryId(13);
    fern->setFileQueedStatus(true);
    fern->setFilePausedStatus(true);
    fern->setFileSelectedStatus(true);

    // An unpacked package on disk keeps the three file flags through the reload.
    AssetClass *set = addAsset(4, "Garden Set", 30.0, AssetBasic::BUNDLE);
    set->setFileFavoriteStatus(true);
    // QFile creates no folders, so the extract path has to exist before the package can be opened.
    // QVERIFY leaves with a plain return, so this helper has to stay a void function, and a
    // failure here ends the helper but not the test that called it.
    QVERIFY(QDir().mkpath(set->getFileExtractPath()));
    QFile package(set->getFileExtractPath() + "/garden.fbx");
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.write("fbx");
    package.close();
    // This has to come after the package is written and closed, because the state is taken from
    // what lies on disk. The next check confirms that the package was noticed.
    set->checkDownloadedState(true);
    QVERIFY(set->getSingleFileDownloadedStatus());
}
} // namespace

// One executable plays two roles. Run normally it is the parent; started by
// roundTripThroughARestart with the variable set, it is the restarted program. A test must skip
// itself in the role it is not meant for: the parent's tests would alter the store or the files,
// and the child's test needs a store that was filled from the cache file.
class TestCacheFile : public QObject
{
    Q_OBJECT
private:
    bool isChild() const { return qEnvironmentVariableIsSet(kChildVariable); }

private slots:
    void initTestCase()
    {
        HelperClass folders; // creates the cache folder
        Q_UNUSED(folders);
    }
    void init()
    {
        // In the child the store already holds what was read from the cache file, and clearing it
        // would remove the very data that reloadedInANewProcess examines.
        if (!isChild())
            fixture::clearStore();
    }

    void topLevelOfAnEmptyStore()
    {
        if (isChild())
            QSKIP("parent only");
        const QString path = HelperClass::getCacheDir() + "/empty.cache";
        QVERIFY(DataClass::getSingleInstance()->saveWrappedModel(path));
        const QJsonObject top = readObject(path);
        // Without assets and terms their three lists are left out altogether, while the two id
        // lists are written even when empty. QJsonObject returns its keys sorted, so the expected
        // names stand in alphabetical order.
        QCOMPARE(top.keys(), (QStringList{"FavoritesList", "QueedList"}));
        QCOMPARE(top.value("FavoritesList").toArray(), QJsonArray());
        QCOMPARE(top.value("QueedList").toArray(), QJsonArray());
    }

    void savedFileLayout()
    {
        if (isChild())
            QSKIP("parent only");
        buildCatalogue();
        // An empty path selects the default cache file; the next lines check where that is.
        QVERIFY(DataClass::getSingleInstance()->saveWrappedModel(QString()));
        const QString path = HelperClass::getCacheDir() + "/modelData.cache";
        QCOMPARE(DataClass::defaultCacheFile(), path);
        const QByteArray bytes = testfiles::readFile(path);
        // The raw bytes are compared because parsing would hide the indentation. AssetsList comes
        // first since the keys are sorted.
        QVERIFY2(bytes.startsWith("{\n    \"AssetsList\": [\n"), "the file must be indented JSON in key order");
        const QJsonObject top = readObject(path);
        QCOMPARE(top.keys(), (QStringList{"AssetsList", "CategoriesList", "FavoritesList", "QueedList", "TagsList"}));
        QCOMPARE(top.value("AssetsList").toArray().size(), 3);
        QCOMPARE(top.value("CategoriesList").toArray().size(), 3); // "all" is not written
        QCOMPARE(top.value("TagsList").toArray().size(), 2);
        // Arrays are compared element by element in order, so the ids have to appear as the assets
        // were added: the chair, then the set.
        QCOMPARE(top.value("FavoritesList").toArray(), (QJsonArray{3000000000LL, 4}));
        QCOMPARE(top.value("QueedList").toArray(), QJsonArray{2});
        QCOMPARE(top.value("AssetsList").toArray().first().toObject().keys(),
                 (QStringList{"AssetBasic", "AssetDecorator", "AssetFile"}));
    }

    void roundTripThroughARestart()
    {
        if (isChild())
            QSKIP("parent only");
        buildCatalogue();
        QVERIFY(DataClass::getSingleInstance()->saveWrappedModel(QString()));
        HelperClass::chacheSaved(true);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable goes into a copy of the environment that is handed to the child alone. The
        // parent's own environment is unchanged, so isChild() stays false here.
        environment.insert(kChildVariable, "1");
        child.setProcessEnvironment(environment);
        // With both channels merged, one readAll() holds everything the child printed, and the
        // checks below can show it when they fail.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Naming one test function makes the Qt test runner execute just that one, together with
        // initTestCase and init, which therefore also run in the child.
        child.start(QCoreApplication::applicationFilePath(), {"reloadedInANewProcess"});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // The exit code alone proves too little, since a run whose test was skipped also ends with
        // 0. The PASS line shows that the checks really ran; its spacing is that of Qt's test
        // output.
        QVERIFY2(output.contains("PASS   : TestCacheFile::reloadedInANewProcess()"), output.constData());

        // What the restarted program writes back is what this one wrote.
        const QJsonObject saved = readObject(HelperClass::getCacheDir() + "/modelData.cache");
        const QJsonObject rewritten = readObject(HelperClass::getCacheDir() + "/rewritten.cache");
        // An unreadable file reads as an empty object, so without this check two missing files
        // would count as equal.
        QVERIFY(!rewritten.isEmpty());
        // Comparing whole documents covers the fields that the child does not check one by one,
        // such as the description, the mesh data and the dates.
        QCOMPARE(rewritten, saved);
    }

    // Runs in the second process only: the store's construction has read the file.
    void reloadedInANewProcess()
    {
        if (!isChild())
            QSKIP("runs in the restarted process");
        DataClass *store = DataClass::getSingleInstance();
        QCOMPARE(store->getAssetsList()->size(), 3);
        const AssetClass *chair = store->getAssetByPostId(3000000000ULL);
        QVERIFY(chair);
        QVERIFY(chair->getFileFavoriteStatus());
        QCOMPARE(chair->getSingleFileSize(), 3LL * 1024 * 1024 * 1024);
        // The stored value was "uploads/2020/oak-chair.jpg". The name drops the folders and gets
        // the thumbnail size before its extension.
        QCOMPARE(chair->getThumbnailName(), QString("oak-chair-150x150.jpg"));
        // The fixture builds the mongo id from the post id, so "doc2" is the queued and paused
        // fern.
        QCOMPARE(store->getAssetByMongoId("doc2")->getFilePausedStatus(), true);
        QVERIFY(store->getAssetByPostId(4)->getSingleFileExtractedStatus());
        QVERIFY(store->wasInFavoriteList(4));
        QVERIFY(store->wasInQueedList(2));
        QCOMPARE(store->getCategoriesList()->first()->getName(), QString("all"));
        QCOMPARE(parentsOf(*store->getCategoriesList()), (QMap<qint64, qint64>{{11, 0}, {12, 11}, {13, 0}}));
        // Two tags were saved, and the load puts "all" in front of them.
        QCOMPARE(store->getTagsList()->size(), 3);
        // This goes to a file of its own, so the parent can still compare it with the one it
        // saved.
        QVERIFY(store->saveWrappedModel(HelperClass::getCacheDir() + "/rewritten.cache"));
    }

    void failedWritesReportFalse_data()
    {
        // Both targets are appended to the cache folder. The first lies in a folder that the test
        // does not create; the second names a folder that it does create.
        QTest::addColumn<QString>("target");
        QTest::newRow("folder missing") << "/missing-folder/modelData.cache";
        QTest::newRow("target is a folder") << "/a-folder";
    }
    void failedWritesReportFalse()
    {
        if (isChild())
            QSKIP("parent only");
        QFETCH(QString, target);
        const QString path = HelperClass::getCacheDir() + target;
        QDir().mkpath(HelperClass::getCacheDir() + "/a-folder");
        buildCatalogue();
        QVERIFY(!DataClass::getSingleInstance()->saveWrappedModel(path));
        // The check asks for a regular file rather than for mere existence, because in the second
        // row the path does exist, as a folder.
        QVERIFY(!QFileInfo(path).isFile());
    }

    void aWriteThatFailsHalfwayKeepsThePreviousFile()
    {
        if (isChild())
            QSKIP("parent only");
        const QString path = HelperClass::getCacheDir() + "/modelData.cache";
        QVERIFY(testfiles::writeFile(path, "{\"FavoritesList\": [1], \"QueedList\": []}"));
        // Forty assets take far more than 4096 bytes as indented JSON, so the write runs into the
        // limit partway.
        for (int i = 0; i < 40; ++i)
            addAsset(100 + i, QStringLiteral("Asset %1 with a long enough title").arg(i));

        // The file system refuses every byte past 4 KiB, as a full disk would.
        std::signal(SIGXFSZ, SIG_IGN);
        // By default SIGXFSZ ends the process. With the signal ignored, the write that crosses the
        // limit returns an error instead, and that is what the store has to notice.
        rlimit previous {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        rlimit small = previous;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked later, because a check that failed here would leave the
        // function with the small limit still in force for the whole process.
        const bool saved = DataClass::getSingleInstance()->saveWrappedModel(path);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);

        QVERIFY2(!saved, "a failed write was reported as success");
        QCOMPARE(testfiles::readFile(path), QByteArray("{\"FavoritesList\": [1], \"QueedList\": []}"));
        // The wildcard also matches a leftover temporary file whose name starts with that of the
        // cache file, so a failed write has to tidy up after itself.
        QCOMPARE(QDir(HelperClass::getCacheDir()).entryList({"modelData.cache*"}, QDir::Files),
                 QStringList{"modelData.cache"});
    }

    void filesThatDoNotLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The favourite 1 and the asset 9 are there to be noticed: if a damaged variant were read
        // in part, the asset count or the favourite check in the test would change.
        const QByteArray good = "{\"FavoritesList\": [1], \"AssetsList\": [{\"AssetDecorator\": {}, "
                                "\"AssetBasic\": {\"post_id\": 9}, \"AssetFile\": {}}]}";
        // Empty content stands for no file at all, since the test then removes the old file and
        // writes nothing.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("trailing garbage") << good + "}x";
        // The last five characters are "{}}]}", so the text ends right after the AssetFile key,
        // before its value.
        QTest::newRow("cut short") << good.left(good.size() - 5);
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("an array") << QByteArray("[1, 2]");
    }
    void filesThatDoNotLoad()
    {
        if (isChild())
            QSKIP("parent only");
        QFETCH(QByteArray, content);
        const QString path = HelperClass::getCacheDir() + "/broken.cache";
        // The rows share one path, so the file of the previous row has to go, above all for a row
        // that expects none.
        QFile::remove(path);
        if (!content.isEmpty())
            QVERIFY(testfiles::writeFile(path, content));
        addAsset(1, "Kept");
        DataClass *store = DataClass::getSingleInstance();
        QVERIFY(!store->loadWrappedModel(path));
        // A refused file must leave the store as it was, neither emptied nor extended by asset 9.
        QCOMPARE(store->getAssetsList()->size(), 1);
        QVERIFY(!store->wasInFavoriteList(1));
    }

    // What the window hears from a load, in this order: the category list,
    // the tag list (each with its "all" term), then the asset list when it
    // holds an asset.
    void loadAnnouncesWhatItRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("heard");
        const QByteArray terms = R"("CategoriesList": [{"term_id": 1, "term_taxonomy_id": 1, "name": "Chairs"}],
                                    "TagsList": [{"term_id": 2, "term_taxonomy_id": 2, "name": "oak"},
                                                 {"term_id": 3, "term_taxonomy_id": 3, "name": "pine"}])";
        const QByteArray assets = R"("AssetsList": [{"AssetDecorator": {}, "AssetBasic": {"post_id": 5}, "AssetFile": {}}])";
        QTest::newRow("everything") << "{" + assets + ", " + terms + "}"
                                    << QStringList{"categories 2", "tags 3", "assets 1"};
        // A list that is absent from the file is not announced at all, whereas the last row shows
        // that term lists which are present but empty are announced with "all" alone. An empty
        // asset list stays silent.
        QTest::newRow("assets only") << "{" + assets + "}" << QStringList{"assets 1"};
        QTest::newRow("terms only") << "{" + terms + "}" << QStringList{"categories 2", "tags 3"};
        QTest::newRow("empty lists") << QByteArray(R"({"AssetsList": [], "CategoriesList": [], "TagsList": []})")
                                     << QStringList{"categories 1", "tags 1"};
    }
    void loadAnnouncesWhatItRead()
    {
        if (isChild())
            QSKIP("parent only");
        QFETCH(QByteArray, content);
        QFETCH(QStringList, heard);
        const QString path = HelperClass::getCacheDir() + "/announced.cache";
        QVERIFY(testfiles::writeFile(path, content));
        DataClass *store = DataClass::getSingleInstance();
        QStringList order;
        QList<QMetaObject::Connection> connections;
        // The lambdas refer to local variables, while the store outlives this function. A QCOMPARE
        // that fails inside one returns from the lambda only, so the load goes on.
        connections << connect(store, &DataClass::fillCategoriesTreeItems,
                               [&](int index, const QList<TermTaxonomyClass *> *items) {
                                   QCOMPARE(index, 0);
                                   QCOMPARE(items, store->getCategoriesList());
                                   order << QStringLiteral("categories %1").arg(items->size());
                               })
                    << connect(store, &DataClass::fillTagsTreeItems,
                               [&](int index, const QList<TermTaxonomyClass *> *items) {
                                   QCOMPARE(index, 0);
                                   QCOMPARE(items, store->getTagsList());
                                   order << QStringLiteral("tags %1").arg(items->size());
                               })
                    << connect(store, &DataClass::fillAssetsItemsList, [&](QList<AssetClass *> *items) {
                           QCOMPARE(items, store->getAssetsList());
                           order << QStringLiteral("assets %1").arg(items->size());
                       });
        // The result is not checked until the connections are cut. A failing check would return
        // early and leave the store calling lambdas whose variables are gone.
        const bool loaded = store->loadWrappedModel(path);
        for (const QMetaObject::Connection &connection : qAsConst(connections))
            disconnect(connection);
        QVERIFY(loaded);
        QCOMPARE(order, heard);
    }

    void partsOfAnotherTypeAreSkipped()
    {
        if (isChild())
            QSKIP("parent only");
        DataClass *store = DataClass::getSingleInstance();
        // A part of the wrong type is passed over and does not make the load fail. Within the
        // favourites the elements are converted: 5 stays 5, 6.6 rounds to 7, "7" reads as 7, true
        // as 1 and null as 0.
        const QJsonObject top{{"AssetsList", 5},
                              {"CategoriesList", QJsonObject()},
                              {"FavoritesList", QJsonArray{5, 6.6, "7", true, QJsonValue()}},
                              {"QueedList", "none"}};
        QVERIFY(store->unwrappDataModel(QJsonDocument(top)));
        QVERIFY(store->getAssetsList()->isEmpty());
        QVERIFY(store->getCategoriesList()->isEmpty());
        for (qint64 id : {5, 7, 1, 0})
            QVERIFY2(store->wasInFavoriteList(id), qPrintable(QString::number(id)));
        // 6 would appear if the fraction in 6.6 were cut off instead of rounded.
        QVERIFY(!store->wasInFavoriteList(6));

        // A remembered favourite whose asset is not in the file stays remembered,
        // and a listed asset gets its flag.
        const QJsonObject asset{{"AssetDecorator", QJsonObject{{"thumbnail", "x.jpg"}}},
                                {"AssetBasic", QJsonObject{{"post_id", 7}, {"mongo_id", "m7"}}},
                                {"AssetFile", QJsonObject{{"fileFullName", "x.zip"}, {"fileExtension", "zip"}}}};
        // The bare 3 in the asset list is not an object and is skipped, which leaves one asset.
        // Its post id 7 is among the favourites, while 99 has no asset.
        QVERIFY(store->unwrappDataModel(QJsonDocument(QJsonObject{{"FavoritesList", QJsonArray{7, 99}},
                                                                  {"AssetsList", QJsonArray{asset, 3}}})));
        QCOMPARE(store->getAssetsList()->size(), 1);
        QVERIFY(store->getAssetByMongoId("m7")->getFileFavoriteStatus());
        QVERIFY(store->wasInFavoriteList(99));
    }

    void rememberedIdsAreRead_data()
    {
        QTest::addColumn<QJsonValue>("element");
        QTest::addColumn<qint64>("id");
        QTest::newRow("beyond 32 bits") << QJsonValue(3000000000LL) << qint64(3000000000LL);
        QTest::newRow("fraction rounds") << QJsonValue(6.6) << qint64(7);
        QTest::newRow("decimal text") << QJsonValue("12") << qint64(12);
        QTest::newRow("true") << QJsonValue(true) << qint64(1);
        QTest::newRow("null") << QJsonValue() << qint64(0);
        // Converting a double outside the range of the target integer type is undefined in C++, so
        // such values need a check before the cast; here they read as 0.
        QTest::newRow("far beyond 64 bits") << QJsonValue(1e30) << qint64(0);
        QTest::newRow("far below 64 bits") << QJsonValue(-1e30) << qint64(0);
    }
    void rememberedIdsAreRead()
    {
        if (isChild())
            QSKIP("parent only");
        QFETCH(QJsonValue, element);
        QFETCH(qint64, id);
        DataClass *store = DataClass::getSingleInstance();
        QVERIFY(store->unwrappDataModel(QJsonDocument(QJsonObject{{"FavoritesList", QJsonArray{element}},
                                                                  {"QueedList", QJsonArray{element}}})));
        QVERIFY2(store->wasInFavoriteList(id), qPrintable(QString::number(id)));
        QVERIFY2(store->wasInQueedList(id), qPrintable(QString::number(id)));
    }

    // The load reads the folders once per asset inside one read burst; a value
    // written meanwhile must still be seen by the next reader.
    void aReadBurstStillSeesWrites()
    {
        if (isChild())
            QSKIP("parent only");
        const QString before = HelperClass::getExtractDir();
        {
            const HelperClass::ReadBurst burst;
            // Reading once before the write gives the burst its chance to hold on to the old
            // value, which the read after the write must then not return.
            QCOMPARE(HelperClass::getExtractDir(), before);
            HelperClass::setExtractDir("/elsewhere/extracted");
            QCOMPARE(HelperClass::getExtractDir(), QString("/elsewhere/extracted"));
            HelperClass::setExtractDir(before);
            QCOMPARE(HelperClass::getExtractDir(), before);
        }
        QCOMPARE(HelperClass::getExtractDir(), before);
    }

    void anotherCacheFileName()
    {
        if (isChild())
            QSKIP("parent only");
        HelperClass::setCacheFullFileName("other.cache");
        addAsset(1, "A");
        QVERIFY(DataClass::getSingleInstance()->saveWrappedModel(QString()));
        QVERIFY(QFileInfo(HelperClass::getCacheDir() + "/other.cache").isFile());
        // Emptying the store in between means that the one asset counted below can only come from
        // the file.
        fixture::clearStore();
        QVERIFY(DataClass::getSingleInstance()->loadWrappedModel(QString()));
        QCOMPARE(DataClass::getSingleInstance()->getAssetsList()->size(), 1);
        // The other tests expect modelData.cache as the default name, so the changed name must not
        // outlive this one.
        HelperClass::setCacheFullFileName("modelData.cache");
    }
};

QTEST_MAIN(TestCacheFile)
#include "tst_cachefile.moc"
