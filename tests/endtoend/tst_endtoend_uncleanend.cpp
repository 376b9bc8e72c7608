// An unclean end loses nothing and fetches nothing twice. A first session queues
// assets whose downloads the shop holds back and closes; the second starts from
// its cache file, downloads and unpacks them and ends by SIGTERM (which closes the
// window as a close does) or without a close at all, as a kill leaves it; the
// third starts from what that left and asks the shop for no file again. With
// every real part, through the window's widgets, on a real display.
#include "EndToEndFixture.h"

#include "CorvaneFonts.h"
#include "ExitSignals.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QJsonArray>

#include <csignal>
#include <unistd.h>

using namespace EndToEnd;

namespace {

const char kTest[] = "uncleanend";
const ShopCatalogue::Options kCatalogue = GuiFixture::smallCatalogue(60);
constexpr int kQueued = 4;

} // namespace

class EndToEndUncleanEndTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<GuiFixture::Shop> m_shop;
    Window w;

    void logInThroughTheDialog()
    {
        w.logInAsBuyer();
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);
    }

    // As a new start of the program: the store holds what the cache file says.
    void startFromTheCacheFile(bool cacheWritten = true)
    {
        w.window.reset();
        DataClass* store = DataClass::getSingleInstance();
        // The trees took the terms they showed with them; what is left is pointers.
        store->getCategoriesList()->clear();
        store->getTagsList()->clear();
        qDeleteAll(*store->getAssetsList());
        store->getAssetsList()->clear();
        store->resetMongoHashList();
        store->setLoadStatus(false);
        QCOMPARE(store->loadWrappedModel(QString()), cacheWritten);
        w.open();
    }

    int downloadRequests() const { return m_shop->downloads().servedRanges().size(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(onAnXDisplay(), qPrintable(QGuiApplication::platformName()));
        registerCorvaneFonts();
        QVERIFY(GuiFixture::installForTesting());
        m_shop = std::make_unique<GuiFixture::Shop>(kCatalogue);
        QVERIFY2(m_shop->isReady(), qPrintable(m_shop->error()));
        QFile::remove(DataClass::defaultCacheFile());
    }

    void cleanupTestCase()
    {
        w.window.reset();
        m_shop.reset();
    }

    void uncleanEndFetchesNothingAgain_data()
    {
        QTest::addColumn<bool>("bySigterm");
        QTest::newRow("SIGTERM") << true;
        QTest::newRow("no close (a kill)") << false;
    }

    void uncleanEndFetchesNothingAgain()
    {
        QFETCH(bool, bySigterm);
        // 1: the buyer queues assets the shop does not deliver yet, and closes.
        startFromTheCacheFile(QFile::exists(DataClass::defaultCacheFile()));
        logInThroughTheDialog();
        m_shop->downloads().scriptFault(ShopDownloads::Fault::StallBeforeFirstByte, 0, 100);
        const ShopCatalogue::Account* account = m_shop->server().account(GuiFixture::kBuyer);
        QList<qint64> queued;
        for (const ShopCatalogue::Post& p : m_shop->server().catalogue().posts()) {
            AssetClass* a = asset(p.postId);
            if (queued.size() < kQueued && account->owned.contains(p.postId) && a && !a->isModelABundle()
                && !a->getFileDownloadedStatus() && !a->getFileQueedStatus())
                queued << p.postId;
        }
        QCOMPARE(queued.size(), kQueued);
        for (qint64 postId : queued) {
            w.clickTile(postId);
            QTRY_VERIFY(w.ui<QPushButton>("DOWNLOAD_BTN")->isVisible());
            w.click("DOWNLOAD_BTN");
            QTRY_VERIFY(asset(postId)->getFileQueedStatus());
        }
        QTRY_VERIFY_WITH_TIMEOUT(downloadRequests() >= 3, 15000); // one a connection, held
        w.window->close();
        m_shop->downloads().clearFaults();

        // 2: the next start downloads and unpacks them, and ends uncleanly.
        startFromTheCacheFile();
        ExitSignals exitSignals;
        QVERIFY(exitSignals.isInstalled());
        QObject::connect(&exitSignals, &ExitSignals::received, w.window.get(), [this] { w.window->close(); });
        logInThroughTheDialog();
        for (qint64 postId : queued)
            QTRY_VERIFY2_WITH_TIMEOUT(isUnpacked(postId), qPrintable(QString::number(postId)), 60000);
        QTest::qWait(2500); // a few seconds after the last change
        saveScreenshot(w.window.get(), shotName(kTest, bySigterm ? "1_unpacked_sigterm" : "1_unpacked_kill"));
        const int requests = downloadRequests();
        if (bySigterm) {
            QCOMPARE(::kill(::getpid(), SIGTERM), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!w.window->isVisible(), 10000);
            const QJsonObject cache =
                QJsonDocument::fromJson(testfiles::readFile(DataClass::defaultCacheFile())).object();
            for (qint64 postId : queued)
                QVERIFY2(!cache.value("QueedList").toArray().contains(QJsonValue(postId)),
                         qPrintable(QString::number(postId)));
        }

        // 3: the start after it asks for no file again and leaves no archive.
        startFromTheCacheFile();
        for (qint64 postId : queued)
            QVERIFY(!asset(postId)->getFileQueedStatus());
        logInThroughTheDialog();
        QTest::qWait(4000); // the controller's ticks, the file list's re-derivation
        QCOMPARE(downloadRequests(), requests);
        for (qint64 postId : queued) {
            QVERIFY(isUnpacked(postId));
            QVERIFY(!asset(postId)->getFileQueedStatus());
            QVERIFY(!QFileInfo::exists(asset(postId)->getAssetFilePath()));
        }
        saveScreenshot(w.window.get(), shotName(kTest, bySigterm ? "2_next_start_sigterm" : "2_next_start_kill"));
    }
};

QTEST_MAIN(EndToEndUncleanEndTest)
#include "tst_endtoend_uncleanend.moc"
