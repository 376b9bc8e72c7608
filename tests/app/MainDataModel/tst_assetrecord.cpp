// The asset record: what the server's texts turn into, the cache file's asset
// object (written and read back, with absent and wrong-typed keys), bundles and
// the texts the views show.
#include "AssetClass.h"
#include "DataClass.h"
#include "TermTaxonomyClass.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Sends an object out as indented text and parses it back, so a comparison sees what a cache file
// would hold rather than the in-memory values. Numbers and nesting have to survive the text form
// too.
QJsonObject throughText(const QJsonObject& object)
{
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Indented)).object();
}

// Turns a JSON literal of a test into an object. Valid JSON whose top level is not an object, such
// as a list, passes the error check and comes back as an empty object.
QJsonObject parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    // A typo in a literal would otherwise yield an empty object, and the tests for skipped keys
    // could then fail or pass for the wrong reason. qFatal ends the whole run instead of one test.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", qPrintable(error.errorString()));
    return object;
}

} // namespace

// Qt Test runs the private slots as tests. A slot with a _data partner runs once per row of that
// partner's table, and QFETCH looks the columns up by name and type, so a renamed column must
// change in both places. Most record tests build the asset with a null store; the bundle tests
// need the shared store, because a bundle finds its tag and members there.
class TestAssetRecord : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function and before each data row. The store is one
    // object for the whole process, so tags and assets left by an earlier row would otherwise be
    // found as tags or members of the next bundle.
    void init()
    {
        DataClass* store = DataClass::getSingleInstance();
        // The objects are deleted first and the list is cleared after, because qDeleteAll frees
        // the pointed-to objects but leaves the dangling pointers in the list.
        qDeleteAll(*store->getTagsList());
        store->getTagsList()->clear();
        qDeleteAll(*store->getAssetsList());
        store->getAssetsList()->clear();
        store->resetMongoHashList();
    }

    // The whole text must match one of four words, with case ignored. A plural or a leading space
    // is enough to give type 0, and the type's string form is upper case whatever the input was.
    void modelTypeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("scan") << "scan" << 1 << "SCAN";
        QTest::newRow("model") << "Model" << 2 << "MODEL";
        QTest::newRow("material") << "MATERIAL" << 3 << "MATERIAL";
        QTest::newRow("bundle any case") << "BuNdLe" << 4 << "BUNDLE";
        QTest::newRow("plural") << "scans" << 0 << "UNKNOWN";
        QTest::newRow("padded") << " scan" << 0 << "UNKNOWN";
        QTest::newRow("empty") << "" << 0 << "UNKNOWN";
    }
    void modelTypeFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, name);
        AssetClass asset(nullptr);
        // Starts from a known type, so the rows expecting 0 show that unknown text resets the type
        // rather than leaving the earlier value in place.
        asset.setModelType(QStringLiteral("model"));
        asset.setModelType(text);
        QCOMPARE(int(asset.getModelType()), type);
        QCOMPARE(asset.getModelTypeString(), name);
    }

    // Numbers 3 and 4 map to the types of the same number; values outside the known range, zero
    // and negatives give 0.
    void modelTypeFromNumber_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<int>("type");
        QTest::newRow("3") << qint64(3) << 3;
        QTest::newRow("4") << qint64(4) << 4;
        QTest::newRow("7") << qint64(7) << 0;
        QTest::newRow("0") << qint64(0) << 0;
        QTest::newRow("-1") << qint64(-1) << 0;
        // 4294967298 cut to 32 bits is 2, which is a valid type. Expecting 0 proves that the range
        // is checked on the full 64-bit value before any narrowing.
        QTest::newRow("2^32 + 2") << qint64(4294967298LL) << 0;
    }
    void modelTypeFromNumber()
    {
        QFETCH(qint64, number);
        QFETCH(int, type);
        AssetClass asset(nullptr);
        // Type 2 is set beforehand so that a rejected number is seen to overwrite it with 0. The
        // qint64 cast selects the numeric overload rather than the text one.
        asset.setModelType(qint64(2));
        asset.setModelType(number);
        QCOMPARE(int(asset.getModelType()), type);
    }

    // Two words have their own status, publish as 1 and pending as 2, in any letter case. Other
    // text falls to 0, so a draft and an unrecognised word such as "published" cannot be told
    // apart afterwards.
    void postStatus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("status");
        QTest::newRow("publish") << "publish" << quint32(1);
        QTest::newRow("Publish") << "PUBLISH" << quint32(1);
        QTest::newRow("pending") << "Pending" << quint32(2);
        QTest::newRow("draft") << "draft" << quint32(0);
        QTest::newRow("published") << "published" << quint32(0);
    }
    void postStatus()
    {
        QFETCH(QString, text);
        QFETCH(quint32, status);
        AssetClass asset(nullptr);
        asset.setPostStatus(text);
        QCOMPARE(asset.getPostStatus(), status);
    }

    // Pushing an id already in the list does nothing, and the order of first arrival is kept: 5,
    // 9, 5 gives 5, 9. Categories and tags are separate lists with the same rule.
    void idListsHoldEachIdOnce()
    {
        AssetClass asset(nullptr);
        asset.pushCategoryId(5);
        asset.pushCategoryId(9);
        asset.pushCategoryId(5);
        QCOMPARE(asset.getTaxonomyIdList(), (QList<qint64>{5, 9}));
        asset.pushTagsId(3);
        asset.pushTagsId(3);
        QCOMPARE(asset.getTaxonomyTagsIdList(), (QList<qint64>{3}));
    }

    // The rendition name is built from a server path in three steps: drop everything up to the
    // last slash, split the rest at its last dot, and put the size between the two parts. For
    // "wp/2020/05/chair.large.jpg" the parts are "chair.large" and "jpg", giving
    // "chair.large-150x150.jpg".
    void renditionNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("two dots") << "wp/2020/05/chair.large.jpg" << "chair.large-150x150.jpg" << "jpg";
        // Without a dot the extension is empty, yet the dot after the size is still written, so
        // the name ends in one.
        QTest::newRow("no dot") << "uploads/chair" << "chair-150x150." << "";
        QTest::newRow("empty") << "" << "-150x150." << "";
        // The folder must be cut off before the dot is searched; otherwise "v1.2/chair" would be
        // split inside the folder name and the extension would contain a slash.
        QTest::newRow("a dot in a folder") << "wp/v1.2/chair" << "chair-150x150." << "";
        QTest::newRow("a name that is all suffix") << "wp/.jpg" << "-150x150.jpg" << "jpg";
        QTest::newRow("ends in a dot") << "wp/chair." << "chair-150x150." << "";
        QTest::newRow("a whole address") << "https://shop.test/wp/05/chair.jpg" << "chair-150x150.jpg" << "jpg";
    }
    void renditionNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        AssetClass asset(nullptr);
        asset.setThumbnail(path);
        QCOMPARE(asset.getThumbnailName(), name);
        QCOMPARE(asset.getThumbnailExtension(), extension);
        // The static helper follows the same rule for the larger preview size, so the expected
        // name differs from the thumbnail's in the size part alone. The replaced text includes the
        // dash and the dot, which keeps the swap to the inserted part.
        QCOMPARE(AssetDecorator::renditionName(path, AssetDecorator::getPreviewStdSize()),
                 QString(name).replace("-150x150.", "-300x300."));
    }

    void previewListsAndImageRemoval()
    {
        AssetClass asset(nullptr);
        // The second argument chooses between replacing the list (false) and appending to it
        // (true). The later call with false drops both earlier names.
        asset.setPreviewsFileList({"a-300x300.jpg"}, false);
        asset.setPreviewsFileList({"b-300x300.jpg"}, true);
        QCOMPARE(asset.getPreviewsFileList(), (QList<QString>{"a-300x300.jpg", "b-300x300.jpg"}));
        asset.setPreviewsFileList({"c-300x300.jpg"}, false);
        QCOMPARE(asset.getPreviewsFileList(), (QList<QString>{"c-300x300.jpg"}));
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        asset.setThumbnail(QIcon(pixmap));
        asset.setSinglePreview(QIcon(pixmap));
        QCOMPARE(asset.getPreviewsIconsList().size(), 1);
        // Removing the images empties the preview file names together with the icons, so the names
        // have to be set again before previews can be looked up by them.
        asset.removeImages();
        QVERIFY(asset.getThumbnail().isNull());
        QVERIFY(asset.getPreviewsIconsList().isEmpty());
        QVERIFY(asset.getPreviewsFileList().isEmpty());
    }

    void replacementIconComesFromTheResources()
    {
        const QIcon icon = AssetDecorator::getThumbnailReplacement();
        QVERIFY(!icon.isNull());
        // value(0) returns an invalid size when the icon offers none, so an icon without a picture
        // fails the comparison instead of reading past the end of an empty list.
        QCOMPARE(icon.availableSizes().value(0), QSize(128, 128));
    }

    void dates()
    {
        AssetClass asset(nullptr);
        asset.setPostEditDate(QStringLiteral("2020-05-17T08:30:00.000Z"));
        QCOMPARE(asset.getPostEditDate(), QStringLiteral("2020-05-17T08:30:00.000Z"));
        // 1589697000 is 06:30 UTC on that day, which matches the text's 08:30 in a zone two hours
        // ahead. The upload number further down, 1577833200, is 23:00 UTC on the day before, one
        // hour ahead in January.
        QCOMPARE(asset.getPostEditDateInt(), qint64(1589697000));
        asset.setPostEditDate(QStringLiteral("yesterday"));
        // Text that is no date gives 0 seconds rather than keeping the number of the previous
        // date. An empty upload date is treated the same way.
        QCOMPARE(asset.getPostEditDateInt(), qint64(0));
        asset.setFileUploadDate(QStringLiteral("2020-01-01T00:00:00.000Z"));
        QCOMPARE(asset.getFileUploadDateId(), quint64(1577833200));
        asset.setFileUploadDate(QString());
        QCOMPARE(asset.getFileUploadDateId(), quint64(0));
    }

    void fullNameSplit()
    {
        AssetClass asset(nullptr);
        // With true the full name is also split at its last dot into name and extension, so
        // "chair.v2.zip" gives "chair.v2" and "zip".
        asset.setFileFullName(QStringLiteral("chair.v2.zip"), true);
        QCOMPARE(asset.getFileName(), QStringLiteral("chair.v2"));
        QCOMPARE(asset.getFileExtension(), QStringLiteral("zip"));
        // With false just the full name is stored. The name from the earlier call stays, so the
        // two can differ until a call with true.
        asset.setFileFullName(QStringLiteral("table.rar"), false);
        QCOMPARE(asset.getFileFullName(), QStringLiteral("table.rar"));
        QCOMPARE(asset.getFileName(), QStringLiteral("chair.v2"));
    }

    // Sets the fields with values chosen to differ from their defaults, so a key forgotten by the
    // writer or the reader shows up as a default in the copy.
    void assetObjectRoundTrip()
    {
        AssetClass original(nullptr);
        original.setThumbnail(QStringLiteral("wp/chair.jpg"));
        original.setPreviewsFileList({"p1-300x300.png", "p2-300x300.png"}, false);
        // Above 2147483647, the largest signed 32-bit value, so an id narrowed to int on either
        // path would come back changed. The category id 2147483648 and the 3 GiB file size serve
        // the same purpose.
        original.setPostId(3000000000LL);
        original.setMongoId(QStringLiteral("5ec0f3a2b1"));
        original.setPrice(12.5);
        original.setPostEditDate(QStringLiteral("2020-05-17T08:30:00.000Z"));
        original.setPostTitle(QStringLiteral("Chair"));
        original.setPostDescription(QStringLiteral("An oak chair"));
        original.setModelPolys(QStringLiteral("12 400"));
        original.setModelType(QStringLiteral("material"));
        original.setModelMesh(QStringLiteral("quads"));
        original.pushCategoryId(4);
        original.pushCategoryId(2147483648LL);
        original.pushTagsId(8);
        original.setFileQueedStatus(true);
        original.setFilePausedStatus(true);
        original.setFileFavoriteStatus(true);
        original.setFileSelectedStatus(true);
        original.setChunksSize(1048576);
        original.setChunksSaved(3);
        // The total is stored as given and not worked out from the other two: 3 GiB in chunks of 1
        // MiB would make 3072, not 2900.
        original.setChunksTotal(2900);
        original.setFileSize(3LL * 1024 * 1024 * 1024);
        original.setFileMd5(QStringLiteral("0123456789abcdef0123456789abcdef"));
        original.setFileUploadDate(QStringLiteral("2020-01-01T00:00:00.000Z"));
        original.setFileFullName(QStringLiteral("chair.zip"), true);
        original.setFilePath(QStringLiteral("/nowhere/downloads"));

        const QJsonObject written = throughText(original.dataWrapper());
        // The key counts pin the shape of the cache object, layer by layer. A key added to a layer
        // or taken out of it needs its count changed here, and a setter and a check in this test
        // to cover it.
        QCOMPARE(written.value("AssetDecorator").toObject().size(), 3);
        QCOMPARE(written.value("AssetBasic").toObject().size(), 11);
        QCOMPARE(written.value("AssetFile").toObject().size(), 18);

        AssetClass copy(nullptr);
        QVERIFY(copy.dataUnwrapper(written));
        // What is stored is the finished rendition name, not the path it came from. The reader has
        // to take it unchanged, or the size would be inserted a second time.
        QCOMPARE(copy.getThumbnailName(), QStringLiteral("chair-150x150.jpg"));
        QCOMPARE(copy.getThumbnailExtension(), QStringLiteral("jpg"));
        QCOMPARE(copy.getPreviewsFileList(), original.getPreviewsFileList());
        QCOMPARE(copy.getPostId(), qint64(3000000000LL));
        QCOMPARE(copy.getMongoId(), original.getMongoId());
        QCOMPARE(copy.getPrice(), 12.5);
        QCOMPARE(copy.getPostEditDateInt(), original.getPostEditDateInt());
        QCOMPARE(copy.getPostTitle(), original.getPostTitle());
        QCOMPARE(copy.getPostDescription(), original.getPostDescription());
        QCOMPARE(copy.getModelPolys(), original.getModelPolys());
        QCOMPARE(copy.getModelType(), AssetClass::MATERIAL);
        QCOMPARE(copy.getModelMesh(), original.getModelMesh());
        QCOMPARE(copy.getTaxonomyIdList(), original.getTaxonomyIdList());
        QCOMPARE(copy.getTaxonomyTagsIdList(), original.getTaxonomyTagsIdList());
        QVERIFY(copy.getFileQueedStatus());
        QVERIFY(copy.getFilePausedStatus());
        QVERIFY(copy.getFileFavoriteStatus());
        QVERIFY(copy.getFileSelectedStatus());
        QCOMPARE(copy.getChunksSize(), quint64(1048576));
        QCOMPARE(copy.getChunksSaved(), quint64(3));
        QCOMPARE(copy.getChunksTotal(), quint64(2900));
        QCOMPARE(copy.getSingleFileSize(), 3LL * 1024 * 1024 * 1024);
        QCOMPARE(copy.getFileMd5(), original.getFileMd5());
        QCOMPARE(copy.getFileUploadDateId(), original.getFileUploadDateId());
        QCOMPARE(copy.getFileFullName(), QStringLiteral("chair.zip"));
        QCOMPARE(copy.getFileName(), QStringLiteral("chair"));
        QCOMPARE(copy.getFileExtension(), QStringLiteral("zip"));
        QCOMPARE(copy.getFilePath(), QStringLiteral("/nowhere/downloads"));
        // Written again, the record gives the same object.
        QCOMPARE(throughText(copy.dataWrapper()), written);
    }

    // An id of 0 counts as unset. Once a record has another id, the JSON can still fill its other
    // fields, such as the title here, but cannot turn it into a different post.
    void postIdIsTakenOnlyWhileUnset()
    {
        AssetClass asset(nullptr);
        asset.setPostId(11);
        QVERIFY(asset.setBasicFromJson(parse(R"({"post_id":22,"title":"T"})")));
        QCOMPARE(asset.getPostId(), qint64(11));
        QCOMPARE(asset.getPostTitle(), QStringLiteral("T"));
        AssetClass fresh(nullptr);
        QVERIFY(fresh.setBasicFromJson(parse(R"({"post_id":22})")));
        QCOMPARE(fresh.getPostId(), qint64(22));
    }

    // None of these rows holds a value the basic layer can use, so the fields must keep what the
    // test gave them. A plain conversion would not do: Qt turns a null or a number into an empty
    // string, which would wipe the title "old".
    void basicLayerSkipsWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("strings as numbers") << QByteArray(R"({"post_id":"22","price":"9.5","title":7,"mongo_id":5})");
        QTest::newRow("nulls") << QByteArray(R"({"post_id":null,"price":null,"title":null,"modelType":null})");
        QTest::newRow("lists as objects") << QByteArray(R"({"taxonomyCategoryList":{"a":1},"taxonomyTagsList":"5,7"})");
        // A fraction is not rounded or cut: post_id 1.5 leaves the id at 0 instead of 1, and the
        // type stays at 2.
        QTest::newRow("fractional type and id") << QByteArray(R"({"modelType":2.5,"post_id":1.5})");
        QTest::newRow("unknown keys") << QByteArray(R"({"something":1})");
    }
    void basicLayerSkipsWrongTypes()
    {
        QFETCH(QByteArray, json);
        AssetClass asset(nullptr);
        asset.setMongoId(QStringLiteral("m"));
        asset.setPrice(3.0);
        asset.setPostTitle(QStringLiteral("old"));
        asset.setModelType(qint64(2));
        asset.pushCategoryId(1);
        asset.pushTagsId(2);
        // The result is true even though nothing was taken. It reports that the layer had keys,
        // not that a key was understood.
        QVERIFY(asset.setBasicFromJson(parse(json)));
        QCOMPARE(asset.getPostId(), qint64(0));
        QCOMPARE(asset.getMongoId(), QStringLiteral("m"));
        QCOMPARE(asset.getPrice(), 3.0);
        QCOMPARE(asset.getPostTitle(), QStringLiteral("old"));
        QCOMPARE(asset.getModelType(), AssetClass::MODEL);
        QCOMPARE(asset.getTaxonomyIdList(), (QList<qint64>{1}));
        QCOMPARE(asset.getTaxonomyTagsIdList(), (QList<qint64>{2}));
    }

    // An array replaces the list rather than adding to it, so 99 disappears. From 5, 5, "6", 7,
    // 7.5 and null, the text, the fraction and the null are dropped and the repeated 5 is kept
    // once. The type may also be given as text.
    void idArraysKeepWholeNumbersOnce()
    {
        AssetClass asset(nullptr);
        asset.pushTagsId(99);
        QVERIFY(asset.setBasicFromJson(parse(R"({"taxonomyTagsList":[5,5,"6",7,7.5,null],"modelType":"Bundle"})")));
        QCOMPARE(asset.getTaxonomyTagsIdList(), (QList<qint64>{5, 7}));
        QCOMPARE(asset.getModelType(), AssetClass::BUNDLE);
    }

    void decoratorLayerReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("previews");
        // When thumbnail and extension are both strings, the name is taken as a finished rendition
        // name. That is the form the writer produces.
        QTest::newRow("both names: taken as stored")
            << QByteArray(R"({"thumbnail":"chair-150x150.jpg","thumbnailExtension":"jpg"})") << "chair-150x150.jpg"
            << "jpg" << QStringList{"old"};
        QTest::newRow("no extension: derived like a server path")
            << QByteArray(R"({"thumbnail":"wp/chair.png"})") << "chair-150x150.png" << "png" << QStringList{"old"};
        // An extension that is not a string counts as absent, so the thumbnail is handled as a
        // server path and its extension is derived from it.
        QTest::newRow("extension of another type: derived")
            << QByteArray(R"({"thumbnail":"chair.png","thumbnailExtension":1})") << "chair-150x150.png" << "png"
            << QStringList{"old"};
        // The extension is accepted only together with a usable thumbnail. Taking "gif" alone
        // would leave it contradicting the stored name "t-150x150.jpg".
        QTest::newRow("thumbnail of another type: unchanged")
            << QByteArray(R"({"thumbnail":3,"thumbnailExtension":"gif"})") << "t-150x150.jpg" << "jpg"
            << QStringList{"old"};
        QTest::newRow("preview list keeps strings only")
            << QByteArray(R"({"previewsFileList":["a",1,"b",null]})") << "t-150x150.jpg" << "jpg"
            << QStringList{"a", "b"};
        QTest::newRow("preview list of another type: unchanged")
            << QByteArray(R"({"previewsFileList":"a"})") << "t-150x150.jpg" << "jpg" << QStringList{"old"};
    }
    void decoratorLayerReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QStringList, previews);
        AssetClass asset(nullptr);
        // Goes through the path rule, so the starting name is "t-150x150.jpg", which the rows for
        // an unchanged thumbnail expect.
        asset.setThumbnail(QStringLiteral("t.jpg"));
        asset.setPreviewsFileList({"old"}, false);
        QVERIFY(asset.setDecoratorFromJson(parse(json)));
        QCOMPARE(asset.getThumbnailName(), name);
        QCOMPARE(asset.getThumbnailExtension(), extension);
        QCOMPARE(QStringList(asset.getPreviewsFileList()), previews);
    }

    // Wrongly typed values are skipped one key at a time, so the valid fileQueed in the same
    // object still takes effect. A chunk size of -4 is refused as well; converted to quint64 it
    // would become 18446744073709551612.
    void fileLayerSkipsWrongTypes()
    {
        AssetClass asset(nullptr);
        asset.setFileFavoriteStatus(true);
        asset.setFileSize(77);
        asset.setChunksSize(5);
        asset.setFileMd5(QStringLiteral("abc"));
        // Bytes read and progress describe a transfer in progress. Reading the file layer sets
        // both back to 0 although the JSON names neither, so a record loaded from the cache does
        // not show old progress.
        asset.setBytesRead(10);
        asset.setSingleProgress(40);
        QVERIFY(asset.setFileFromJson(parse(
            R"({"fileFavorite":"false","fileSize":"12","chunkSize":-4,"fileMd5":false,"fileQueed":true})")));
        QVERIFY(asset.getFileFavoriteStatus());
        QVERIFY(asset.getFileQueedStatus());
        QCOMPARE(asset.getSingleFileSize(), qint64(77));
        QCOMPARE(asset.getChunksSize(), quint64(5));
        QCOMPARE(asset.getFileMd5(), QStringLiteral("abc"));
        QCOMPARE(asset.getBytesRead(), quint64(0));
        QCOMPARE(asset.getSingleProgress(), quint32(0));
    }

    // An empty object returns false, in contrast to an object with just unknown keys, which
    // returns true. The full reader depends on this difference to notice a missing layer.
    void emptyLayerObjectsChangeNothing()
    {
        AssetClass asset(nullptr);
        asset.setPostTitle(QStringLiteral("Chair"));
        // Sets the name directly, without the path rule, so no size is inserted into it.
        asset.setThumbnailName(QStringLiteral("x"));
        asset.setFileSize(5);
        QVERIFY(!asset.setDecoratorFromJson(QJsonObject()));
        QVERIFY(!asset.setBasicFromJson(QJsonObject()));
        QVERIFY(!asset.setFileFromJson(QJsonObject()));
        QCOMPARE(asset.getPostTitle(), QStringLiteral("Chair"));
        QCOMPARE(asset.getThumbnailName(), QStringLiteral("x"));
        QCOMPARE(asset.getSingleFileSize(), qint64(5));
    }

    // The layers are read in the order decorator, basic, file, and reading stops at the first one
    // that is absent. Layers read before that stay applied, so a false result can leave a partly
    // filled record.
    void missingLayerStopsTheReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("decoratorRead");
        QTest::addColumn<bool>("basicRead");
        QTest::addColumn<bool>("fileRead");
        const QByteArray d = R"("AssetDecorator":{"thumbnail":"c-150x150.jpg","thumbnailExtension":"jpg"})";
        const QByteArray b = R"("AssetBasic":{"title":"Chair"})";
        const QByteArray f = R"("AssetFile":{"fileSize":42})";
        QTest::newRow("all three") << "{" + d + "," + b + "," + f + "}" << true << true << true << true;
        QTest::newRow("no file layer") << "{" + d + "," + b + "}" << false << true << true << false;
        // A value that is not an object becomes an empty one when converted, so a list here has
        // the same effect as a missing layer.
        QTest::newRow("file layer not an object") << "{" + d + "," + b + R"(,"AssetFile":[1]})" << false << true
                                                  << true << false;
        QTest::newRow("no basic layer") << "{" + d + "," + f + "}" << false << true << false << false;
        // The decorator comes first, so its absence means that the two layers present in the
        // object are not read either.
        QTest::newRow("no decorator layer") << "{" + b + "," + f + "}" << false << false << false << false;
    }
    void missingLayerStopsTheReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, result);
        QFETCH(bool, decoratorRead);
        QFETCH(bool, basicRead);
        QFETCH(bool, fileRead);
        AssetClass asset(nullptr);
        QCOMPARE(asset.dataUnwrapper(parse(json)), result);
        QCOMPARE(asset.getThumbnailName() == QLatin1String("c-150x150.jpg"), decoratorRead);
        QCOMPARE(asset.getPostTitle() == QLatin1String("Chair"), basicRead);
        QCOMPARE(asset.getSingleFileSize() == 42, fileRead);
    }

    // File name, mesh and description come from outside and are escaped before they go into the
    // rich text. The ellipsis is appended even to an empty or short description, so it does not
    // signal a cut.
    void tooltip_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mesh");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("empty description") << "chair.zip" << "quads" << ""
                                           << "<b>File:</b> chair.zip<br><b>Type:</b> MODEL<br><b>Mesh:</b> quads"
                                              "<br><b>Desc:</b>  [...]";
        QTest::newRow("server markup escaped")
            << "<img src=x>.zip" << "a&b" << "<script>alert(1)</script>"
            << "<b>File:</b> &lt;img src=x&gt;.zip<br><b>Type:</b> MODEL<br><b>Mesh:</b> a&amp;b"
               "<br><b>Desc:</b> &lt;script&gt;alert(1)&lt;/script&gt; [...]";
        // Of 149 letters and three ampersands, the first 150 characters keep one ampersand, which
        // is then escaped. Escaping first would let the cut fall inside the escaped form and show
        // a broken fragment.
        QTest::newRow("long description cut at 150 before escaping")
            << "c.zip" << "" << QString(149, 'x') + "&&&"
            << "<b>File:</b> c.zip<br><b>Type:</b> MODEL<br><b>Mesh:</b> <br><b>Desc:</b> " + QString(149, 'x')
                   + "&amp; [...]";
    }
    void tooltip()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, mesh);
        QFETCH(QString, description);
        QFETCH(QString, tooltip);
        AssetClass asset(nullptr);
        asset.setModelType(qint64(2));
        asset.setFileFullName(fileName, true);
        asset.setModelMesh(mesh);
        asset.setPostDescription(description);
        QCOMPARE(asset.getTooltip(), tooltip);
    }

    // The value is divided by 1024, dropping the remainder, while it is above 1024, and MB is the
    // largest unit. Exactly 1024 therefore stays in bytes, and 5 GiB reads 5120 MB.
    void bytesSuffix_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1024") << qint64(1024) << "1024 B";
        QTest::newRow("1025") << qint64(1025) << "1 KB";
        // 1049599 / 1024 is 1024 once the fraction is dropped, which is not above the limit, so it
        // stays in KB. One byte more gives 1025 and a further division to 1 MB.
        QTest::newRow("1049599") << qint64(1049599) << "1024 KB";
        QTest::newRow("1049600") << qint64(1049600) << "1 MB";
        QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << "5120 MB";
    }
    void bytesSuffix()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AssetClass::getBytesSufiks(bytes), text);
    }

    // --- bundles ---

    void bundleAnswersFromItsMembers_data()
    {
        QTest::addColumn<QList<bool>>("downloaded");
        QTest::addColumn<QList<quint32>>("progress");
        QTest::addColumn<bool>("bundleDownloaded");
        QTest::addColumn<quint32>("bundleProgress");
        QTest::newRow("all downloaded") << QList<bool>{true, true, true} << QList<quint32>{100, 100, 100} << true
                                        << quint32(100);
        QTest::newRow("one missing") << QList<bool>{true, false, true} << QList<quint32>{100, 50, 0} << false
                                     << quint32(50);
        QTest::newRow("mean drops the fraction") << QList<bool>{true, false} << QList<quint32>{100, 99} << false
                                                 << quint32(99);
    }
    void bundleAnswersFromItsMembers()
    {
        QFETCH(QList<bool>, downloaded);
        QFETCH(QList<quint32>, progress);
        QFETCH(bool, bundleDownloaded);
        QFETCH(quint32, bundleProgress);
        DataClass* store = DataClass::getSingleInstance();
        auto* all = new TermTaxonomyClass;
        all->setName(QStringLiteral("all"));
        // As in the shop's database, a term's id and its taxonomy id differ; the
        // posts' tag lists hold taxonomy ids.
        auto* other = new TermTaxonomyClass;
        // This name is the beginning of the bundle's title, so a search that accepts partial
        // matches would pick tag 70 instead of 71.
        other->setName(QStringLiteral("Kitchen"));
        other->setTermId(1070);
        other->setTermTaxonomyId(70);
        auto* tag = new TermTaxonomyClass;
        tag->setName(QStringLiteral("Kitchen SET"));
        tag->setTermId(1071);
        tag->setTermTaxonomyId(71);
        *store->getTagsList() << all << other << tag;

        // A bundle has no direct link to its tag: the tag is the one whose name equals the post
        // title, ignoring case. Its members are the store's other assets that list that tag's
        // taxonomy id.
        auto* bundle = new AssetClass(store);
        bundle->setPostTitle(QStringLiteral("kitchen set"));
        bundle->setModelType(QStringLiteral("bundle"));
        bundle->pushTagsId(71); // the shop tags the bundle's own post too: no member
        store->appendAsset(bundle);
        qint64 expectedSize = 0;
        for (int i = 0; i < downloaded.size(); ++i) {
            auto* member = new AssetClass(store);
            member->setMongoId(QString::number(i));
            member->pushTagsId(71);
            member->setFileDownloadedStatus(downloaded.at(i));
            member->setFileMd5CheckedStatus(downloaded.at(i));
            member->setFileExtractedStatus(downloaded.at(i));
            member->setSingleProgress(progress.at(i));
            // The sizes are 1, 2 and 3 thousand million bytes. Three members add up to 6000000000,
            // which does not fit in 32 bits, so the sum has to be 64-bit.
            member->setFileSize(1000000000LL * (i + 1));
            expectedSize += 1000000000LL * (i + 1);
            store->appendAsset(member);
        }
        // Carries the other tag, and the bundle tag's term id, which no post lists.
        auto* stranger = new AssetClass(store);
        stranger->pushTagsId(70);
        stranger->pushTagsId(1071);
        store->appendAsset(stranger);

        QCOMPARE(bundle->getFileDownloadedStatus(), bundleDownloaded);
        QCOMPARE(bundle->getFileMd5CheckedStatus(), bundleDownloaded);
        QCOMPARE(bundle->getFileExtractedStatus(), bundleDownloaded);
        QCOMPARE(bundle->getBundleTag(), qint64(71));
        QCOMPARE(bundle->getBundleAssets().size(), downloaded.size());
        QCOMPARE(bundle->getFileSize(), expectedSize);
        QCOMPARE(bundle->getProgress(), bundleProgress);
        // Setting progress on a bundle does not touch its own field. The getters with Single in
        // their name read the record's own values, which stay at 0 and false here even in the row
        // where the bundle reports itself as downloaded.
        bundle->setProgress(7);
        QCOMPARE(bundle->getSingleProgress(), quint32(0));
        QVERIFY(!bundle->getSingleFileDownloadedStatus());
    }

    void bundleWithoutMembers()
    {
        DataClass* store = DataClass::getSingleInstance();
        auto* bundle = new AssetClass(store);
        bundle->setPostTitle(QStringLiteral("Lonely"));
        bundle->setModelType(qint64(4));
        store->appendAsset(bundle);
        // Nothing to download, nothing on disk: not done, whatever its own flags say.
        bundle->setFileDownloadedStatus(true);
        bundle->setFileMd5CheckedStatus(true);
        bundle->setFileExtractedStatus(true);
        QVERIFY(!bundle->getFileDownloadedStatus());
        QVERIFY(!bundle->getFileMd5CheckedStatus());
        QVERIFY(!bundle->getFileExtractedStatus());
        QCOMPARE(bundle->getFileSize(), qint64(0));
        QCOMPARE(bundle->getProgress(), quint32(0));
        // -1 stands for no matching tag. The failed search must not be remembered, because tags
        // can arrive after the bundle has first been asked.
        QCOMPARE(bundle->getBundleTag(), qint64(-1));

        // A tag that arrives later is still found, and so are tag lists filled
        // later; the members are filled once.
        auto* tag = new TermTaxonomyClass;
        tag->setName(QStringLiteral("LONELY"));
        tag->setTermId(1005);
        tag->setTermTaxonomyId(5);
        store->getTagsList()->append(tag);
        auto* member = new AssetClass(store);
        member->setFileSize(10);
        member->setFileDownloadedStatus(true);
        member->setFileMd5CheckedStatus(true);
        member->setFileExtractedStatus(true);
        store->appendAsset(member);
        // The tag exists by now but no asset lists it. The empty result must not be kept as the
        // final member list, or the next step would still give 0.
        QCOMPARE(bundle->getFileSize(), qint64(0));
        QCOMPARE(bundle->getBundleTag(), qint64(5));
        member->pushTagsId(5);
        QCOMPARE(bundle->getFileSize(), qint64(10));
        QVERIFY(bundle->getFileDownloadedStatus());
        auto* late = new AssetClass(store);
        late->pushTagsId(5);
        late->setFileSize(20);
        store->appendAsset(late);
        // The first non-empty member list is kept, so the late asset is left out although it
        // carries the tag: the size stays 10 instead of 30. Assets have to be in the store with
        // their tags before a bundle is first asked.
        QCOMPARE(bundle->getFileSize(), qint64(10));
        QCOMPARE(bundle->getBundleAssets(), (QList<AssetClass*>{member}));
    }

    // For a type other than bundle, the same getters return the record's own fields and need no
    // store. The flags are independent: marking the file as downloaded does not mark its checksum
    // as checked.
    void plainRecordAnswersForItself()
    {
        AssetClass asset(nullptr);
        asset.setModelType(qint64(2));
        asset.setFileSize(123);
        asset.setProgress(55);
        asset.setFileDownloadedStatus(true);
        QCOMPARE(asset.getFileSize(), qint64(123));
        QCOMPARE(asset.getProgress(), quint32(55));
        QVERIFY(asset.getFileDownloadedStatus());
        QVERIFY(!asset.getFileMd5CheckedStatus());
        QVERIFY(asset.getBundleAssets().isEmpty());
    }
};

// Creates the application object before the tests run, which the pixmaps and icons above need. The
// moc file is included below because the Q_OBJECT class is declared in a source file, not in a
// header.
QTEST_MAIN(TestAssetRecord)
#include "tst_assetrecord.moc"
