// The catalogue cache file's reader: every field it reads of an asset object is
// what Qt's JSON path reads of the same text (odd dates, absent keys, values of
// another type, large numbers, escapes), whether the store's own indented file is
// read in parts on several threads or a text is read whole; and a file that
// cannot be read whole is kept aside under a name of its own, said on the status
// line, and what could be read of it is applied.
#include "AssetClass.h"
#include "AssetFields.h"
#include "CacheFileReader.h"
#include "DataClass.h"
#include "RegistryHelperClass.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// Everything a record holds after a read, as text.
QStringList dump(AssetClass& asset)
{
    // One digit per flag, in the order given: true, false, true becomes "101". A mismatch in the
    // dump therefore shows by its position which flag differs.
    auto flags = [](std::initializer_list<bool> values) {
        QString text;
        for (bool value : values)
            text += value ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    };
    auto ids = [](const QList<qint64>& list) {
        QStringList text;
        for (qint64 id : list)
            text << QString::number(id);
        return text.join(',');
    };
    // The order is fixed, because a failed comparison of two dumps names the first differing index
    // and that index leads back to the getter here. The price is written with 17 significant
    // digits, enough to tell any two doubles apart; the default six would show 12.7500001 and
    // 12.75 as equal.
    return {asset.getThumbnailName(),
            asset.getThumbnailExtension(),
            asset.getPreviewsFileList().join('|'),
            QString::number(asset.getPostId()),
            asset.getMongoId(),
            QString::number(asset.getPrice(), 'g', 17),
            asset.getPostEditDate(),
            QString::number(asset.getPostEditDateInt()),
            asset.getPostTitle(),
            asset.getPostDescription(),
            asset.getModelPolys(),
            QString::number(asset.getModelType()),
            asset.getModelMesh(),
            ids(asset.getTaxonomyIdList()),
            ids(asset.getTaxonomyTagsIdList()),
            flags({asset.getSingleFileDownloadedStatus(), asset.getSingleFileMd5CheckedStatus(),
                   asset.getSingleFileExtractedStatus(), asset.getFileQueedStatus(), asset.getFilePausedStatus(),
                   asset.getFileFavoriteStatus(), asset.getFileSelectedStatus()}),
            QString::number(asset.getChunksSize()),
            QString::number(asset.getChunksSaved()),
            QString::number(asset.getChunksTotal()),
            QString::number(asset.getSingleFileSize()),
            asset.getFileMd5(),
            asset.getFileUploadDate(),
            QString::number(asset.getFileUploadDateId()),
            asset.getFileFullName(),
            asset.getFileName(),
            asset.getFileExtension(),
            asset.getFilePath()};
}

// A whole asset object with every key, of the types the writer writes.
const char kEveryField[] = R"({"AssetDecorator": {"thumbnail": "oak-150x150.jpg", "thumbnailExtension": "jpg",
    "previewsFileList": ["oak_0-300x300.jpg", "oak_1-300x300.png"]},
  "AssetBasic": {"post_id": 1201, "mongo_id": "5e1f00aa", "price": 12.75, "postEditDate": "2020-05-17T08:30:00.000Z",
    "title": "Oak Chair", "postDescription": "Solid oak.", "modelPolys": "12000", "modelType": 2,
    "modelMesh": "quads", "taxonomyCategoryList": [12, 14], "taxonomyTagsList": [21, 22]},
  "AssetFile": {"fileDownloaded": false, "fileMd5Checked": false, "fileExtractedChecked": false, "fileQueed": true,
    "filePaused": true, "fileFavorite": true, "fileSelected": true, "chunkSize": 1048576, "chunksSaved": 3,
    "chunksTotal": 9, "fileSize": 3000000000, "fileMd5": "0123456789abcdef0123456789abcdef",
    "fileUploadDate": "2019-12-01T23:59:59.999Z", "fileUploadDateId": 5, "fileFullName": "oak chair.zip",
    "fileName": "oak chair", "fileExtension": "zip", "filePath": "/nowhere"}})";

// Asset objects with every field, titled "Asset 0" and on, post ids from 3000.
QJsonArray numberedAssets(int count)
{
    QJsonArray assets;
    for (int i = 0; i < count; ++i) {
        QJsonObject asset = QJsonDocument::fromJson(kEveryField).object();
        // value() hands out a copy, so the changed object has to be put back under "AssetBasic"
        // below. For i = 2 that gives post id 3002 and "Asset 2"; without the insert the title
        // would stay "Oak Chair".
        QJsonObject basic = asset.value("AssetBasic").toObject();
        basic.insert("post_id", 3000 + i);
        basic.insert("title", QStringLiteral("Asset %1").arg(i));
        asset.insert("AssetBasic", basic);
        assets.append(asset);
    }
    return assets;
}

QByteArray withAssets(const QList<QByteArray>& assets)
{
    return "{\"AssetsList\": [" + QByteArrayList(assets).join(",\n") + "], \"FavoritesList\": [1201, \"7\", 2.6, true],"
           " \"QueedList\": [], \"TagsList\": [{\"term_id\": 21, \"term_taxonomy_id\": 21, \"name\": \"oak\"}]}";
}
} // namespace

// The first two tests give a text to CacheFileText in memory; the last two go through the
// DataClass singleton and the real cache path on disk. That store outlives a single test, hence
// the reset in init().
class TestCacheFileReader : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row too. A kept file left by an earlier row would break
    // the count of exactly one, and the folder must exist again because QFile creates no
    // directories.
    void init()
    {
        DataClass* store = DataClass::getSingleInstance();
        store->getAssetsList()->clear();
        QDir(HelperClass::getCacheDir()).removeRecursively();
        QDir().mkpath(HelperClass::getCacheDir());
    }

    void readsWhatQtJsonReads_data();
    void readsWhatQtJsonReads()
    {
        QFETCH(QByteArray, asset);
        // Three copies, so that the parts of the indented form hold several objects.
        const QByteArray compact = withAssets({asset, asset, QByteArray(kEveryField)});
        // Checks the row itself first: a typing error in the test data fails here and is not
        // blamed on the reader.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(compact, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        // The store's own form: indented, and split in parts of one object each.
        const QByteArray indented = document.toJson(QJsonDocument::Indented);

        for (const QByteArray& text : {compact, indented}) {
            CacheFileText file;
            file.setText(text);
            file.setPartBytes(1);
            CacheFileContent content;
            QString problem;
            QVERIFY2(file.read(&content, &problem), qPrintable(problem));
            // Qt's reading of the very same text (its writer rounds large integers).
            const QJsonObject top = QJsonDocument::fromJson(text).object();
            QCOMPARE(content.favourites, std::optional<QJsonArray>(top.value("FavoritesList").toArray()));
            QCOMPARE(content.tags, std::optional<QJsonArray>(top.value("TagsList").toArray()));
            // An absent list must stay without a value, which is something else than a list that
            // is present and empty.
            QVERIFY(!content.categories);
            QVERIFY(content.hasAssets);
            const QJsonArray expected = top.value("AssetsList").toArray();
            QCOMPARE(int(content.assets.size()), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                // Both records are new for each object, so a key that is absent cannot be hidden
                // by a value left from the object before.
                AssetClass byQt;
                AssetClass byReader;
                // Qt's result is the yardstick and is not required to be true. The dumps are
                // compared either way, so what a record holds after an incomplete object must
                // agree as well.
                const bool qtWhole = byQt.dataUnwrapper(expected.at(i).toObject());
                QCOMPARE(byReader.dataUnwrapper(std::move(content.assets.at(size_t(i)))), qtWhole);
                QCOMPARE(dump(byReader), dump(byQt));
            }
        }
    }

    // The store's own file in parts: the lists first, then every asset object
    // in file order, part by part; a damaged part ends the reading after the
    // parts before it.
    void partsAreHandedOverInOrder_data()
    {
        // Index of the asset to damage, counted from 0, or -1 for none. With index 3 damaged,
        // assets 0, 1 and 2 stand before it, so at most 3 can be handed over.
        QTest::addColumn<int>("brokenAsset");
        QTest::addColumn<int>("handedOver"); // at most
        QTest::newRow("whole") << -1 << 6;
        QTest::newRow("the fourth asset damaged") << 3 << 3;
        QTest::newRow("the first asset damaged") << 0 << 0;
    }
    void partsAreHandedOverInOrder()
    {
        QFETCH(int, brokenAsset);
        QFETCH(int, handedOver);
        const QJsonArray assets = numberedAssets(6);
        QByteArray text = QJsonDocument(QJsonObject{{"AssetsList", assets}, {"FavoritesList", QJsonArray{5}},
                                                    {"QueedList", QJsonArray()}})
                              .toJson(QJsonDocument::Indented);
        if (brokenAsset >= 0) {
            // The match starts at the A of the title, one step back is the opening quote and two
            // steps back the space after the colon. The brace there turns "title": "Asset 3" into
            // an object whose first key has no colon, which no JSON parser accepts.
            const int title = text.indexOf(QStringLiteral("Asset %1").arg(brokenAsset).toUtf8());
            text[title - 2] = '{';
        }
        CacheFileText file;
        file.setText(text);
        file.setPartBytes(1);
        // Both callbacks append to this one list, which is what makes the order between lists and
        // assets testable. It has no lock, so the callbacks must run one at a time.
        QStringList heard;
        CacheFileSink sink;
        // A missing favourites list would be heard as "lists -1"; the single favourite written
        // above gives "lists 1".
        sink.listsRead = [&heard](CacheFileContent& lists) {
            heard << QStringLiteral("lists %1").arg(lists.favourites ? lists.favourites->size() : -1);
        };
        sink.assetsRead = [&heard](std::vector<AssetFields>& part) {
            for (AssetFields& fields : part) {
                AssetClass asset;
                asset.dataUnwrapper(std::move(fields));
                heard << asset.getPostTitle();
            }
        };
        CacheFileContent content;
        QString problem;
        QCOMPARE(file.read(&content, &problem, &sink), brokenAsset < 0);
        // Must be set even when read() fails, since parts may already have gone to the sink by
        // then.
        QVERIFY(content.assetsDelivered);
        // How many objects a part holds depends on the number of threads: after
        // a damage, a prefix of the objects before it.
        QStringList expected{QStringLiteral("lists 1")};
        // The expected list takes its length from what was heard, less the lists entry, so this
        // comparison proves order and absence of gaps; the number is checked separately below. If
        // two assets came before the damage, it expects "lists 1", "Asset 0", "Asset 1".
        for (int i = 0; i < heard.size() - 1; ++i)
            expected << QStringLiteral("Asset %1").arg(i);
        QCOMPARE(heard, expected);
        QVERIFY(heard.size() - 1 <= handedOver);
        if (brokenAsset < 0)
            QCOMPARE(heard.size() - 1, handedOver);
    }

    // A file that cannot be read whole is kept under a name of its own (the next
    // save would overwrite it), the status line says so, and what could be read
    // of it stands in the store.
    void anUnreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("damage");
        // Whole objects standing before the damage: a cut in "Asset 3" leaves 0, 1 and 2, so 3,
        // while garbage after the closing brace costs none of the five.
        QTest::addColumn<int>("assetsRead");
        QTest::newRow("cut inside the fourth asset") << QByteArray("cut") << 3;
        QTest::newRow("garbage after the end") << QByteArray("trailing") << 5;
        QTest::newRow("a broken byte in the third asset") << QByteArray("broken") << 2;
        QTest::newRow("no JSON at all") << QByteArray("none") << 0;
    }
    void anUnreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, damage);
        QFETCH(int, assetsRead);
        const QJsonArray assets = numberedAssets(5);
        QByteArray text = QJsonDocument(QJsonObject{{"AssetsList", assets},
                                                    {"FavoritesList", QJsonArray{3001}},
                                                    {"QueedList", QJsonArray()}})
                              .toJson(QJsonDocument::Indented);
        // Titles count from 0, so the fourth asset is "Asset 3". Qt writes the keys sorted, which
        // puts FavoritesList behind AssetsList: the cut loses the favourites too, and they are
        // checked just for the trailing garbage.
        const int fourth = text.indexOf("Asset 3");
        const int third = text.indexOf("Asset 2");
        if (damage == "cut")
            text.truncate(fourth);
        else if (damage == "trailing")
            text += "\n}x";
        else if (damage == "broken")
            text[third - 2] = '{';
        else
            text = "this is no catalogue";

        const QString path = DataClass::defaultCacheFile();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing flushes the buffered bytes; the load below must find the complete text on disk.
        file.close();

        DataClass* store = DataClass::getSingleInstance();
        // The spy has to exist before the load, or the message would be missed.
        QSignalSpy said(store, &DataClass::statusMessage);
        QVERIFY(!store->loadWrappedModel(QString()));

        const QStringList kept = QDir(HelperClass::getCacheDir())
                                     .entryList({QFileInfo(path).fileName() + ".unreadable-*"}, QDir::Files);
        // This also guards kept.first() below, which needs a list that is not empty.
        QCOMPARE(kept.size(), 1);
        QFile keptFile(HelperClass::getCacheDir() + '/' + kept.first());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), text);
        QVERIFY2(!QFileInfo::exists(path), "the unreadable file must not stay where the next save writes");

        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().first().toString(), QStringLiteral("Cache file unreadable, kept as ") + kept.first());

        QCOMPARE(store->getAssetsList()->size(), assetsRead);
        for (int i = 0; i < assetsRead; ++i)
            QCOMPARE(store->getAssetsList()->at(i)->getPostTitle(), QStringLiteral("Asset %1").arg(i));
        if (damage == "trailing")
            QVERIFY(store->wasInFavoriteList(3001));
    }

    // init() has left an empty folder. The load still answers false, as for a damaged file, but
    // says nothing and creates no file.
    void aMissingFileIsNoProblem()
    {
        DataClass* store = DataClass::getSingleInstance();
        QSignalSpy said(store, &DataClass::statusMessage);
        QVERIFY(!store->loadWrappedModel(QString()));
        QCOMPARE(said.size(), 0);
        QVERIFY(QDir(HelperClass::getCacheDir()).entryList(QDir::Files).isEmpty());
    }
};

// Outside the class: moc reads no raw string there.
void TestCacheFileReader::readsWhatQtJsonReads_data()
{
    QTest::addColumn<QByteArray>("asset");
    QTest::newRow("every field") << QByteArray(kEveryField);
    // Where clocks follow the Central European change, 02:30 on this day does not exist as local
    // time; on the day of the "repeated hour" row it comes twice.
    QTest::newRow("odd dates") << QByteArray(R"({"AssetDecorator": {"thumbnail": "a/b/chair.large.jpg"},
        "AssetBasic": {"postEditDate": "2021-03-28T02:30:00.000Z", "title": "spring gap"},
        "AssetFile": {"fileUploadDate": "", "fileName": "x"}})");
    QTest::newRow("dates out of range and of another form") << QByteArray(R"({"AssetDecorator": {"x": 1},
        "AssetBasic": {"postEditDate": "2020-13-45T99:00:00.000Z"}, "AssetFile": {"fileUploadDate": "2020-05-17 08:30"}})");
    QTest::newRow("a repeated hour") << QByteArray(R"({"AssetDecorator": {"x": 1},
        "AssetBasic": {"postEditDate": "2020-10-25T02:30:00.000Z"}, "AssetFile": {"fileUploadDate": "0"}})");
    QTest::newRow("missing keys and layers")
        << QByteArray(R"({"AssetDecorator": {"previewsFileList": []}, "AssetBasic": {"title": "only a title"}})");
    QTest::newRow("empty layers") << QByteArray(R"({"AssetDecorator": {}, "AssetBasic": {}, "AssetFile": {}})");
    QTest::newRow("a layer of another type")
        << QByteArray(R"({"AssetDecorator": {"thumbnail": "t.png"}, "AssetBasic": [], "AssetFile": {"fileQueed": true}})");
    // The tag list holds a repeated 5, a 7 also written as 7.0, 1e3 for 1000, and the fraction
    // 2.5.
    QTest::newRow("values of another type") << QByteArray(R"({"AssetDecorator": {"thumbnail": 5, "thumbnailExtension": "png",
          "previewsFileList": ["a", 1, null, "b", {"c": 2}]},
        "AssetBasic": {"post_id": "12", "mongo_id": 7, "price": "3", "postEditDate": 20200517, "title": null,
          "modelType": "Bundle", "taxonomyCategoryList": "12", "taxonomyTagsList": [5, 5, "x", 7, 7.0, 1e3, -2, 2.5]},
        "AssetFile": {"fileDownloaded": "true", "fileQueed": 1, "chunkSize": -1, "chunksSaved": 2.5,
          "chunksTotal": "9", "fileSize": "big", "fileMd5": false, "filePath": []}})");
    QTest::newRow("a type number out of range") << QByteArray(R"({"AssetDecorator": {"x": 0}, "AssetBasic": {"modelType": 7}, "AssetFile": {}})");
    QTest::newRow("a type number with a fraction") << QByteArray(R"({"AssetDecorator": {"x": 0}, "AssetBasic": {"modelType": 2.5}, "AssetFile": {}})");
    QTest::newRow("a whole type number written as a fraction") << QByteArray(R"({"AssetDecorator": {"x": 0}, "AssetBasic": {"modelType": 3.0}, "AssetFile": {}})");
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; 1e19 and
    // 18446744073709551615 lie beyond a signed 64-bit integer.
    QTest::newRow("large numbers") << QByteArray(R"({"AssetDecorator": {"x": 0},
        "AssetBasic": {"post_id": 9007199254740993, "price": 1e300, "taxonomyTagsList": [9223372036854775807, 1e19, -9223372036854775808]},
        "AssetFile": {"fileSize": 9223372036854775807, "chunkSize": 18446744073709551615, "chunksSaved": 4e15}})");
    QTest::newRow("escapes and other scripts") << QByteArray(R"({"AssetDecorator": {"thumbnail": "\u00f6l-150x150.jpg", "thumbnailExtension": "jpg"},
        "AssetBasic": {"title": "Eiche \"\u00d6\" \ud83d\ude00 \\ \/ \t end", "postDescription": "Zeile\nzwei \u4e2d\u6587",
          "mongo_id": "a\u0000b"},
        "AssetFile": {"fileFullName": "st\u00fchl.zip", "fileName": "st\u00fchl", "fileExtension": "ZIP"}})");
}

// The Q_OBJECT class is defined in this source file, so the generated moc code has to be included
// after it; without that the program does not link.
QTEST_MAIN(TestCacheFileReader)
#include "tst_cachefilereader.moc"
