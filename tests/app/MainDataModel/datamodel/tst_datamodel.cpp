// The table model: columns, headers, roles and writes, checked by Qt's model
// tester, and the image cache against a real HTTPS server on the image address:
// cache names, requests, failures, and replies for assets that moved meanwhile.
#include "../CatalogueFixture.h"
#include "DataModel.h"
#include "HttpsTestServer.h"
#include "RegistryHelperClass.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using fixture::addAsset;

namespace
{
// Encodes a one-colour image as PNG in memory; the buffer writes straight into the returned array.
// Two calls with the same arguments must give the same bytes, because tests compare a cache file
// with a second call instead of keeping the first result.
QByteArray pngBytes(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Square variant. Tests tell pictures apart by their side length, so pictures that could be mixed
// up get different sizes, such as 10 and 14.
QByteArray pngBytes(int size, Qt::GlobalColor color)
{
    return pngBytes(size, size, color);
}

// Compares identity, not pixels: copies of a QIcon share one cache key, while an icon built
// separately from the same picture has another. The null test comes first because null icons share
// a key too and would otherwise match a null replacement.
bool isPlaceholder(const QIcon &icon)
{
    return !icon.isNull() && icon.cacheKey() == AssetDecorator::getThumbnailReplacement().cacheKey();
}

// Width of the first size the icon holds. An icon without sizes gives -1, the width of a default
// QSize, so a comparison fails cleanly instead of reading past an empty list.
int iconSize(const QIcon &icon)
{
    return icon.availableSizes().value(0).width();
}

// Returns a marker text for a file that cannot be opened, so that a missing file and an existing
// empty one stay distinguishable. The failed download test depends on that difference.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// dataChanged carries top left, bottom right and roles, so the roles are argument 2.
QVector<int> rolesOf(const QList<QVariant> &dataChangedArguments)
{
    return dataChangedArguments.at(2).value<QVector<int>>();
}
} // namespace

// One model serves all tests and shows the assets of the DataClass singleton, which init() empties
// before each of them. Any mode or setting a test changes on the model or the singleton lasts
// beyond that test unless it is put back.
class TestDataModel : public QObject
{
    Q_OBJECT
private:
    // Created once in initTestCase() and owned by this object.
    DataModel *m_model = nullptr;
    HttpsTestServer *m_server = nullptr;
    // File names are appended to it without a separator to form the paths that the server is given
    // and asked about.
    QString m_uploadPath; // the path of the image base address on the server

    // Builds a fresh index on each call, so no test holds one across a model reset.
    QModelIndex at(int row, int column = 0) const { return m_model->index(row, column); }

    void requireServer()
    {
        if (!m_server)
            QSKIP("the image address is not a loopback address of this machine");
    }

private slots:
    void initTestCase()
    {
        HelperClass folders; // creates the cache folder
        Q_UNUSED(folders);
        // Lets QSignalSpy store the reply pointer that QNetworkAccessManager::finished passes;
        // repliesThatAttachNothing() spies on that signal.
        qRegisterMetaType<QNetworkReply *>();
        m_model = new DataModel(this);
        m_model->setDataModel();

        const QUrl base(HelperClass::getHttpsAddress());
        // The test server can stand in for the image address only when that address points to this
        // machine.
        if (base.host() == "127.0.0.1" || base.host() == "localhost") {
            m_server = new HttpsTestServer(this);
            // The port comes from the address, or is 443, the https default, when the address
            // names none. If listening fails, initTestCase() fails and Qt Test runs none of the
            // test functions.
            QVERIFY2(m_server->listen(quint16(base.port(443))),
                     qPrintable("cannot serve the image address " + base.toString()));
            m_uploadPath = base.path();
        }
    }
    // Runs before each test and before each of its data rows. A leftover cache file would let a
    // picture come from disk where a request is expected. The folder is made again at once because
    // several tests write files into it themselves.
    void init()
    {
        fixture::clearStore();
        QDir(HelperClass::getCacheDir()).removeRecursively();
        QDir().mkpath(HelperClass::getCacheDir());
    }
    // init() cleans up only ahead of a test, so the assets of the last one are removed here.
    void cleanupTestCase() { fixture::clearStore(); }

    // The tester stays attached through the reset and the writes, and turns a broken model rule or
    // a wrongly announced change into a test failure.
    void passesTheModelTester()
    {
        QAbstractItemModelTester tester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        addAsset(1, "Chair");
        // Beginning the reset also empties the list: Chair was added before it, and only Table and
        // Fern, added between begin and end, make up the 2 rows counted below.
        m_model->setModelBeginReset();
        addAsset(2, "Table", 0.0);
        addAsset(3, "Fern", 5.0, AssetBasic::SCAN);
        m_model->setModelEndReset();
        QCOMPARE(m_model->rowCount(), 2);
        QVERIFY(m_model->setData(at(1), true, QueuedRole));
        QVERIFY(m_model->setData(at(0), 40, ProgressRole));
        // The table is flat, so a valid parent has neither rows nor columns. Answering with the
        // top-level counts here would make views see endless nesting.
        QCOMPARE(m_model->rowCount(at(0)), 0);
        QCOMPARE(m_model->columnCount(at(0)), 0);
    }

    // Each pair sits on the two sides of a limit. In the list 40 characters stay whole and 41
    // become 40 plus three dots, 43 in all; as tiles the limit is 18, so 19 become 21.
    void titleIsCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("tiles");
        QTest::addColumn<int>("shown");
        QTest::newRow("40 in the list") << 40 << false << 40;
        QTest::newRow("41 in the list") << 41 << false << 43;
        QTest::newRow("18 as tiles") << 18 << true << 18;
        QTest::newRow("19 as tiles") << 19 << true << 21;
    }
    void titleIsCut()
    {
        QFETCH(int, length);
        QFETCH(bool, tiles);
        QFETCH(int, shown);
        // Five repeats give 50 characters, enough for the longest row of 41.
        const QString title = QString("abcdefghij").repeated(5).left(length);
        addAsset(1, title);
        m_model->setIconViewVisible(tiles);
        const QString text = at(0).data().toString();
        // Switched back before the first comparison: a failing QCOMPARE leaves the function at
        // once, and the shared model would otherwise stay in tile mode for later tests.
        m_model->setIconViewVisible(false);
        QCOMPARE(text.size(), shown);
        // Cutting to length - 1 gives the right text because each row that is cut exceeds its
        // limit by exactly one character.
        QCOMPARE(text, shown == length ? title : title.left(length - 1) + "...");
        // The role delivers the full title in both modes; the cut affects the display text alone.
        QCOMPARE(at(0).data(TitleRole).toString(), title);
    }

    // The two texts follow different rules. The column prints two decimals and lets ownership win,
    // so an owned asset at 7.0 reads "bought"; the tile text drops trailing zeros and ignores
    // ownership, so it reads "7c". Zero and negative prices both read "free" unless the column
    // says "bought".
    void priceTexts_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("priceText");
        // the short text is the tile's: never rounded to whole credits
        QTest::newRow("fraction") << 12.25 << false << "12.25cr" << "12.25c";
        QTest::newRow("half") << 7.5 << false << "7.50cr" << "7.5c";
        QTest::newRow("cents") << 4.99 << false << "4.99cr" << "4.99c";
        QTest::newRow("free") << 0.0 << false << "free" << "free";
        QTest::newRow("owned free") << 0.0 << true << "bought" << "free";
        QTest::newRow("owned") << 7.0 << true << "bought" << "7c";
        QTest::newRow("negative") << -1.0 << false << "free" << "free";
    }
    void priceTexts()
    {
        QFETCH(double, price);
        QFETCH(bool, owned);
        QFETCH(QString, column);
        QFETCH(QString, priceText);
        addAsset(1, "Chair", price)->setFileOwnedStatus(owned);
        QCOMPARE(at(0, 1).data().toString(), column);
        QCOMPARE(at(0).data(PriceTextRole).toString(), priceText);
        // The number itself is passed on unchanged: -1.0 stays -1.0 even though both texts call it
        // free.
        QCOMPARE(at(0).data(PriceRole).toDouble(), price);
    }

    // The rows fix the order in which the states win. Pending beats everything, even a finished
    // download. A downloaded asset then reports the missing MD5 check before the missing
    // extraction, and ignores that it is queued. Only an asset that is not downloaded shows
    // "Queued", or else "Online".
    void statusText_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<bool>("md5");
        QTest::addColumn<bool>("extracted");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("text");
        QTest::newRow("pending and downloaded") << true << true << true << true << false << "*PENDING*";
        QTest::newRow("not checked") << false << true << false << true << true << "To md5 check";
        QTest::newRow("ready") << false << true << true << true << false << "Ready";
        QTest::newRow("to extract") << false << true << true << false << false << "To extract";
        QTest::newRow("queued") << false << false << false << false << true << "Queued";
        QTest::newRow("online") << false << false << false << false << false << "Online";
    }
    void statusText()
    {
        QFETCH(bool, pending);
        QFETCH(bool, downloaded);
        QFETCH(bool, md5);
        QFETCH(bool, extracted);
        QFETCH(bool, queued);
        QFETCH(QString, text);
        AssetClass *asset = addAsset(1, "Chair");
        asset->setPostStatus(pending ? "Pending" : "publish");
        asset->setFileDownloadedStatus(downloaded);
        asset->setFileMd5CheckedStatus(md5);
        asset->setFileExtractedStatus(extracted);
        asset->setFileQueedStatus(queued);
        QCOMPARE(at(0, 4).data().toString(), text);
    }

    void otherColumnsAndRoles()
    {
        DataClass *store = DataClass::getSingleInstance();
        // Tags and categories are registered in the store first, since the asset holds nothing but
        // their ids and the name roles have to look the names up.
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(5, 0, "Wood"), fixture::termObject(6, 0, "Stone")},
                                   store->getTagsList(), false);
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(9, 0, "Seating")}, store->getCategoriesList(), true);
        store->setClientSubscription(true);
        // The id exceeds 2147483647, the largest signed 32-bit value, so a role or file name that
        // squeezed it through an int would show a wrong number.
        AssetClass *asset = addAsset(3000000000LL, "Chair", 2.0, AssetBasic::SCAN, "abc");
        asset->setPostEditDate("2020-05-17T08:30:00.000Z");
        // The LL on the first factor makes the whole product 64 bits wide; as plain int it would
        // overflow. The column divides by 1024 twice: 3 * 1024 MB gives "3072 MB".
        asset->setFileSize(3LL * 1024 * 1024 * 1024);
        asset->setModelPolys("1200");
        asset->setModelMesh("quads");
        asset->setPostDescription("Oak");
        // The ids go in as 6, then 5, while the names are expected as Wood (5), Stone (6): the
        // role does not follow the order in which the asset received its tags.
        asset->pushTagsId(6);
        asset->pushTagsId(5);
        asset->pushCategoryId(9);
        asset->setFileQueedStatus(true);
        asset->setFilePausedStatus(true);
        asset->setProgress(30);
        asset->setPreviewsFileList({"a-300x300.jpg"}, false);

        QCOMPARE(at(0, 2).data().toString(), QString("SCAN"));
        QCOMPARE(at(0, 3).data().toString(), QString("3072 MB"));
        QCOMPARE(at(0, 5).data().toString(), QString("2020-05-17"));
        QCOMPARE(at(0, 3).data(Qt::TextAlignmentRole).toInt(), 129);
        QCOMPARE(at(0, 2).data(Qt::ToolTipRole).toString(), asset->getTooltip());
        // The price column offers no picture; the thumbnail is read through column 0.
        QVERIFY(!at(0, 1).data(Qt::DecorationRole).isValid());

        QCOMPARE(at(0).data(AssetRole).value<AssetClass *>(), asset);
        QCOMPARE(at(0).data(PostIdRole).toLongLong(), 3000000000LL);
        QCOMPARE(at(0).data(MongoIdRole).toString(), QString("abc"));
        QCOMPARE(at(0).data(QueuedRole).toBool(), true);
        QCOMPARE(at(0).data(PausedRole).toBool(), true);
        QCOMPARE(at(0).data(ProgressRole).toUInt(), 30u);
        QCOMPARE(at(0).data(OwnedRole).toBool(), false);
        QCOMPARE(at(0).data(DownloadedRole).toBool(), false);
        QCOMPARE(at(0).data(FavoriteRole).toBool(), false);
        QCOMPARE(at(0).data(SubscriptionRole).toBool(), true);
        QCOMPARE(at(0).data(FileSizeRole).toLongLong(), 3LL * 1024 * 1024 * 1024);
        QCOMPARE(at(0).data(PolycountRole).toString(), QString("1200"));
        QCOMPARE(at(0).data(MeshRole).toString(), QString("quads"));
        QCOMPARE(at(0).data(DescriptionRole).toString(), QString("Oak"));
        QCOMPARE(at(0).data(TagNamesRole).toStringList(), (QStringList{"Wood", "Stone"}));
        QCOMPARE(at(0).data(CategoryNamesRole).toStringList(), QStringList{"Seating"});
        QCOMPARE(at(0).data(EditDateRole).toLongLong(), asset->getPostEditDateInt());
        // The role hands out a pointer to the asset's own list, not a copy. A reader sees later
        // changes and must not keep the pointer longer than the asset lives.
        QCOMPARE(at(0).data(PreviewFilesRole).value<QList<QString> *>(), &asset->getPreviewsFileList());
        QCOMPARE(at(0).data(FileFullNameRole).toString(), QString("file3000000000.zip"));
        asset->setDownloadNote(QStringLiteral("MD5 check failed"));
        QCOMPARE(at(0).data(DownloadNoteRole).toString(), QString("MD5 check failed"));
        // Reading these roles must give an invalid QVariant, not a default such as 0 or false that
        // a view could take for a real value.
        for (int writeOnly : {int(SpeedRole), int(InProgressRole), int(TransferRole), 267, 287, 294})
            QVERIFY2(!at(0).data(writeOnly).isValid(), qPrintable(QString::number(writeOnly)));
        QCOMPARE(m_model->flags(at(0, 3)),
                 Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    }

    // The valid sections are 0 to 5. The last two rows probe the first number past either end,
    // which yields the text "NULL:" and not an invalid value.
    void headers_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("text");
        const QStringList names{"Name:", "Price:", "Type:", "Size:", "Status:", "Modified:"};
        for (int i = 0; i < names.size(); ++i)
            QTest::addRow("%d", i) << i << names.at(i);
        QTest::newRow("6") << 6 << "NULL:";
        QTest::newRow("-1") << -1 << "NULL:";
    }
    void headers()
    {
        QFETCH(int, section);
        QFETCH(QString, text);
        QCOMPARE(m_model->headerData(section, Qt::Horizontal).toString(), text);
        // Vertical headers and roles other than display yield nothing at all, in contrast to a
        // section out of range.
        QVERIFY(!m_model->headerData(section, Qt::Vertical).isValid());
        QVERIFY(!m_model->headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    // Looks up both ways. An unknown post id gives row -1, and row -1 gives a null asset, so the
    // result of a failed search can be passed on without reading outside the list. Row 2 is the
    // first one past two assets.
    void aRowOutsideHoldsNoAsset()
    {
        QCOMPARE(m_model->getAssetByRowNr(0), nullptr);
        AssetClass *first = addAsset(1, "A");
        addAsset(2, "B");
        QCOMPARE(m_model->getAssetByRowNr(0), first);
        QCOMPARE(m_model->getAssetByRowNr(2), nullptr);
        QCOMPARE(m_model->getAssetByRowNr(-1), nullptr);
        QCOMPARE(m_model->getRowNrByAssetPostID(2), 1);
        QCOMPARE(m_model->getRowNrByAssetPostID(3), -1);
    }

    // The test starts every row with the paused flag set, so a false pausedAfter means that the
    // write cleared it. Zero can stand for "no signal" because it is the value of Qt::DisplayRole,
    // which is never the extra role named here.
    void writes_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("queuedBefore");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<int>("namedRole"); // 0: no signal
        QTest::addColumn<bool>("queuedAfter");
        QTest::addColumn<bool>("pausedAfter");
        // EditRole switches the queue flag. A real change, in either direction, also clears the
        // pause; a refused or repeated request leaves both flags as they were and sends no signal.
        QTest::newRow("queue an owned asset") << int(Qt::EditRole) << QVariant(true) << false << true << int(QueuedRole) << true << false;
        // The asset costs 10 and is not owned, so it may not be queued.
        QTest::newRow("queue refused") << int(Qt::EditRole) << QVariant(true) << false << false << 0 << false << true;
        QTest::newRow("queue again") << int(Qt::EditRole) << QVariant(true) << true << true << 0 << true << true;
        QTest::newRow("unqueue") << int(Qt::EditRole) << QVariant(false) << true << true << int(QueuedRole) << false << false;
        // A write to QueuedRole sets the paused flag, not the queued one: true pauses, false
        // resumes, and the asset stays in the queue both times.
        QTest::newRow("pause") << int(QueuedRole) << QVariant(true) << true << true << int(QueuedRole) << true << true;
        QTest::newRow("resume") << int(QueuedRole) << QVariant(false) << true << true << int(QueuedRole) << true << false;
        // Writing progress takes the asset off the queue, keeps the pause, and announces
        // QueuedRole instead of ProgressRole.
        QTest::newRow("progress") << int(ProgressRole) << QVariant(55) << true << true << int(QueuedRole) << false << true;
        QTest::newRow("owned") << int(OwnedRole) << QVariant(true) << false << false << int(OwnedRole) << false << true;
        QTest::newRow("downloaded") << int(DownloadedRole) << QVariant(true) << false << true << int(DownloadedRole) << false << true;
        QTest::newRow("favourite") << int(FavoriteRole) << QVariant(true) << false << true << int(FavoriteRole) << false << true;
    }
    void writes()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, queuedBefore);
        QFETCH(bool, owned);
        QFETCH(int, namedRole);
        QFETCH(bool, queuedAfter);
        QFETCH(bool, pausedAfter);
        // Occupies row 0, so that the announced row has to be 1; with a single asset, a model that
        // named row 0 regardless would pass.
        addAsset(1, "Other");
        AssetClass *asset = addAsset(2, "Chair", 10.0);
        asset->setFileQueedStatus(queuedBefore);
        asset->setFilePausedStatus(true);
        asset->setFileOwnedStatus(owned);

        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
        // setData() returns true even for the rows where queueing is refused. The missing signal
        // and the unchanged flags are what reveal the refusal.
        QVERIFY(m_model->setData(at(1), value, role));
        QCOMPARE(changed.count(), namedRole ? 1 : 0);
        if (namedRole) {
            QCOMPARE(changed.first().at(0).toModelIndex(), at(1, 0));
            // A write announces the full row, columns 0 to 5, because one flag can alter the text
            // of several columns, such as price and status.
            QCOMPARE(changed.first().at(1).toModelIndex(), at(1, 5));
            QCOMPARE(rolesOf(changed.first()), (QVector<int>{Qt::DisplayRole, Qt::EditRole, namedRole}));
        }
        QCOMPARE(asset->getFileQueedStatus(), queuedAfter);
        QCOMPARE(asset->getFilePausedStatus(), pausedAfter);
        if (role == ProgressRole)
            QCOMPARE(asset->getProgress(), 55u);
        if (role == OwnedRole)
            QVERIFY(asset->getFileOwnedStatus());
        if (role == DownloadedRole)
            QVERIFY(asset->getFileDownloadedStatus());
        if (role == FavoriteRole)
            QVERIFY(asset->getFileFavoriteStatus());
    }

    // Three refusals return false: an invalid index, an invalid value and a role that cannot be
    // written. The queue toggle on a downloaded asset is different: it returns true but changes
    // nothing.
    void writesThatAreRefused()
    {
        addAsset(1, "Chair");
        QVERIFY(!m_model->setData(QModelIndex(), true, QueuedRole));
        QVERIFY(!m_model->setData(at(0), QVariant(), QueuedRole));
        QVERIFY(!m_model->setData(at(0), true, PriceRole));
        // A downloaded asset is not queued by the toggle, and nothing is announced.
        m_model->getAssetByRowNr(0)->setFileDownloadedStatus(true);
        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
        QVERIFY(m_model->setData(at(0), true, Qt::EditRole));
        QVERIFY(!m_model->getAssetByRowNr(0)->getFileQueedStatus());
        QCOMPARE(changed.count(), 0);
    }

    // The purchase is made on the store, not through setData(). The model finds the row by
    // document id and announces it during the call, which is why the signal is counted without
    // waiting. EditRole is not among the roles here, unlike after a write.
    void aPurchaseRefreshesItsRow()
    {
        addAsset(1, "A");
        addAsset(2, "B");
        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
        DataClass::getSingleInstance()->addClientOwnedAsset(QStringLiteral("doc2"), true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex(), at(1, 0));
        QCOMPARE(changed.first().at(1).toModelIndex(), at(1, 5));
        QCOMPARE(rolesOf(changed.first()), (QVector<int>{Qt::DisplayRole, OwnedRole}));
        QCOMPARE(at(1, 1).data().toString(), QString("bought"));
    }

    // A cache name is made of document id, kind, number and the extension of the picture's own
    // name. From "2020/05/chair.large.jpg" only the part after the last dot survives, giving
    // "5f2b_thumb_0.jpg"; preview 1 keeps its "jpeg".
    void cacheFileNames()
    {
        AssetClass *asset = addAsset(1, "A", 1, AssetBasic::MODEL, "5f2b");
        asset->setThumbnail(QStringLiteral("2020/05/chair.large.jpg"));
        asset->setPreviewsFileList({"x-300x300.png", "y-300x300.jpeg"}, false);
        const QString cache = HelperClass::getCacheDir();
        QCOMPARE(DataModel::thumbnailCacheFile(asset), cache + "/5f2b_thumb_0.jpg");
        QCOMPARE(DataModel::previewCacheFile(asset, 1), cache + "/5f2b_preview_1.jpeg");
        // A document id from the server never leaves the cache folder.
        asset->setMongoId("../../etc/x");
        // Compares the folder of the resulting path with the cache folder, so a separator or ".."
        // that got through from the id would show as a different folder.
        QVERIFY(QFileInfo(DataModel::thumbnailCacheFile(asset)).absolutePath() == QFileInfo(cache).absoluteFilePath());
    }

    // With no thumbnail name there is nothing to request, so the first read already gives the
    // placeholder. An asset with a name to download gives an invalid value on its first read
    // instead.
    void thumbnailWithoutNameIsThePlaceholder()
    {
        addAsset(1, "A");
        QVERIFY(isPlaceholder(at(0).data(Qt::DecorationRole).value<QIcon>()));
    }

    void thumbnailFromTheCacheFolder()
    {
        requireServer();
        AssetClass *asset = addAsset(1, "A");
        asset->setThumbnail(QStringLiteral("chair.png"));
        QFile cached(DataModel::thumbnailCacheFile(asset));
        QVERIFY(cached.open(QIODevice::WriteOnly));
        cached.write(pngBytes(12, Qt::red));
        // Closing writes the buffered bytes to disk before the model opens the file.
        cached.close();
        // The server is shared by all tests, so the number of requests is compared with its value
        // before the read, not with zero.
        const int before = m_server->requests().size();
        // A usable cache file is returned by the first read itself, and a picture smaller than the
        // thumbnail size keeps its 12 pixels.
        QCOMPARE(iconSize(at(0).data(Qt::DecorationRole).value<QIcon>()), 12);
        QCOMPARE(m_server->requests().size(), before);
    }

    void thumbnailIsDownloadedOnce()
    {
        requireServer();
        addAsset(1, "Other");
        AssetClass *asset = addAsset(2, "Chair");
        asset->setThumbnail(QStringLiteral("uploads/chair.png"));
        // The stored name "uploads/chair.png" is asked for as "chair-150x150.png" below the upload
        // path: its leading folder is not repeated, and the size goes in front of the extension.
        const QString path = m_uploadPath + "chair-150x150.png";
        const QByteArray image = pngBytes(20, Qt::blue);
        m_server->setFile(path, image);
        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);

        // The first read starts the request, returns nothing and leaves the placeholder on the
        // asset. That placeholder marks the thumbnail as asked for: the second read returns it and
        // sends no further request.
        QVERIFY(!at(1).data(Qt::DecorationRole).isValid());
        QVERIFY(isPlaceholder(asset->getThumbnail()));
        QVERIFY(isPlaceholder(at(1).data(Qt::DecorationRole).value<QIcon>())); // a repaint asks nothing more
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);

        QCOMPARE(m_server->requestCount(path), 1);
        QCOMPARE(m_server->requests().last().method, QByteArray("GET"));
        QCOMPARE(m_server->requests().last().headers.value("thumbnail"), QByteArray("1"));
        QCOMPARE(changed.first().at(0).toModelIndex(), at(1, 0));
        // An arriving image announces columns 0 to 4, one fewer than a write through setData().
        QCOMPARE(changed.first().at(1).toModelIndex(), at(1, 4));
        QCOMPARE(rolesOf(changed.first()), (QVector<int>{Qt::DecorationRole, Qt::EditRole}));
        // The cache file holds the body exactly as received, not a picture encoded anew.
        QCOMPARE(fileBytes(DataModel::thumbnailCacheFile(asset)), image);
        QCOMPARE(iconSize(at(1).data(Qt::DecorationRole).value<QIcon>()), 20);
    }

    // A failure is announced like a success, leaves the placeholder on the asset and an empty file
    // in the cache. Dropping the images from the asset permits a new attempt, which must ignore
    // that empty file and ask the server again.
    void aFailedThumbnailIsAskedForAgainLater()
    {
        requireServer();
        AssetClass *asset = addAsset(1, "Chair");
        asset->setThumbnail(QStringLiteral("broken.png"));
        const QString path = m_uploadPath + "broken-150x150.png";
        m_server->setBehaviour(path, HttpsTestServer::Behaviour::Fail);
        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
        // The result is not needed; the read itself starts the download.
        at(0).data(Qt::DecorationRole);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        QVERIFY(isPlaceholder(asset->getThumbnail()));
        QCOMPARE(fileBytes(DataModel::thumbnailCacheFile(asset)), QByteArray());

        // After the image cache is cleared the empty file does not count.
        asset->removeImages();
        m_server->setBehaviour(path, HttpsTestServer::Behaviour::Serve);
        m_server->setFile(path, pngBytes(16, Qt::green));
        at(0).data(Qt::DecorationRole);
        // The spy keeps counting from the first attempt, so the second announcement brings it to
        // 2.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 10000);
        QCOMPARE(m_server->requestCount(path), 2);
        QCOMPARE(iconSize(asset->getThumbnail()), 16);
    }

    // A picture is measured by its header before it is decoded: over the bounds
    // (its sides, its body) it is refused, the placeholder stands in, and nothing
    // of it stays in the image cache. Within them it is decoded to the size shown.
    void picturesAreBoundedAndDecodedToTheirShownSize_data()
    {
        // The refused rows each break one bound only. A picture of 3000 x 40 has one side too
        // long, while its body is small. The body rows append zero bytes to a valid 16 x 16 PNG,
        // so the header passes and just the amount of data is too large. Accepted pictures shrink
        // to the shown side: 600 to 150 for a thumbnail, 1200 to 300 for a preview.
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("shownSide"); // 0: refused
        QTest::newRow("thumbnail within its bounds") << true << pngBytes(600, Qt::blue) << 150;
        QTest::newRow("thumbnail over its sides") << true << pngBytes(3000, 40, Qt::blue) << 0;
        QTest::newRow("thumbnail over its body")
            << true << pngBytes(16, Qt::blue) + QByteArray(3 * 1024 * 1024, '\0') << 0;
        QTest::newRow("preview within its bounds") << false << pngBytes(1200, Qt::blue) << 300;
        QTest::newRow("preview over its sides") << false << pngBytes(9000, 4, Qt::blue) << 0;
        QTest::newRow("preview over its body")
            << false << pngBytes(16, Qt::blue) + QByteArray(17 * 1024 * 1024, '\0') << 0;
    }
    void picturesAreBoundedAndDecodedToTheirShownSize()
    {
        requireServer();
        QFETCH(bool, thumbnail);
        QFETCH(QByteArray, body);
        QFETCH(int, shownSide);
        AssetClass *asset = addAsset(1, "Chair", 1, AssetBasic::MODEL, "bd");
        // Preview lists already hold names with the size in them, while the thumbnail's stored
        // name has none and the model inserts it. Both must end up at the path served here.
        const QString name = thumbnail ? "bounded-150x150.png" : "bounded-300x300.png";
        m_server->setFile(m_uploadPath + name, body);
        QString cacheFile;
        QIcon icon;
        if (thumbnail) {
            asset->setThumbnail(QStringLiteral("uploads/bounded.png"));
            // Asked for after the name is set, because the extension of the cache file comes from
            // that name.
            cacheFile = DataModel::thumbnailCacheFile(asset);
            QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
            QVERIFY(!at(0).data(Qt::DecorationRole).isValid());
            // Waits for the signal and not for an icon: the placeholder is on the asset from the
            // first read on, so a wait for an icon would end before the reply arrives.
            QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
            icon = asset->getThumbnail();
        } else {
            asset->setPreviewsFileList({name}, false);
            cacheFile = DataModel::previewCacheFile(asset, 0);
            at(0).data(PreviewIconsRole);
            // A refused preview also enters the list, as a placeholder, so the size reaches 1 in
            // both cases.
            QTRY_COMPARE_WITH_TIMEOUT(asset->getPreviewsIconsList().size(), 1, 10000);
            icon = asset->getPreviewsIconsList().first();
        }
        if (shownSide == 0) {
            QVERIFY2(isPlaceholder(icon), qPrintable(QString::number(iconSize(icon))));
            QVERIFY2(!QFileInfo::exists(cacheFile), "a refused picture stayed in the image cache");
        } else {
            QCOMPARE(iconSize(icon), shownSide);
            // Only the decoded icon is reduced; the cache keeps the full body, for example all
            // bytes of the 600 pixel picture shown at 150.
            QCOMPARE(fileBytes(cacheFile), body);
        }
    }

    // A picture that the cache kept from before the bounds is dropped from it and
    // asked of the web site again.
    void aCachedPictureOverTheBoundsIsDropped()
    {
        requireServer();
        AssetClass *asset = addAsset(1, "Chair", 1, AssetBasic::MODEL, "cb");
        asset->setThumbnail(QStringLiteral("uploads/huge.png"));
        const QString path = m_uploadPath + "huge-150x150.png";
        m_server->setFile(path, pngBytes(20, Qt::green));
        // Plants an oversized picture under the very name that the model will look for.
        QFile cached(DataModel::thumbnailCacheFile(asset));
        QVERIFY(cached.open(QIODevice::WriteOnly));
        cached.write(pngBytes(3000, 40, Qt::red));
        cached.close();
        // An invalid value shows that the cached file was turned down and a download begun; an
        // accepted file would have given an icon right here.
        QVERIFY(!at(0).data(Qt::DecorationRole).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(iconSize(asset->getThumbnail()), 20, 10000);
        QCOMPARE(m_server->requestCount(path), 1);
        // The new download has replaced the oversized file under the same name.
        QCOMPARE(fileBytes(DataModel::thumbnailCacheFile(asset)), pngBytes(20, Qt::green));
    }

    void aReplyFindsItsAssetAfterTheRowsMoved()
    {
        requireServer();
        AssetClass *gone = addAsset(1, "Gone");
        AssetClass *moved = addAsset(2, "Moved");
        gone->setThumbnail(QStringLiteral("gone.png"));
        moved->setThumbnail(QStringLiteral("moved.png"));
        for (const QString name : {"gone-150x150.png", "moved-150x150.png"}) {
            // The sides 10 and 14 show which picture arrived where. Stalling holds both replies
            // back until the rows have changed.
            m_server->setFile(m_uploadPath + name, pngBytes(name.startsWith("gone") ? 10 : 14, Qt::yellow));
            m_server->setBehaviour(m_uploadPath + name, HttpsTestServer::Behaviour::Stall);
        }
        at(0).data(Qt::DecorationRole);
        at(1).data(Qt::DecorationRole);
        // Both requests must have reached the server before the rows move; otherwise the test
        // would not cover a reply that is still under way.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 2, 10000);

        // The post list is read again meanwhile: another asset takes row 0.
        m_model->setModelBeginReset();
        AssetClass *newcomer = addAsset(3, "Newcomer");
        // The same object returns, now in row 1 behind the newcomer, and Gone is left out. A reply
        // matched by its old row would hit the wrong asset: row 0 belonged to Gone and is now the
        // newcomer's.
        DataClass::getSingleInstance()->appendAsset(moved);
        m_model->setModelEndReset();

        // Created after the reset, so it counts the effects of the replies alone.
        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
        m_server->releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(iconSize(moved->getThumbnail()), 14, 10000);
        // The reply for Gone should cause nothing that could be waited for, so a fixed pause gives
        // it time to do harm before the count is checked.
        QTest::qWait(100); // let the other reply arrive as well
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex(), at(1, 0));
        // The newcomer's thumbnail was never read, so it does not even hold the placeholder; any
        // icon here would come from a misdirected reply.
        QVERIFY2(newcomer->getThumbnail().isNull(), "an image was stored under the asset that took the row");
        QVERIFY(isPlaceholder(gone->getThumbnail()));
        // The reset took this asset out of the store without deleting it, so the test has to
        // release it.
        delete gone;
    }

    // Without file names there is nothing to download, so each read asks for the image list
    // through the store, with the post id as argument. These calls are not merged: two reads give
    // two signals.
    void previewsWithoutImageListAskTheStore()
    {
        AssetClass *asset = addAsset(77, "Chair");
        QSignalSpy needed(DataClass::getSingleInstance(), &DataClass::needForImageList);
        QVERIFY(!at(0).data(PreviewIconsRole).isValid());
        QVERIFY(!at(0).data(PreviewIconsRole).isValid());
        QCOMPARE(needed.count(), 2);
        QCOMPARE(needed.first().at(0).toInt(), 77);
        QVERIFY(asset->getPreviewsIconsList().isEmpty());
    }

    void previewsFromCacheAndNetwork()
    {
        requireServer();
        addAsset(1, "Other");
        AssetClass *asset = addAsset(2, "Chair", 1, AssetBasic::MODEL, "pv");
        asset->setPreviewsFileList({"p0-300x300.png", "p1-300x300.png"}, false);
        // Preview 0 lies in the cache and preview 1 only on the server, so one read has to use
        // both sources.
        QFile cached(DataModel::previewCacheFile(asset, 0));
        QVERIFY(cached.open(QIODevice::WriteOnly));
        cached.write(pngBytes(8, Qt::red));
        cached.close();
        const QString path = m_uploadPath + "p1-300x300.png";
        m_server->setFile(path, pngBytes(9, Qt::blue));
        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);

        // This read returns nothing although it already adds the cached icon and announces it, all
        // before the event loop runs. Views get the list when they read again after the signal.
        QVERIFY(!at(1).data(PreviewIconsRole).isValid());
        QCOMPARE(asset->getPreviewsIconsList().size(), 1); // the cached one at once
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rolesOf(changed.first()), (QVector<int>{PreviewIconsRole, Qt::EditRole}));
        // Like the file names, the icons are handed out as a pointer to the asset's own list,
        // which still grows when the second preview arrives.
        QCOMPARE(at(1).data(PreviewIconsRole).value<QList<QIcon> *>(), &asset->getPreviewsIconsList());

        QTRY_COMPARE_WITH_TIMEOUT(asset->getPreviewsIconsList().size(), 2, 10000);
        QCOMPARE(m_server->requestCount(path), 1);
        QCOMPARE(m_server->requests().last().headers.value("preview"), QByteArray("1"));
        // The number sent along is the position in the preview list, counted from 0, so the second
        // file carries 1.
        QCOMPARE(m_server->requests().last().headers.value("the_prev_nr"), QByteArray("1"));
        QCOMPARE(iconSize(asset->getPreviewsIconsList().at(1)), 9);
        QCOMPARE(fileBytes(DataModel::previewCacheFile(asset, 1)), pngBytes(9, Qt::blue));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(1).toModelIndex(), at(1, 4));
    }

    // While the server holds the replies back, the icon list stays empty, so its size cannot tell
    // the model that the previews were already asked for. Three reads must still lead to one
    // request per file.
    void repeatedReadsFetchEachPreviewOnce()
    {
        requireServer();
        AssetClass *asset = addAsset(1, "Chair", 1, AssetBasic::MODEL, "rp");
        asset->setPreviewsFileList({"r0-300x300.png", "r1-300x300.png"}, false);
        for (const QString name : {"r0-300x300.png", "r1-300x300.png"}) {
            m_server->setFile(m_uploadPath + name, pngBytes(6, Qt::cyan));
            m_server->setBehaviour(m_uploadPath + name, HttpsTestServer::Behaviour::Stall);
        }
        for (int read = 0; read < 3; ++read)
            QVERIFY(!at(0).data(PreviewIconsRole).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 2, 10000);
        m_server->releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(asset->getPreviewsIconsList().size(), 2, 10000);
        // Leaves time for a surplus reply to add a third icon before the size is checked again.
        QTest::qWait(100);
        QCOMPARE(asset->getPreviewsIconsList().size(), 2);
        QCOMPARE(m_server->requestCount(m_uploadPath + "r0-300x300.png"), 1);
        QCOMPARE(m_server->requestCount(m_uploadPath + "r1-300x300.png"), 1);
    }

    // Here no view reads the model. The store gathers the names, imagesListLoaded() hands them to
    // the asset with post id 5, and that alone starts the download of the previews.
    void theImageListReplyFillsThePreviews()
    {
        requireServer();
        AssetClass *asset = addAsset(5, "Chair", 1, AssetBasic::MODEL, "il");
        m_server->setFile(m_uploadPath + "il-300x300.png", pngBytes(7, Qt::gray));
        DataClass *store = DataClass::getSingleInstance();
        // The list of names belongs to the singleton, so names left by an earlier reply would be
        // handed to this asset too.
        store->clearImageList();
        store->pushImageNameToList("il-300x300.png");
        store->imagesListLoaded(5);
        QCOMPARE(asset->getPreviewsFileList(), QList<QString>{"il-300x300.png"});
        QTRY_COMPARE_WITH_TIMEOUT(asset->getPreviewsIconsList().size(), 1, 10000);
        QCOMPARE(iconSize(asset->getPreviewsIconsList().first()), 7);
    }

    // Sends requests by hand through the model's own manager, so the model sees their replies
    // finish. An image reply is matched by the attributes of its request: kind, document id, file
    // name and preview number. Each of the three requests breaks the match in another way.
    void repliesThatAttachNothing()
    {
        requireServer();
        AssetClass *asset = addAsset(1, "Chair", 1, AssetBasic::MODEL, "nn");
        asset->setPreviewsFileList({"n0-300x300.png"}, false);
        m_server->setFile(m_uploadPath + "n0-300x300.png", pngBytes(5, Qt::black));
        QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
        QNetworkAccessManager *manager = m_model->getNetworkManager();
        const QUrl url(HelperClass::getHttpsAddress() + "n0-300x300.png");

        // A preview request that lost its number attaches nothing.
        QNetworkRequest withoutNumber(url);
        withoutNumber.setAttribute(QNetworkRequest::Attribute(DataModel::ImageKindAttribute), int(DataModel::PreviewImage));
        withoutNumber.setAttribute(QNetworkRequest::Attribute(DataModel::ImageDocumentIdAttribute), "nn");
        withoutNumber.setAttribute(QNetworkRequest::Attribute(DataModel::ImageFileNameAttribute), "n0-300x300.png");
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        manager->get(withoutNumber);
        // The preview list changed while the request ran: the name no longer fits.
        QNetworkRequest renamed(withoutNumber);
        // The copy now has a valid number, but position 0 of the list holds "n0-300x300.png", not
        // the name given here, so the picture must not be stored under that number.
        renamed.setAttribute(QNetworkRequest::Attribute(DataModel::ImagePreviewNumberAttribute), 0);
        renamed.setAttribute(QNetworkRequest::Attribute(DataModel::ImageFileNameAttribute), "old-300x300.png");
        manager->get(renamed);
        // A request of the details panel carries none of this; the model leaves its reply alone.
        QPointer<QNetworkReply> foreign = manager->get(QNetworkRequest(url));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        // Carries out pending deleteLater() calls now, so that a release of the foreign reply by
        // the model would show in the QPointer check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(asset->getPreviewsIconsList().isEmpty());
        QCOMPARE(changed.count(), 0);
        QVERIFY2(foreign, "the model released a reply that is not its own");
        // The body can be read once, so getting all of it here proves that the model has not
        // consumed it either.
        QCOMPARE(foreign->readAll(), pngBytes(5, Qt::black));
        // Nobody else releases this reply while the model's manager lives, so the test deletes it.
        delete foreign;
    }
};

// Supplies the application object that icons and the event loop need; waiting for replies depends
// on that loop. The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(TestDataModel)
#include "tst_datamodel.moc"
