// The server's replies as the client reads them: the envelope and the reply kinds,
// and what each kind puts into the catalogue store, with the wire's type rules.
#include "AssetClass.h"
#include "DataClass.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "RemoteClientJson.h"
#include "TermTaxonomyClass.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// The store is one object for the whole program, so what a test puts into it is still there for
// the next one. Tests therefore load or set the values they check instead of counting on an empty
// store.
DataClass* store()
{
    return DataClass::getSingleInstance();
}

// Runs one reply through a parser that is gone on return, so results are read from the returned
// kind, the optional error text and the store. With error left null the text is dropped.
int parse(const QByteArray& reply, DataModel* model, QString* error = nullptr)
{
    RemoteClientJson parser(reply, model);
    const int kind = parser.Start();
    if (error)
        *error = parser.getErrorString();
    return kind;
}

// Puts data into the envelope as it stands, with no quoting or checking, so the caller passes
// finished JSON: "42" becomes {"success":true,"data":42}.
QByteArray success(const QByteArray& data)
{
    return "{\"success\":true,\"data\":" + data + "}";
}
} // namespace

// Each test feeds reply texts to the parser and then looks at the kind it returned and at the
// state of the shared store. A function ending in _data fills a table, and Qt Test runs the
// function of the same name once per row.
class TestRemoteClientJson : public QObject
{
    Q_OBJECT
private:
    // One model serves all tests. It is made in initTestCase, before any test runs, and the test
    // object owns it as its parent.
    DataModel* m_model = nullptr;

    // Three assets 1001..1003 with mongo ids m1..m3, 1002 remembered as favourite
    // and 1003 as queued from the last run.
    void loadThreePosts()
    {
        // The remembered ids go in before the posts, because it is the posts reply that creates
        // the records whose favourite and queued states are checked later.
        store()->unwrappDataModel(QJsonDocument::fromJson(R"({"FavoritesList":[1002],"QueedList":[1003]})"));
        const QByteArray reply1 = R"({"posts":[{"post_id":1001,"mongo_id":"m1","title":"Oak chair"},
                                            {"post_id":1002,"mongo_id":"m2","title":"Pine table"},
                                            {"post_id":1003,"mongo_id":"m3","title":"Brass lamp"}]})";
        // A comparison that fails in this helper records the failure and returns from the helper
        // only; the calling test still goes on.
        QCOMPARE(parse(success(reply1), m_model), 3);
        QCOMPARE(store()->getAssetsList()->size(), 3);
    }
    // Looks the record up in the current list at each call. A posts reply makes new records, so a
    // pointer taken before loadThreePosts does not stand for the record loaded after it.
    AssetClass* asset(qint64 postId) { return store()->getAssetByPostId(quint64(postId)); }

private slots:
    void initTestCase() { m_model = new DataModel(this); }

    void envelopeAndKind_data();
    void envelopeAndKind();
    void postsFillNewRecords();
    void readsWhatQtsReaderReads_data();
    void readsWhatQtsReaderReads();
    void fileListReadsSizesAndNames();
    void detailsAndRelations();
    void replyAnnouncesTheRowsItChanged_data();
    void replyAnnouncesTheRowsItChanged();
    void sortedViewFollowsAPriceReply();
    void imageNames();
    void buyBalanceAndOwned();
    void loginResult_data();
    void loginResult();
};

// In these rows -1 is a text that cannot be read as a reply at all, -3 to -6 are replies that were
// read but turned down, and positive numbers are the recognised kinds.
void TestRemoteClientJson::envelopeAndKind_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("{\"success\":tr") << -1 << "";
    QTest::newRow("top-level array") << QByteArray("[1,2]") << -3 << "";
    QTest::newRow("top-level number") << QByteArray("42") << -1 << "";
    QTest::newRow("text after the object") << QByteArray(R"({"success":true,"data":{}} x)") << -1 << "";
    // The error text is compared letter for letter, so the spelling in this column has to follow
    // the parser's message exactly.
    QTest::newRow("no success") << QByteArray(R"({"data":{"balance":"1"}})") << -3
                                << "ERROR: Unknown srv msg [no:field::succes]";
    QTest::newRow("no data") << QByteArray(R"({"success":true})") << -3 << "ERROR: Srv msg incomplete [no:field::data]";
    // An array as data has its own message and -3, while a number as data, two rows below, ends
    // like an empty object with -5 and no message.
    QTest::newRow("data array") << success("[]") << -3 << "ERROR: Wanted [data:object] got [data:array]";
    QTest::newRow("empty data") << success("{}") << -5 << "";
    QTest::newRow("data not an object") << success("42") << -5 << "";
    // Only a JSON boolean counts as success. The text "true" gives -4 although the balance beside
    // it would otherwise make this kind 11.
    QTest::newRow("success as text") << QByteArray(R"({"success":"true","data":{"balance":"1"}})") << -4
                                     << "ERROR: Server returned error string";
    QTest::newRow("failure without data") << QByteArray(R"({"success":false})") << -3 << "";
    QTest::newRow("error object") << success(R"({"error":"busy"})") << -6 << "";
    // Both keys are present and the files key decides, giving 2 and not 3. Its value is a plain 7,
    // so the kind follows from the key being there and not from the type of its value; the rows
    // below use 0 or null in the same way.
    QTest::newRow("files before posts") << success(R"({"posts":[],"files":7})") << 2 << "";
    QTest::newRow("categories") << success(R"({"categoriesList":null})") << 1 << "";
    QTest::newRow("category relations") << success(R"({"categoriesRelation":0})") << 7 << "";
    QTest::newRow("tags") << success(R"({"tagsList":0})") << 8 << "";
    QTest::newRow("tag relations") << success(R"({"tagsRelation":0})") << 9 << "";
    QTest::newRow("details") << success(R"({"details":0})") << 4 << "";
    QTest::newRow("images") << success(R"({"images":0})") << 5 << "";
    // asset_id together with balance means a purchase, 12; balance alone, in the next row, is 11.
    // The purchase has to be recognised first, or it would pass for a balance reply.
    QTest::newRow("buy") << success(R"({"asset_id":5,"balance":5})") << 12 << "";
    QTest::newRow("balance") << success(R"({"balance":5})") << 11 << "";
    QTest::newRow("owned") << success(R"({"ownedAssets":0})") << 13 << "";
    // An error beside auth is a login result, 6, whereas an error alone is -6. This lets a refused
    // login reach the login handling with its reason.
    QTest::newRow("login before error") << success(R"({"error":"x","auth":false})") << 6 << "";
}

// Builds the parser itself instead of calling parse(), because isOk() is checked before Start()
// runs.
void TestRemoteClientJson::envelopeAndKind()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);
    QFETCH(QString, error);
    RemoteClientJson parser(reply, m_model);
    // isOk() tells only whether the text could be read: the top-level array passes here and is
    // turned down later by Start() with -3.
    QCOMPARE(parser.isOk(), kind != -1);
    QCOMPARE(parser.Start(), kind);
    QCOMPARE(parser.getErrorString(), error);
}

void TestRemoteClientJson::postsFillNewRecords()
{
    loadThreePosts();
    AssetClass* chair = asset(1001);
    QVERIFY(chair);
    QCOMPARE(chair->getPostTitle(), QString("Oak chair"));
    QCOMPARE(store()->getAssetByMongoId("m2"), asset(1002));
    QVERIFY(!chair->getFileFavoriteStatus());
    QVERIFY(asset(1002)->getFileFavoriteStatus());
    QVERIFY(asset(1003)->getFileQueedStatus());
    // A QPointer turns null when its object is deleted, so the check after the next load shows
    // whether the old record is still alive.
    QPointer<AssetClass> old = chair;

    // A new list replaces the old one; the old records stay alive (others may hold them).
    const QByteArray reply2 = R"({"posts":[7,{"title":"no id"},{"post_id":"1005","title":"text id",
                                "thumbnail":"2020/05/chair.large.jpg","post_status":"Pending",
                                "post_date":"2020-05-17T08:30:00.000Z"},{"post_id":4294967296}]})";
    // Four entries give two records. The bare 7 is no object and the second entry has no post_id,
    // so both are skipped; an id of the wrong type or size keeps its record, with post id 0.
    QCOMPARE(parse(success(reply2), m_model), 3);
    QCOMPARE(store()->getAssetsList()->size(), 2);
    AssetClass* textId = store()->getAssetsList()->at(0);
    QCOMPARE(textId->getPostId(), 0);
    // The folder part is dropped and the size goes in front of the last dot, so the earlier dot in
    // "chair.large" stays part of the name.
    QCOMPARE(textId->getThumbnailName(), QString("chair.large-150x150.jpg"));
    QCOMPARE(textId->getPostStatus(), 2u);
    QCOMPARE(textId->getPostEditDate(), QString("2020-05-17T08:30:00.000Z"));
    QCOMPARE(store()->getAssetsList()->at(1)->getPostId(), 0); // beyond 32 bits
    QVERIFY(old);

    // An empty array is a valid list and clears the records of the load before.
    QCOMPARE(parse(success(R"({"posts":[]})"), m_model), 3);
    QVERIFY(store()->getAssetsList()->isEmpty());
    QCOMPARE(parse(success(R"({"posts":{}})"), m_model), 3); // not an array: nothing changes
    QVERIFY(store()->getAssetsList()->isEmpty());
}

// Texts that Qt's JSON reader takes and a strict reader may not: each is read
// as Qt reads it.
void TestRemoteClientJson::readsWhatQtsReaderReads_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("postId");
    QTest::addColumn<QString>("title");
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + success(R"({"posts":[{"post_id":7,"title":"Oak"}]})") << 7
                                     << "Oak";
    // The oversized number sits in a field that is not checked here; it must not cost the record
    // its id or title.
    QTest::newRow("integer beyond 64 bits")
        << success(R"({"posts":[{"post_id":7,"title":"Oak","views":123456789012345678901234}]})") << 7 << "Oak";
    // The id cannot be held, so it reads as 0, but the entry still makes a record with its title.
    QTest::newRow("id beyond 64 bits") << success(R"({"posts":[{"post_id":123456789012345678901234,"title":"Oak"}]})")
                                       << 0 << "Oak";
    // The raw string leaves the escapes to the JSON reader. The first is half of a surrogate pair
    // and becomes U+FFFD; the second is an escaped backslash followed by ordinary letters and
    // stays as text.
    QTest::newRow("lone surrogate") << success(R"({"posts":[{"post_id":7,"title":"Oak \ud800 \\ud800"}]})") << 7
                                    << QString("Oak \uFFFD \\ud800");
    // The later value wins.
    QTest::newRow("key given twice") << success(R"({"posts":[{"post_id":7,"title":"Oak","title":"Pine"}]})") << 7
                                     << "Pine";
}

// Each row's posts reply replaces the whole list, so one record is expected whatever the row
// before left behind.
void TestRemoteClientJson::readsWhatQtsReaderReads()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, postId);
    QFETCH(QString, title);
    QCOMPARE(parse(reply, m_model), 3);
    QCOMPARE(store()->getAssetsList()->size(), 1);
    QCOMPARE(store()->getAssetsList()->first()->getPostId(), postId);
    QCOMPARE(store()->getAssetsList()->first()->getPostTitle(), title);
}

void TestRemoteClientJson::fileListReadsSizesAndNames()
{
    loadThreePosts();
    const QByteArray reply3 = R"({"files":[
        {"_id":"m1","chunkSize":261120,"uploadDate":"2020-05-17T08:30:00.000Z","length":3221225472,
         "md5":"0123456789abcdef0123456789abcdef","filename":"oak chair.zip"},
        {"_id":"m2","chunkSize":4294967296,"length":2048},
        {"_id":"m3","length":"12"},
        {"_id":"nobody","filename":"x.zip"},
        {"filename":"no id.zip"}]})";
    // Values of the last load, so that a value read as 0 is told from one left alone.
    asset(1002)->setChunksSize(7);
    // The reply gives this length as the text "12". Starting from 99 shows that such a value is
    // stored as 0 and does not leave the old size in place.
    asset(1003)->setFileSize(99);
    // Entries find their record by _id, matched to the mongo id of the posts reply. An unknown _id
    // or none at all changes no record and does not alter the returned kind.
    QCOMPARE(parse(success(reply3), m_model), 2);
    AssetClass* chair = asset(1001);
    // 3221225472 is above 2147483647, the largest signed 32-bit value, so the size must be carried
    // in 64 bits all the way.
    QCOMPARE(chair->getSingleFileSize(), Q_INT64_C(3221225472)); // 3 GiB stays 3 GiB
    QCOMPARE(chair->getChunksSize(), quint64(261120));
    QCOMPARE(chair->getFileMd5(), QString("0123456789abcdef0123456789abcdef"));
    QCOMPARE(chair->getFileFullName(), QString("oak chair.zip"));
    QCOMPARE(chair->getFileName(), QString("oak chair"));
    QCOMPARE(chair->getFileExtension(), QString("zip"));

    AssetClass* table = asset(1002);
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold. It is stored as 0,
    // replacing the 7 set above.
    QCOMPARE(table->getChunksSize(), quint64(0)); // out of the 32-bit range
    QCOMPARE(table->getSingleFileSize(), Q_INT64_C(2048));
    // Missing texts are filled with "0" and not left empty.
    QCOMPARE(table->getFileUploadDate(), QString("0"));
    QCOMPARE(table->getFileMd5(), QString("0"));
    // An entry without a filename gets a made-up one. Its number counts from 0, so the second
    // entry has 1 and the third has 2.
    QCOMPARE(table->getFileFullName(), QString("unknownFileName_1.fbx"));

    QCOMPARE(asset(1003)->getSingleFileSize(), Q_INT64_C(0)); // a text is no number
    QCOMPARE(asset(1003)->getFileFullName(), QString("unknownFileName_2.fbx"));
}

void TestRemoteClientJson::detailsAndRelations()
{
    loadThreePosts();
    const QByteArray reply4 = R"({"details":[
        {"post_id":1001,"meta_key":"_Asset_PRICE","meta_value":"12.50"},
        {"post_id":1001,"meta_key":"_asset_type_value","meta_value":"Bundle"},
        {"post_id":1001,"meta_key":"_manager_description","meta_value":"A chair"},
        {"post_id":1001,"meta_key":"_polycount_value","meta_value":"1200"},
        {"post_id":1001,"meta_key":"_asset_mesh_value","meta_value":"quads"},
        {"post_id":1001,"meta_key":"_edit_lock","meta_value":"1"},
        {"post_id":"1002","meta_key":"_asset_price","meta_value":"9"},
        {"post_id":1002,"meta_key":"_asset_price","meta_value":"free"},
        {"post_id":1002,"meta_key":"_MANAGER_DE\u017FCRIPTION","meta_value":"A table"},
        {"post_id":1002,"meta_key":"_manager_d\u00E9scription","meta_value":"not a description"},
        {"post_id":1003,"meta_key":"_asset_price"}]})";
    // Keys are compared without regard to letter case, which is why "_Asset_PRICE" sets the price.
    // Entries apply only with a numeric post_id that belongs to a loaded asset.
    QCOMPARE(parse(success(reply4), m_model), 4);
    AssetClass* chair = asset(1001);
    QCOMPARE(chair->getPrice(), 12.5);
    QCOMPARE(chair->getModelType(), AssetBasic::BUNDLE);
    QCOMPARE(chair->getPostDescription(), QString("A chair"));
    QCOMPARE(chair->getModelPolys(), QString("1200"));
    QCOMPARE(chair->getModelMesh(), QString("quads"));
    QCOMPARE(asset(1002)->getPrice(), 0.0); // the string post id was skipped; "free" is no number
    // The accented key comes later in the reply, so if accents were ignored its value would have
    // replaced "A table".
    QCOMPARE(asset(1002)->getPostDescription(), QString("A table")); // a long s is an "s" in any letter case
    QCOMPARE(asset(1003)->getPrice(), 0.0);

    const QByteArray reply5 = R"({"categoriesRelation":[{"object_id":1001,"term_taxonomy_id":12},
        {"object_id":1001,"term_taxonomy_id":12},{"object_id":1001,"term_taxonomy_id":14},
        {"object_id":9999,"term_taxonomy_id":12},{"object_id":1002}]})";
    QCOMPARE(parse(success(reply5), m_model), 7);
    // The repeated 12 is kept once and 14 follows in reply order. The outer brackets keep the
    // comma in the list from splitting the macro's arguments.
    QCOMPARE(chair->getTaxonomyIdList(), (QList<qint64>{12, 14}));
    QVERIFY(asset(1002)->getTaxonomyIdList().isEmpty());
    // Tag ids go to a list of their own: 201 must not appear among the categories, nor on the
    // chair.
    QCOMPARE(parse(success(R"({"tagsRelation":[{"object_id":1002,"term_taxonomy_id":201}]})"), m_model), 9);
    QCOMPARE(asset(1002)->getTaxonomyTagsIdList(), (QList<qint64>{201}));
    QVERIFY(chair->getTaxonomyTagsIdList().isEmpty());

    const QByteArray reply6 = R"({"categoriesList":[{"term_id":111,"term_taxonomy_id":11,"parent":0,"name":"Furniture"}],
                              "tagsList":[]})";
    // With both lists in one reply the categories decide the kind, 1 and not 8.
    QCOMPARE(parse(success(reply6), m_model), 1);
    // One category was sent but two are held: the list has an entry of its own at index 0, and the
    // sent ones follow it.
    QCOMPARE(store()->getCategoriesList()->size(), 2);
    QCOMPARE(store()->getCategoriesList()->at(1)->getName(), QString("Furniture"));
}

// Views and the main filter's caches learn of a reply's changes from the
// table: one dataChanged per reply, over the rows it changed.
void TestRemoteClientJson::replyAnnouncesTheRowsItChanged_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("firstRow"); // -1: no signal
    QTest::addColumn<int>("lastRow");
    QTest::newRow("file list, one file") << QByteArray(R"({"files":[{"_id":"m2","length":2048}]})") << 2 << 1 << 1;
    // The files name rows 2 and 0, in that order. The one signal spans 0 to 2, so it also takes in
    // row 1, which did not change.
    QTest::newRow("file list, rows apart") << QByteArray(R"({"files":[{"_id":"m3","length":5},{"_id":"m1","length":7}]})")
                                           << 2 << 0 << 2;
    QTest::newRow("details") << QByteArray(R"({"details":[{"post_id":1003,"meta_key":"_asset_price","meta_value":"4"}]})")
                             << 4 << 2 << 2;
    QTest::newRow("categories") << QByteArray(R"({"categoriesRelation":[{"object_id":1001,"term_taxonomy_id":12}]})")
                                << 7 << 0 << 0;
    QTest::newRow("tags") << QByteArray(R"({"tagsRelation":[{"object_id":1002,"term_taxonomy_id":201}]})") << 9 << 1 << 1;
    QTest::newRow("owned") << QByteArray(R"({"ownedAssets":[{"post_id":1002},{"post_id":1001}]})") << 13 << 0 << 1;
    // The reply is still recognised as details, but with no row changed there must be no signal at
    // all.
    QTest::newRow("details of no asset")
        << QByteArray(R"({"details":[{"post_id":9999,"meta_key":"_asset_price","meta_value":"4"}]})") << 4 << -1 << -1;
}

void TestRemoteClientJson::replyAnnouncesTheRowsItChanged()
{
    QFETCH(QByteArray, data);
    QFETCH(int, kind);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    loadThreePosts();
    // The spy starts after the three posts are loaded, so signals from that load are not counted.
    QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
    QCOMPARE(parse(success(data), m_model), kind);
    QCOMPARE(changed.count(), firstRow < 0 ? 0 : 1);
    // With no signal recorded there is no first entry to read, so the row ends here.
    if (firstRow < 0)
        return;
    const QModelIndex topLeft = changed.first().at(0).toModelIndex();
    const QModelIndex bottomRight = changed.first().at(1).toModelIndex();
    QCOMPARE(topLeft.row(), firstRow);
    QCOMPARE(bottomRight.row(), lastRow);
    QCOMPARE(topLeft.column(), 0);
    // The range covers the full width of the table, whichever single field the reply changed.
    QCOMPARE(bottomRight.column(), m_model->columnCount() - 1);
    QVERIFY(changed.first().at(2).value<QVector<int>>().isEmpty()); // every role
}

void TestRemoteClientJson::sortedViewFollowsAPriceReply()
{
    loadThreePosts();
    const QByteArray prices = R"({"details":[{"post_id":1001,"meta_key":"_asset_price","meta_value":"3"},
        {"post_id":1002,"meta_key":"_asset_price","meta_value":"2"},
        {"post_id":1003,"meta_key":"_asset_price","meta_value":"1"}]})";
    // The prices run against the row order, 3, 2 and 1, so the ascending view must be the reverse
    // of the source and cannot match it by chance.
    QCOMPARE(parse(success(prices), m_model), 4);
    DataFilterMain filter;
    filter.setSourceModel(m_model);
    filter.sort(1);
    // Reads the titles through the filter's own rows, so each call gives the order as a view would
    // show it at that moment.
    auto order = [&filter] {
        QStringList titles;
        for (int row = 0; row < filter.rowCount(); ++row)
            titles << filter.index(row, 0).data(TitleRole).toString();
        return titles;
    };
    QCOMPARE(order(), (QStringList{"Brass lamp", "Pine table", "Oak chair"}));
    // No second sort() follows. The lamp goes from 1 to 9.5 and must move from first to last
    // through the model's change signal alone.
    QCOMPARE(parse(success(R"({"details":[{"post_id":1003,"meta_key":"_asset_price","meta_value":"9.5"}]})"), m_model), 4);
    QCOMPARE(order(), (QStringList{"Pine table", "Oak chair", "Brass lamp"}));
    // Column 1 is the one sorted by, and it shows the price with two decimals: 9.5 becomes
    // "9.50cr".
    QCOMPARE(filter.index(2, 1).data().toString(), QStringLiteral("9.50cr"));
}

void TestRemoteClientJson::imageNames()
{
    const QByteArray reply7 = R"({"images":[{"guid":"https://shop/upload/2020/05/chair.jpg"},3,
                              {"guid":"https://shop/upload/a.b.png"},{"src":"x.jpg"}]})";
    // The bare 3 and the entry without guid are skipped, leaving two names out of four entries.
    QCOMPARE(parse(success(reply7), m_model), 5);
    QList<QString> names;
    // The list is copied inside the handler, while the signal is being delivered. The connection
    // is kept so it can be cut afterwards: the store outlives this test, and a later signal would
    // write to a local variable that is gone.
    const auto c = connect(store(), &DataClass::fillImageList,
                           [&names](qulonglong, const QList<QString>* list) { names = *list; });
    store()->imagesListLoaded(7);
    disconnect(c);
    QCOMPARE(names, (QList<QString>{"chair-300x300.jpg", "a.b-300x300.png"}));
}

void TestRemoteClientJson::buyBalanceAndOwned()
{
    loadThreePosts();
    store()->setClientBalance(50.0);
    QSignalSpy bought(store(), &DataClass::itemBought);
    QSignalSpy balance(store(), &DataClass::balanceChanged);

    // A numeric asset_id is recognised as a purchase but not carried out. Nothing is announced and
    // even the balance beside it is left at 50.
    QCOMPARE(parse(success(R"({"asset_id":1001,"balance":"10.00"})"), m_model), 12);
    QCOMPARE(bought.count(), 0);
    QCOMPARE(balance.count(), 0);
    QCOMPARE(store()->getClientBalance(), 50.0);

    QCOMPARE(parse(success(R"({"asset_id":"m1","balance":"37.50","subscribed":true})"), m_model), 12);
    QCOMPARE(bought.count(), 1);
    // The reply names the asset by mongo id, while the signal carries its post id.
    QCOMPARE(bought.first().at(0).toLongLong(), 1001);
    QVERIFY(asset(1001)->getFileOwnedStatus());
    QCOMPARE(store()->getClientBalance(), 37.5);
    QVERIFY(store()->getClientSubscription());

    QCOMPARE(parse(success(R"({"balance":12})"), m_model), 11); // a number, not a text: no change
    QCOMPARE(store()->getClientBalance(), 37.5);
    QVERIFY(store()->getClientSubscription());
    QCOMPARE(parse(success(R"({"balance":"80.25"})"), m_model), 11);
    QCOMPARE(store()->getClientBalance(), 80.25);
    // The accepted balance came without a subscribed field, and that ends the subscription. The
    // refused numeric balance before it left the subscription alone.
    QVERIFY(!store()->getClientSubscription());

    QCOMPARE(parse(success(R"({"ownedAssets":[{"post_id":1002},{"post_id":"1003"},5]})"), m_model), 13);
    QVERIFY(asset(1002)->getFileOwnedStatus());
    // A post id given as text is skipped here too.
    QVERIFY(!asset(1003)->getFileOwnedStatus());
    QVERIFY(asset(1001)->getFileOwnedStatus()); // the list only adds
    // The count is still the one from the purchase: assets marked by the owned list are not
    // announced as bought.
    QCOMPARE(bought.count(), 1);
}

void TestRemoteClientJson::loginResult_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");
    // 1 is the administrator and 0 the customer. The test starts as administrator, so the customer
    // row has to change the type and the rows without a role have to leave it.
    QTest::addColumn<int>("userType");
    QTest::newRow("refused") << QByteArray(R"({"auth":false,"error":"Wrong password"})") << "" << "Wrong password" << 1;
    QTest::newRow("refused without a reason") << QByteArray(R"({"auth":false})") << "" << "" << 1;
    QTest::newRow("administrator in capitals") << QByteArray(R"({"auth":"k1","user_role":"ADMIN"})") << "k1" << ""
                                               << 1;
    QTest::newRow("customer") << QByteArray(R"({"auth":"k2","user_role":"customer"})") << "k2" << "" << 0;
    QTest::newRow("no role keeps the type") << QByteArray(R"({"auth":"k3"})") << "k3" << "" << 1;
    // Only a text is taken as a key. true and 12 leave the key empty and are not turned into
    // "true" or "12".
    QTest::newRow("auth true is no key") << QByteArray(R"({"auth":true})") << "" << "" << 1;
    QTest::newRow("auth number is no key") << QByteArray(R"({"auth":12})") << "" << "" << 1;
}

void TestRemoteClientJson::loginResult()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, key);
    QFETCH(QString, error);
    QFETCH(int, userType);
    store()->setUserType(DataClass::AdminUser);
    // Old values are planted so that clearing shows: a refusal must empty the key, and a login
    // that works must empty the error text.
    store()->setAuthorisationKey("old", "old error");
    QCOMPARE(parse(success(data), m_model), 6);
    QCOMPARE(store()->getAuthorisationKey(), key);
    QCOMPARE(store()->getLoginErrorText(), error);
    QCOMPARE(store()->getUserType(), userType);
}

QTEST_MAIN(TestRemoteClientJson)
#include "tst_remoteclientjson.moc"
