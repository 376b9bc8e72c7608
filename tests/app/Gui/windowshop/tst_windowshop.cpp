// The shop a window runs against, reached where the window looks for it: a
// thumbnail arrives through the table model and decodes, every picture name the
// client asks for is served at its size, and three owned packages download at once
// over three connections, pass their MD5 check, unpack and convert with the importer
// host into models with faces. Also: the fixture leaves adopted terms to their tree.
#include "DownloadFixture.h"
#include "GuiFixture.h"

#include "AssetModelRole.h"
#include "DataFilterPeriphery.h"
#include "DownloadController.h"
#include "SkpDocument.h"

#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Server and client side are both built from these options, so post ids and picture names taken
// from one are valid in the other.
const ShopCatalogue::Options kCatalogue = GuiFixture::smallCatalogue(30);

// Fetches one address and blocks, with a running event loop, for at most ten seconds. Without an
// HTTP answer the status attribute is empty and becomes 0, so a failed connection cannot pass for
// a 404.
QImage fetchImage(const QString& address, int* status)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    QNetworkReply* reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Stays a null image of size 0x0 when the body is no picture; the rows for unknown names count
    // on that.
    QImage image;
    image.loadFromData(reply->readAll());
    reply->deleteLater();
    return image;
}

} // namespace

// Each test starts its own Shop, so its request and range counts cover that test alone.
class TestWindowShop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(GuiFixture::installForTesting());
        // fetchImage sets no TLS options on its manager, so what it needs has to be set for the
        // whole process before the first request.
        KivTls::installProcessDefaults();
    }

    void thumbnailArrivesThroughTheTableModel()
    {
        GuiFixture::Shop shop(kCatalogue);
        QVERIFY2(shop.isReady(), qPrintable(shop.error()));
        GuiFixture::Catalogue catalogue(kCatalogue);
        QVERIFY(catalogue.load());
        const qint64 postId = catalogue.shopCatalogue().posts().at(4).postId;
        const QModelIndex index = catalogue.index(postId);
        AssetClass* asset = catalogue.asset(postId);
        QVERIFY(asset);
        // The spy must be connected before the data call below, or a signal sent during that call
        // would be missed.
        QSignalSpy changed(catalogue.model(), &QAbstractItemModel::dataChanged);
        catalogue.model()->data(index, Qt::DecorationRole); // asks the shop
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);
        // For an icon without pictures value(0) gives an invalid size instead of reading past the
        // list, and the comparison then fails cleanly.
        const QSize largest = asset->getThumbnail().availableSizes().value(0);
        QCOMPARE(largest, QSize(ShopImages::kThumbnailSide, ShopImages::kThumbnailSide));
        // One request in all: the change signal has not led to a second fetch of the same picture.
        QCOMPARE(shop.images().requestCount(asset->getThumbnailName()), 1);
    }

    void picturesUnderTheNamesTheClientAsks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The names come from a catalogue object alone; no server has to run while the table is
        // built.
        const ShopCatalogue shop(kCatalogue);
        const ShopCatalogue::Post& post = shop.posts().at(7);
        AssetClass asset(nullptr);
        asset.setThumbnail(post.thumbnail); // the name as the posts reply makes it
        QTest::newRow("thumbnail") << asset.getThumbnailName() << QSize(150, 150);
        const QJsonArray images = shop.imagesData(post.postId).value("images").toArray();
        QCOMPARE(images.size(), 3);
        for (const QJsonValue& image : images) {
            const QString preview = AssetDecorator::renditionName(image.toObject().value("guid").toString(), AssetDecorator::getPreviewStdSize());
            // Each of the three images gives two rows, so with the thumbnail and the two unknown
            // names the table has 1 + 6 + 2 = 9 rows.
            QTest::newRow(qPrintable(preview)) << preview << QSize(300, 300);
            // The preview window's name of the full-size picture.
            QString full = preview;
            // For example "asset_5_front-300x300.jpg" becomes "asset_5_front.jpg". A name without
            // that part would stay as it is, and its row would fail on the size.
            full.replace("-300x300.", ".");
            QTest::newRow(qPrintable(full)) << full << QSize(960, 720);
        }
        // A size of 0x0 marks a name that must be refused. This post id is not in the catalogue;
        // the next row has a known post with an unknown view.
        QTest::newRow("unknown post") << "asset_99999_front-300x300.jpg" << QSize(0, 0);
        QTest::newRow("unknown view") << QStringLiteral("asset_%1_top.jpg").arg(post.postId) << QSize(0, 0);
    }
    void picturesUnderTheNamesTheClientAsks()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        GuiFixture::Shop shop(kCatalogue);
        QVERIFY2(shop.isReady(), qPrintable(shop.error()));
        int status = 0;
        const QImage image = fetchImage(HelperClass::getHttpsAddress() + name, &status);
        // QSize::isEmpty is true for 0x0, which picks 404 as the expected status.
        QCOMPARE(status, size.isEmpty() ? 404 : 200);
        QCOMPARE(image.size(), size);
    }

    void demoAccountOfTheInstallationLogsIn()
    {
        GuiFixture::Shop shop(kCatalogue);
        QVERIFY2(shop.isReady(), qPrintable(shop.error()));
        // The account is read through the client's own settings and compared first, so a refused
        // login below cannot come from different credentials.
        QCOMPARE(HelperClass::getDemoUserName(), GuiFixture::kDemoUser);
        QCOMPARE(HelperClass::getDemoPassword(), GuiFixture::kDemoPassword);
        QVERIFY(!DownloadFixture::logIn(shop.server(), HelperClass::getDemoUserName(), HelperClass::getDemoPassword())
                     .isEmpty());
        QVERIFY(QFileInfo(HelperClass::getInstallMaintenance()).isExecutable());
    }

    void packagesDownloadUnpackAndConvert()
    {
        GuiFixture::Shop shop(kCatalogue);
        QVERIFY2(shop.isReady(), qPrintable(shop.error()));
        GuiFixture::Catalogue catalogue(kCatalogue);
        QVERIFY(catalogue.load());
        const QString key = DownloadFixture::logIn(shop.server(), GuiFixture::kBuyer, GuiFixture::kBuyerPassword);
        QVERIFY(!key.isEmpty());

        DataFilterPeriphery queue(nullptr, PeripheryQueue);
        queue.setSourceModel(catalogue.model());
        DownloadController controller(nullptr, 3, HelperClass::getSocketIpAddress(),
                                      quint16(HelperClass::getSocketPortNumber().toUInt()), &queue);
        // The token from the login is handed over before any row is marked for download.
        controller.setSocketToken(key);

        QList<AssetClass*> assets;
        // mid takes at most three ids; if the buyer owned fewer, the row count below would fail.
        for (qint64 postId : catalogue.account().owned.values().mid(0, 3)) {
            AssetClass* asset = catalogue.asset(postId);
            QVERIFY(asset && asset->getFileOwnedStatus());
            QVERIFY(catalogue.model()->setData(catalogue.index(postId), true, Qt::EditRole)); // the download button
            assets.append(asset);
        }
        // Three rows, three connections: all run at once.
        QSet<int> rows;
        // Read right after the rows were marked, with no event loop in between, so no download can
        // have ended yet. A set counts each row once: two connections on one row, or two idle ones
        // at row -1, would bring it below 3.
        for (KivRemoteSocket* connection : controller.getConnections())
            rows.insert(connection->getCurrentRow().row());
        QCOMPARE(rows.size(), 3);

        for (AssetClass* asset : assets) {
            // The downloads move on only while this macro runs the event loop. All three progress
            // during the first wait, so later waits are often short.
            QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileExtractedStatus(), 20000);
            QVERIFY(asset->getSingleFileMd5CheckedStatus());
        }
        // Three packages in three ranges: none was fetched in pieces or a second time.
        QCOMPARE(shop.downloads().servedRanges().size(), 3);

        for (AssetClass* asset : assets) {
            const QString base = asset->getFileExtractCorrectName(true);
            QVERIFY(!base.isEmpty());
            const QString package = asset->getFileExtractPath() + "/" + base + ".kelpakthorn";
            const QString model = catalogue.folder() + "/" + base + ".skp";
            QProcess host;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Ruby adds the folders in RUBYLIB to its load path; without this the caller's
            // environment could change which libraries the host loads.
            environment.remove("RUBYLIB");
            host.setProcessEnvironment(environment);
            host.start(CORVANE_IMPORT_HOST, {CORVANE_IMPORTER_PLUGIN, "convert", package, model});
            QVERIFY2(host.waitForFinished(60000), "the importer host did not finish");
            const QString output = QString::fromUtf8(host.readAllStandardOutput());
            // A zero exit code is not enough. The newlines on both sides demand a complete line,
            // and the whole output becomes the failure message.
            QVERIFY2(host.exitCode() == 0 && output.contains("\nresult true\n"), qPrintable(output));
            const skp::LoadResult loaded = skp::loadDocument(model.toStdString());
            QVERIFY2(loaded.ok, loaded.error.c_str());
            QCOMPARE(loaded.document.definitions.size(), std::size_t(1));
            QVERIFY(!loaded.document.definitions[0].entities.faces.empty());
            QCOMPARE(loaded.document.materials.size(), std::size_t(1));
            QVERIFY(loaded.document.materials[0].texture.has_value());
        }
    }

    // A tree that adopted the terms deletes them itself; the fixture only forgets them.
    void termsAdoptedByATreeStayTheTrees()
    {
        auto tree = std::make_unique<QTreeWidget>();
        // With the tree as context the connection ends when the tree is deleted, so the long-lived
        // store cannot call into a dead tree.
        QObject::connect(DataClass::getSingleInstance(), &DataClass::fillCategoriesTreeItems,
                         tree.get(), [&tree](int, const QList<TermTaxonomyClass*>* terms) {
                             tree->clear();
                             // Only terms without a parent are added; the others come along as
                             // children of theirs.
                             for (TermTaxonomyClass* term : *terms)
                                 if (!term->parent())
                                     tree->addTopLevelItem(term);
                         });
        auto itemCount = [&tree] {
            int count = 0;
            for (QTreeWidgetItemIterator it(tree.get()); *it; ++it)
                ++count;
            return count;
        };
        // One more than the catalogue's categories, for the "all" entry checked below.
        const int terms = 1 + ShopCatalogue(kCatalogue).categories().size();
        {
            // The inner block ends the catalogue's life while the tree lives on, which is the case
            // under test.
            GuiFixture::Catalogue catalogue(kCatalogue);
            QVERIFY(catalogue.load());
            QCOMPARE(itemCount(), terms);
        }
        QVERIFY(DataClass::getSingleInstance()->getCategoriesList()->isEmpty());
        // A deleted item takes itself out of its tree, so a fixture that deleted the terms would
        // lower this count.
        QCOMPARE(itemCount(), terms); // still the tree's, and whole
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("all"));
        tree.reset();
        QObject::disconnect(DataClass::getSingleInstance(), &DataClass::fillCategoriesTreeItems, nullptr, nullptr);
    }
};

QTEST_MAIN(TestWindowShop)
#include "tst_windowshop.moc"
