// Nothing is lost when the shop restarts in the middle of a download: the shop
// forgets every session, so the next command is refused; the window logs out and
// asks for a login, and after it the download goes on from the bytes already on
// disk and ends with the shop's file, byte for byte (its MD5 check passes and it
// unpacks). The window notices the refusal whatever shape the shop gives it, and
// from refused downloads alone. With every real part, through the window's
// widgets, on a real display.
#include "EndToEndFixture.h"

#include "CorvaneFonts.h"

#include <QFileInfo>

using namespace EndToEnd;

namespace {

const char kTest[] = "shoprestart";
const ShopCatalogue::Options kCatalogue = GuiFixture::smallCatalogue(24);

qint64 bytesOnDisk(AssetClass* asset)
{
    return QFileInfo(asset->getAssetFilePath()).size();
}

} // namespace

class EndToEndShopRestartTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<GuiFixture::Shop> m_shop;
    Window w;

    void startShop(ShopServer::Refusal refusal = ShopServer::Refusal::LoginShaped)
    {
        m_shop = std::make_unique<GuiFixture::Shop>(kCatalogue);
        QVERIFY2(m_shop->isReady(), qPrintable(m_shop->error()));
        m_shop->server().setRefusal(refusal);
    }

    // An asset the buyer owns that is neither downloaded nor queued.
    const ShopCatalogue::Post* ownedPostToDownload()
    {
        const ShopCatalogue::Account* account = m_shop->server().account(GuiFixture::kBuyer);
        for (const ShopCatalogue::Post& p : m_shop->server().catalogue().posts()) {
            AssetClass* a = asset(p.postId);
            if (account->owned.contains(p.postId) && a && !a->isModelABundle() && !a->getFileDownloadedStatus()
                && !a->getFileQueedStatus())
                return &p;
        }
        return nullptr;
    }

    void logInThroughTheDialog()
    {
        w.logInAsBuyer();
        QTRY_VERIFY_WITH_TIMEOUT(!w.loginDialog(), 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(onAnXDisplay(), qPrintable(QGuiApplication::platformName()));
        registerCorvaneFonts();
        QVERIFY(GuiFixture::installForTesting());
    }

    void cleanupTestCase()
    {
        w.window.reset();
        m_shop.reset();
    }

    void downloadResumesAfterTheNewLogin()
    {
        startShop();
        w.open();
        logInThroughTheDialog();
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);

        // An asset the buyer owns; its transfer stops half-way, as a shop about
        // to go down would leave it.
        const ShopCatalogue::Account* account = m_shop->server().account(GuiFixture::kBuyer);
        const ShopCatalogue::Post* found = nullptr;
        for (const ShopCatalogue::Post& p : m_shop->server().catalogue().posts())
            if (!found && account->owned.contains(p.postId))
                found = &p;
        QVERIFY(found);
        const ShopCatalogue::Post post = *found; // outlives the shop
        const qint64 size = post.fileLength;
        const qint64 half = size / 2;
        QVERIFY(half > 0);
        m_shop->downloads().scriptFault(ShopDownloads::Fault::StallAfter, half);
        w.clickTile(post.postId);
        QTRY_VERIFY(w.ui<QPushButton>("DOWNLOAD_BTN")->isVisible());
        w.click("DOWNLOAD_BTN");
        QTRY_VERIFY_WITH_TIMEOUT(!m_shop->downloads().servedRanges().isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_shop->downloads().servedRanges().first().sentBytes, half, 15000);
        AssetClass* downloading = asset(post.postId);
        w.click("QUEUE_BTN");
        QTest::qWait(1200); // a tick of the controller shows the row's progress
        saveScreenshot(w.window.get(), shotName(kTest, "1_half_downloaded"));

        // The restart: every connection drops (the transfer writes what it holds),
        // and the new shop knows no session.
        m_shop.reset();
        QTRY_COMPARE_WITH_TIMEOUT(bytesOnDisk(downloading), half, 5000);
        startShop();
        QTRY_VERIFY_WITH_TIMEOUT(w.commandClient()->IsEncrypted(), 15000); // the connection is back
        QVERIFY(w.commandClient()->isUserLoggedIn()); // with the key of before
        QVERIFY2(w.chooseFromContextMenu(post.postId, QStringLiteral("&Refresh Balance")),
                 "no \"Refresh Balance\" in the tile's context menu");

        // The shop refuses the key: the window logs out and asks for a login.
        QTRY_VERIFY_WITH_TIMEOUT(w.loginDialog(), 15000);
        QCOMPARE(w.ui<QLabel>("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"));
        QVERIFY(!w.commandClient()->isUserLoggedIn());
        QCOMPARE(bytesOnDisk(downloading), half);
        // (The login's post list brings new records; the queue carries over by post id.)
        saveScreenshot(w.loginDialog(), shotName(kTest, "2_login_asked_again"));

        logInThroughTheDialog();
        QTRY_VERIFY2_WITH_TIMEOUT(isUnpacked(post.postId),
                                  qPrintable(QStringLiteral("not downloaded, checked and unpacked: %1 of %2 bytes, %3")
                                                 .arg(bytesOnDisk(asset(post.postId)))
                                                 .arg(size)
                                                 .arg(asset(post.postId)->getDownloadNote())),
                                  60000);
        // The new shop was asked only for the bytes that were missing.
        const QList<ShopDownloads::ServedRange> ranges = rangesOf(m_shop->downloads(), post.mongoId);
        QVERIFY(!ranges.isEmpty());
        for (const ShopDownloads::ServedRange& range : ranges) {
            QCOMPARE(range.start, half);
            QCOMPARE(range.end, size);
        }
        QCOMPARE(ranges.last().outcome, QStringLiteral("served"));
        QCOMPARE(ranges.last().sentBytes, size - half);
        QTest::qWait(1200);
        saveScreenshot(w.window.get(), shotName(kTest, "3_resumed_and_unpacked"));
    }

    void refusalInEveryShapeAsksForALogin_data()
    {
        QTest::addColumn<int>("refusal");
        // Noticed by a command the user gives, or by the downloads alone.
        QTest::addColumn<bool>("byDownloads");
        using R = ShopServer::Refusal;
        QTest::newRow("login-shaped") << int(R::LoginShaped) << false;
        QTest::newRow("failure reply") << int(R::FailureReply) << false;
        QTest::newRow("error object") << int(R::ErrorObject) << false;
        QTest::newRow("failure reply, downloads only") << int(R::FailureReply) << true;
    }

    void refusalInEveryShapeAsksForALogin()
    {
        QFETCH(int, refusal);
        QFETCH(bool, byDownloads);
        if (!m_shop)
            startShop();
        if (!w.window)
            w.open();
        if (!w.commandClient()->isUserLoggedIn())
            logInThroughTheDialog();
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);
        const ShopCatalogue::Post* found = ownedPostToDownload();
        QVERIFY(found);
        const ShopCatalogue::Post post = *found; // outlives the shop
        if (byDownloads) {
            m_shop->downloads().scriptFault(ShopDownloads::Fault::StallAfter, post.fileLength / 2);
            w.clickTile(post.postId);
            QTRY_VERIFY(w.ui<QPushButton>("DOWNLOAD_BTN")->isVisible());
            w.click("DOWNLOAD_BTN");
            QTRY_VERIFY_WITH_TIMEOUT(!rangesOf(m_shop->downloads(), post.mongoId).isEmpty(), 15000);
            QTest::qWait(500); // the tile's picture requests are answered
        }

        m_shop.reset();
        startShop(ShopServer::Refusal(refusal));
        QTRY_VERIFY_WITH_TIMEOUT(w.commandClient()->IsEncrypted(), 15000);
        QVERIFY(w.commandClient()->isUserLoggedIn()); // with the key of before
        if (!byDownloads)
            QVERIFY2(w.chooseFromContextMenu(post.postId, QStringLiteral("&Refresh Balance")),
                     "no \"Refresh Balance\" in the tile's context menu");

        QTRY_VERIFY_WITH_TIMEOUT(w.loginDialog(), 40000);
        QCOMPARE(w.ui<QLabel>("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"));
        QVERIFY(!w.commandClient()->isUserLoggedIn());
        QVERIFY(w.downloads()->getSocketToken().isEmpty());
        QStringList commands = m_shop->server().receivedCommands();
        if (byDownloads) { // refused downloads, then the check of the session: nothing else went out
            QVERIFY(commands.removeAll(QStringLiteral("dlFile")) > 0);
            QVERIFY2(commands == QStringList{QStringLiteral("getBalance")}, qPrintable(commands.join(QLatin1Char(','))));
        }
        QVERIFY(asset(post.postId)->getFileQueedStatus() == byDownloads); // the queue is kept
        saveScreenshot(w.loginDialog(),
                       QStringLiteral("%1_refused_%2").arg(QLatin1String(kTest), QString::number(refusal + 3 * byDownloads)));
        // The next row starts once this login's catalogue load is through: a list that
        // arrives later would take its tile's current asset away again.
        DataClass::getSingleInstance()->setLoadStatus(false);
        logInThroughTheDialog();
    }
};

QTEST_MAIN(EndToEndShopRestartTest)
#include "tst_endtoend_shoprestart.moc"
