// The whole road with every real part, as a user walks it: log in through the
// dialog, see the catalogue with its pictures, buy an asset with the confirmation,
// download it with two more over the three connections (MD5 check, unpacking),
// merge it into SketchUp (the bridge extension receives it, the importer writes
// the model), buy a bundle, download its members and merge them all through its
// bundle list file, and close: the cache written then fills a restarted window
// before any login. Each step waits for what the user would see, and keeps a picture.
#include "EndToEndFixture.h"

#include "CorvaneFonts.h"
#include "LocalClientClass.h"
#include "RegistryHelperClass.h"
#include "SkpDocument.h"

#include <QDir>
#include <QListView>
#include <QSet>
#include <QTreeWidget>

using namespace EndToEnd;

namespace {

const char kTest[] = "endtoend";
const int kPosts = 50; // the fiftieth post is the shop's first bundle
// Set in the restarted process that this test starts for its last step: the
// number of assets it must show, and the post bought on the road.
const char kRestartVariable[] = "CORVANE_ENDTOEND_RESTARTED";

} // namespace

class EndToEndRoadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<GuiFixture::Shop> m_shop;
    SketchUpApp m_sketchUp;
    Window w;
    qint64 m_bought = 0;
    qint64 m_bundle = 0;
    QList<qint64> m_owned; // queued beside the bought one
    bool m_stepFailed = false;

    static bool restarted() { return qEnvironmentVariableIsSet(kRestartVariable); }

private slots:
    void initTestCase()
    {
        QVERIFY2(onAnXDisplay(), qPrintable(QGuiApplication::platformName()));
        registerCorvaneFonts();
        if (restarted())
            return; // the installation and the cache of the first process are used
        QVERIFY(GuiFixture::installForTesting());
        // On Linux a backslash is a character of a folder's name: every package
        // path handed to SketchUp keeps it.
        HelperClass::setExtractDir(HelperClass::getExtractDir() + QStringLiteral("\\Corvane"));
    }

    // The steps run in order; one that failed leaves nothing for the next to stand on.
    void init()
    {
        const bool restartStep = QByteArray(QTest::currentTestFunction()) == "restartedWindowShowsTheCache";
        if (restartStep != restarted())
            QSKIP(restartStep ? "the road's last step starts this in a process of its own"
                              : "the restarted process runs only the restarted window");
        if (m_stepFailed)
            QSKIP("an earlier step failed");
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_stepFailed = true;
    }

    void cleanupTestCase()
    {
        w.window.reset();
        m_sketchUp.stop();
        m_shop.reset();
    }

    void loginThroughTheDialog()
    {
        m_shop = std::make_unique<GuiFixture::Shop>(GuiFixture::smallCatalogue(kPosts));
        QVERIFY2(m_shop->isReady(), qPrintable(m_shop->error()));
        QVERIFY(m_sketchUp.start(QDir::tempPath() + QStringLiteral("/models")));
        QTRY_VERIFY2_WITH_TIMEOUT(m_sketchUp.has(QStringLiteral("ready")), qPrintable(m_sketchUp.errors()), 20000);

        w.open();
        QTRY_VERIFY_WITH_TIMEOUT(w.loginDialog(), 5000);
        // The dialog stands once TLS is up: it shows what the connection does.
        QTRY_VERIFY_WITH_TIMEOUT(w.commandClient()->IsEncrypted(), 15000);
        saveScreenshot(w.loginDialog(), shotName(kTest, "1_login_dialog"));
        w.logIn(GuiFixture::kBuyer, GuiFixture::kBuyerPassword);
        QTRY_VERIFY_WITH_TIMEOUT(w.commandClient()->isUserLoggedIn(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.loginDialog(), 5000);
        QCOMPARE(w.ui<QLabel>("NAME")->text(), GuiFixture::kBuyer.section(QLatin1Char('@'), 0, 0));
    }

    void catalogueFills()
    {
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);
        const ShopCatalogue& catalogue = m_shop->server().catalogue();
        QCOMPARE(w.mainFilter()->rowCount(), catalogue.posts().size());
        QVERIFY(w.ui<QTreeWidget>("CATEGORIES_TREE")->topLevelItemCount() > 0);
        QVERIFY(w.ui<QTreeWidget>("TAGS_LIST_VIEW")->topLevelItemCount() > 1);
        QCOMPARE(w.ui<QLabel>("BALANCE")->text(), QStringLiteral(" 250.00 credits"));
        // The tiles in sight ask for their pictures; the shop serves them.
        QTRY_VERIFY_WITH_TIMEOUT(w.showsThumbnails(8), 20000);
        QTest::qWait(300); // the last pictures reach the screen
        saveScreenshot(w.window.get(), shotName(kTest, "2_catalogue"));
        saveScreenGrab(w.window.get(), shotName(kTest, "2_catalogue_on_screen"));
        // Each tile fills its cell of the grid, as the screen shows it.
        const QSize cell = static_cast<QListView*>(w.tiles())->gridSize();
        for (int row = 0; row < 8; ++row)
            QCOMPARE(w.tiles()->visualRect(w.mainFilter()->index(row, 0)).size(), cell);
    }

    void buyQueueAndDownload()
    {
        ShopCatalogue::Account* account = m_shop->server().account(GuiFixture::kBuyer);
        QVERIFY(account);
        const ShopCatalogue::Post* post = pricedPost(m_shop->server().catalogue(), *account);
        QVERIFY2(post, "the catalogue has no asset to buy");
        m_bought = post->postId;
        const double price = post->price.toDouble();

        // Buy, with the confirmation menu below the button.
        w.clickTile(m_bought);
        QCOMPARE(w.window->currentAsset(), asset(m_bought));
        auto* buy = w.ui<QPushButton>("BUY_BTN");
        QTRY_VERIFY(buy->isVisible());
        QCOMPARE(buy->text(), QStringLiteral("buy"));
        QVERIFY(buy->isEnabled());
        bool confirmed = false;
        const bool menuShown = Window::withMenu([&] { w.click("BUY_BTN"); },
                                                [&](QMenu* menu) {
                                                    auto* box = menu->findChild<QCheckBox*>(
                                                        QStringLiteral("tmpConfirmationCheckbox"));
                                                    if (!box)
                                                        return;
                                                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
                                                    saveScreenshot(menu, shotName(kTest, "3_confirmation"));
                                                    confirmed = Window::clickMenuEntry(menu, QStringLiteral("Confirm and buy."));
                                                });
        QVERIFY2(menuShown, "no confirmation menu came up");
        QVERIFY2(confirmed, "the confirmation could not be given");
        QTRY_VERIFY_WITH_TIMEOUT(asset(m_bought)->getFileOwnedStatus(), 15000);
        QCOMPARE(m_shop->server().receivedCommands().count(QStringLiteral("buyAsset")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.ui<QLabel>("BALANCE")->text(),
                                  QStringLiteral(" %1 credits").arg(250.0 - price, 0, 'f', 2), 15000);

        // The purchase queues it, so download is no longer offered for it; then two
        // owned assets: one from its context menu, one with a double click on its tile.
        QTRY_VERIFY(asset(m_bought)->getFileQueedStatus() || asset(m_bought)->getSingleFileDownloadedStatus());
        QVERIFY(!w.ui<QPushButton>("DOWNLOAD_BTN")->isVisible());
        for (const ShopCatalogue::Post& other : m_shop->server().catalogue().posts())
            if (m_owned.size() < 2 && account->owned.contains(other.postId) && other.postId != m_bought)
                m_owned.append(other.postId);
        QCOMPARE(m_owned.size(), 2);
        QVERIFY2(w.chooseFromContextMenu(m_owned[0], QStringLiteral("Download asset")),
                 "no \"Download asset\" in the tile's context menu");
        w.doubleClickTile(m_owned[1]);
        for (qint64 id : QList<qint64>{m_bought} + m_owned)
            QVERIFY2(asset(id)->getFileQueedStatus() || asset(id)->getSingleFileDownloadedStatus(),
                     qPrintable(QStringLiteral("post %1 was not queued").arg(id)));
        w.click("QUEUE_BTN"); // the download queue opens below the tiles

        for (qint64 id : QList<qint64>{m_bought} + m_owned)
            QTRY_VERIFY2_WITH_TIMEOUT(isUnpacked(id), qPrintable(QStringLiteral("post %1 not downloaded, checked and unpacked").arg(id)), 40000);
        // Three connections, each file over one of them in one range, whole.
        QCOMPARE(w.downloads()->getConnections().size(), 3);
        for (qint64 id : QList<qint64>{m_bought} + m_owned) {
            const ShopCatalogue::Post* p = m_shop->server().catalogue().postById(id);
            const QList<ShopDownloads::ServedRange> ranges = rangesOf(m_shop->downloads(), p->mongoId);
            QCOMPARE(ranges.size(), 1);
            QCOMPARE(ranges.first().start, 0);
            QCOMPARE(ranges.first().end, p->fileLength);
            QCOMPARE(ranges.first().outcome, QStringLiteral("served"));
        }
        QVERIFY(m_shop->server().encryptedConnections() >= 4); // commands and three downloads
        // The archive made way for its package.
        AssetClass* bought = asset(m_bought);
        QVERIFY(!QFile::exists(bought->getAssetFilePath()));
        const QString base = bought->getFileExtractCorrectName(true);
        QVERIFY(!base.isEmpty());
        QVERIFY(QFile::exists(bought->getFileExtractPath() + QLatin1Char('/') + base + QStringLiteral(".fbx")));
        QVERIFY(QFile::exists(bought->getFileExtractPath() + QLatin1Char('/') + base + QStringLiteral(".xml")));
        QTest::qWait(1200); // a tick of the controller shows the finished rows
        saveScreenshot(w.window.get(), shotName(kTest, "3_downloaded"));
    }

    void mergeIntoSketchUp()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(m_sketchUp.has(QStringLiteral("connected")), qPrintable(m_sketchUp.transcript()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(KivLocalServerListener::getInstance()->isConnected(), 15000);
        const int before = m_sketchUp.lines().size();
        QVERIFY2(w.chooseFromContextMenu(m_bought, QStringLiteral("Merge to scene"), shotName(kTest, "4_context_menu")),
                 "no \"Merge to scene\" in the tile's context menu");

        AssetClass* bought = asset(m_bought);
        const QString folder = bought->getFileExtractPath();
        const QString base = bought->getFileExtractCorrectName(true);
        const QString package = folder + QLatin1Char('/') + base + QStringLiteral(".kelpakthorn");
        QTRY_VERIFY2_WITH_TIMEOUT(m_sketchUp.has(QStringLiteral("import ") + package), qPrintable(m_sketchUp.transcript()), 15000);
        static const QRegularExpression written(QStringLiteral("^model written: (.+) faces=(\\d+) materials=(\\d+)$"));
        QTRY_VERIFY2_WITH_TIMEOUT(m_sketchUp.find(written, before).hasMatch(), qPrintable(m_sketchUp.transcript()), 30000);
        const QRegularExpressionMatch model = m_sketchUp.find(written, before);
        // The package is one object, a cube with one material that has a diffuse map.
        QCOMPARE(model.captured(2).toInt(), 12);
        QCOMPARE(model.captured(3).toInt(), 1);

        const skp::LoadResult loaded = skp::loadDocument(model.captured(1).toStdString());
        QVERIFY2(loaded.ok, loaded.error.c_str());
        const skp::Document& document = loaded.document;
        QCOMPARE(document.definitions.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(document.definitions[0].name), m_shop->server().catalogue().postById(m_bought)->objectKind);
        QCOMPARE(document.materials.size(), std::size_t(1));
        QVERIFY(document.materials[0].texture.has_value());
        const QString texture = QString::fromStdString(document.materials[0].texture->file);
        QVERIFY2(texture.startsWith(folder + QStringLiteral("/maps_1/")) && QFile::exists(texture), qPrintable(texture));
        saveScreenshot(w.window.get(), shotName(kTest, "4_merged"));
    }

    void buyABundleAndMergeItsMembers()
    {
        const ShopCatalogue& catalogue = m_shop->server().catalogue();
        const ShopCatalogue::Post* post = nullptr;
        for (const ShopCatalogue::Post& candidate : catalogue.posts())
            if (!post && candidate.type == QLatin1String("bundle"))
                post = &candidate;
        QVERIFY2(post, "the catalogue has no bundle");
        m_bundle = post->postId;
        // The shop names the bundle by a tag whose term id differs from its taxonomy
        // id; the bundle's own post carries the tag too.
        QSet<qint64> memberIds;
        for (const ShopCatalogue::Post& candidate : catalogue.posts())
            if (candidate.tags.contains(post->tags.last()) && candidate.postId != post->postId)
                memberIds.insert(candidate.postId);
        QVERIFY(memberIds.size() > 1);
        const double balance = m_shop->server().account(GuiFixture::kBuyer)->balance;

        w.clickTile(m_bundle);
        QCOMPARE(w.window->currentAsset(), asset(m_bundle));
        QTRY_VERIFY(w.ui<QPushButton>("BUY_BTN")->isEnabled());
        bool confirmed = false;
        QVERIFY(Window::withMenu([&] { w.click("BUY_BTN"); },
                                 [&](QMenu* menu) {
                                     auto* box = menu->findChild<QCheckBox*>(QStringLiteral("tmpConfirmationCheckbox"));
                                     if (!box)
                                         return;
                                     QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
                                     confirmed = Window::clickMenuEntry(menu, QStringLiteral("Confirm and buy."));
                                 }));
        QVERIFY2(confirmed, "the bundle's purchase could not be confirmed");
        QTRY_VERIFY_WITH_TIMEOUT(asset(m_bundle)->getFileOwnedStatus(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(w.ui<QLabel>("BALANCE")->text(),
                                  QStringLiteral(" %1 credits").arg(balance - post->price.toDouble(), 0, 'f', 2), 15000);

        // Bought, but nothing of it is on disk yet: it claims nothing.
        AssetClass* bundle = asset(m_bundle);
        QVERIFY(!bundle->getFileDownloadedStatus());
        QTRY_VERIFY(w.ui<QPushButton>("DOWNLOAD_BTN")->isVisible());
        w.click("DOWNLOAD_BTN");
        QSet<qint64> resolved;
        for (const AssetClass* member : bundle->getBundleAssets())
            resolved.insert(member->getPostId());
        QCOMPARE(resolved, memberIds);
        for (qint64 id : memberIds)
            QVERIFY2(asset(id)->getFileQueedStatus(), qPrintable(QStringLiteral("member %1 was not queued").arg(id)));

        for (qint64 id : memberIds)
            QTRY_VERIFY2_WITH_TIMEOUT(isUnpacked(id), qPrintable(QStringLiteral("member %1 not downloaded, checked and unpacked").arg(id)), 40000);
        QCOMPARE(w.downloads()->getConnections().size(), 3);
        for (qint64 id : memberIds) {
            const ShopCatalogue::Post* p = catalogue.postById(id);
            const QList<ShopDownloads::ServedRange> ranges = rangesOf(m_shop->downloads(), p->mongoId);
            QCOMPARE(ranges.size(), 1);
            QCOMPARE(ranges.first().end, p->fileLength);
            QCOMPARE(ranges.first().outcome, QStringLiteral("served"));
        }
        QVERIFY(bundle->getFileDownloadedStatus() && bundle->getFileMd5CheckedStatus() && bundle->getFileExtractedStatus());
        QTest::qWait(1200); // a tick of the controller shows the finished rows
        saveScreenshot(w.window.get(), shotName(kTest, "6_bundle_downloaded"));

        // Merge hands SketchUp the bundle list file, one package per member.
        const int before = m_sketchUp.lines().size();
        QVERIFY2(w.chooseFromContextMenu(m_bundle, QStringLiteral("Merge to scene"), shotName(kTest, "6_bundle_menu")),
                 "no \"Merge to scene\" in the bundle's context menu");
        const QString list = HelperClass::getExtractDir() + QLatin1Char('/') + post->title + QStringLiteral(".Orvundhaven");
        QTRY_VERIFY2_WITH_TIMEOUT(m_sketchUp.has(QStringLiteral("import ") + list), qPrintable(m_sketchUp.transcript()), 15000);
        QFile file(list);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString()); // every line ends with its line feed
        QStringList expected;
        for (const AssetClass* member : bundle->getBundleAssets())
            expected << member->getFileExtractPath() + QLatin1Char('/') + member->getFileExtractCorrectName(true)
                            + QStringLiteral(".Kelpakthorn");
        QCOMPARE(lines, expected);
        static const QRegularExpression written(QStringLiteral("^model written: (.+) faces=(\\d+) materials=(\\d+)$"));
        QTRY_VERIFY2_WITH_TIMEOUT(m_sketchUp.find(written, before).hasMatch(), qPrintable(m_sketchUp.transcript()), 30000);
        // Each package is one cube.
        QCOMPARE(m_sketchUp.find(written, before).captured(2).toInt(), 12 * int(memberIds.size()));
        saveScreenshot(w.window.get(), shotName(kTest, "6_bundle_merged"));
    }

    void closeWritesTheCacheForARestart()
    {
        const QString cache = DataClass::defaultCacheFile();
        QFile::remove(cache);
        QVERIFY(w.window->close());
        QVERIFY2(QFileInfo(cache).size() > 0, "closing wrote no cache file");
        w.window.reset();
        m_sketchUp.stop();
        m_shop.reset(); // nothing to log in to: what the restart shows comes from the cache

        QProcess restart;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kRestartVariable), QStringLiteral("%1 %2").arg(kPosts).arg(m_bought));
        restart.setProcessEnvironment(environment);
        restart.setProcessChannelMode(QProcess::MergedChannels);
        restart.start(QCoreApplication::applicationFilePath(), {QStringLiteral("restartedWindowShowsTheCache")});
        QVERIFY(restart.waitForFinished(60000));
        const QString output = QString::fromUtf8(restart.readAll());
        QVERIFY2(restart.exitStatus() == QProcess::NormalExit && restart.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : EndToEndRoadTest::restartedWindowShowsTheCache()")),
                 qPrintable(output));
    }

    // Runs only in the process that the step above starts.
    void restartedWindowShowsTheCache()
    {
        const QStringList expected = qEnvironmentVariable(kRestartVariable).split(QLatin1Char(' '));
        QCOMPARE(expected.size(), 2);
        w.open();
        QVERIFY(!w.commandClient()->isUserLoggedIn());
        QCOMPARE(w.mainFilter()->rowCount(), expected[0].toInt());
        QVERIFY(w.ui<QTreeWidget>("CATEGORIES_TREE")->topLevelItemCount() > 0);
        QVERIFY(w.ui<QTreeWidget>("TAGS_LIST_VIEW")->topLevelItemCount() > 1);
        // The pictures come from the image cache: there is no shop to ask.
        QTRY_VERIFY_WITH_TIMEOUT(w.showsThumbnails(8), 10000);
        const qint64 bought = expected[1].toLongLong();
        // The cache keeps what is on disk (the owned flags come with the next login).
        QVERIFY(asset(bought));
        QVERIFY(asset(bought)->getSingleFileDownloadedStatus());
        QVERIFY(asset(bought)->getSingleFileExtractedStatus());
        QVERIFY(!w.commandClient()->isUserLoggedIn());
        QTRY_VERIFY_WITH_TIMEOUT(w.loginDialog(), 5000);
        QTest::qWait(300);
        saveScreenshot(w.window.get(), shotName(kTest, "5_restarted_before_login"));
    }
};

QTEST_MAIN(EndToEndRoadTest)
#include "tst_endtoend_road.moc"
