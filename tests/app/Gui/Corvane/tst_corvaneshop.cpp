// The main window against the test shop on the window's own server address
// (loopback, port 8888): the connection lights, a login through the dialog with
// the whole catalogue load (the first asset's details following what arrives
// after them), a failed login, a session the shop forgets, and logs
// that never hold a password or a session key.
#include "WindowFixture.h"

#include "CorvaneFonts.h"
#include "DownloadController.h"
#include "GuiFixture.h"
#include "LocalHosts.h"
#include "Screenshot.h"
#include "ShopDownloads.h"
#include "TestFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

const QString kUser = GuiFixture::kBuyer;
const QString kPassword = GuiFixture::kBuyerPassword;
// Not an account the shop fixture brings along: init() adds it to each new shop, with the buyer's
// password, so one password constant serves both logins.
const QString kAdmin = QStringLiteral("root@corvane.test");

} // namespace

// Qt Test runs init() and cleanup() around every data row, so each row gets a shop of its own. The
// window is left for the test to open, because some tests must change the shop before the window
// connects.
class CorvaneShopTest : public QObject
{
    Q_OBJECT

    WindowFixture f;
    // Owned here, from init() to cleanup(). The pointers below lead into it and are valid only
    // between those two calls.
    GuiFixture::Shop* m_shopFixture = nullptr;
    ShopServer* m_shop = nullptr;
    ShopDownloads* m_downloads = nullptr;

    // Needs an open window; null when it has no QLabel of that object name.
    QLabel* label(const char* name) const { return f.ui<QLabel>(name); }

    // Needs a visible login dialog. It returns right after the click, before any reply, so callers
    // wait for the outcome themselves. A failed QVERIFY leaves only this helper: the test is
    // marked failed but runs on.
    void logInThroughTheDialog(const QString& user, const QString& password)
    {
        LoginFormClass* dialog = f.loginDialog();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("userEdit"))->setText(user);
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(password);
        dialog->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
    }

    void logInAndLoad()
    {
        logInThroughTheDialog(kUser, kPassword);
        // The flag sits in a store that outlives the window; init() clears it, otherwise a value
        // left by an earlier test could end this wait at once.
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        registerCorvaneFonts();
        QVERIFY(GuiFixture::installForTesting());
    }

    void init()
    {
        m_shopFixture = new GuiFixture::Shop(GuiFixture::smallCatalogue(24));
        QVERIFY2(m_shopFixture->isReady(), qPrintable(m_shopFixture->error()));
        m_shop = &m_shopFixture->server();
        m_shop->addAccount(kAdmin, kPassword, true);
        m_downloads = &m_shopFixture->downloads();
        DataClass::getSingleInstance()->setLoadStatus(false);
    }

    void cleanup()
    {
        // The window goes before the shop, so its client never outlives the server it talks to.
        f.close();
        delete m_shopFixture;
    }

    void lights_data()
    {
        QTest::addColumn<int>("stage"); // 0 shop away, 1 TLS stalls, 2 TLS up, 3 logged in
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("light");
        // Stages 1 and 2 share the orange light, so only the text tells them apart.
        QTest::newRow("no server") << 0 << "Disconnected from Zembra server." << ":/ICONS/Resources/signal_red_20x20.png";
        QTest::newRow("TLS not yet up") << 1 << "Connected with Zembra server. Waiting for encrypted SSL."
                                        << ":/ICONS/Resources/signal_orange_20x20.png";
        QTest::newRow("TLS up, no key") << 2 << "SSL connected with Zembra server. Not logged in."
                                        << ":/ICONS/Resources/signal_orange_20x20.png";
        QTest::newRow("logged in") << 3 << "SSL connected with Zembra server. Logged in."
                                   << ":/ICONS/Resources/signal_green_20x20.png";
    }
    void lights()
    {
        QFETCH(int, stage);
        QFETCH(QString, text);
        QFETCH(QString, light);
        // Both changes to the shop come before open(), since the window starts connecting without
        // being asked: stage 2 does nothing but open it.
        if (stage == 0)
            m_shop->close();
        // The waiting text is a passing state. The stall keeps it up long enough for the polling
        // comparison below to see it.
        if (stage == 1)
            m_shop->stallHandshakes(1000);
        f.open();
        // Nothing waits for the connection between open() and this click, so a login asked for
        // that early must still go through.
        if (stage == 3)
            logInThroughTheDialog(kUser, kPassword);
        QTRY_COMPARE_WITH_TIMEOUT(label("DWNLD_STATUS_LBL")->text(), text, 15000);
        // Compared once, without a retry: the light must already match when the text does.
        QVERIFY(WindowFixture::showsPicture(label("LED_REMOTE_LBL"), qPrintable(light)));
    }

    void loginLoadsTheCatalogue_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("xrefShown");
        QTest::newRow("customer") << kUser << false;
        QTest::newRow("administrator") << kAdmin << true;
    }
    void loginLoadsTheCatalogue()
    {
        QFETCH(QString, user);
        QFETCH(bool, xrefShown);
        f.open();
        f.window->show();
        logInThroughTheDialog(user, kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);
        // The order counts, and so does the moment: all ten commands must have reached the shop by
        // the time the load status turns true.
        QStringList expected{"login",      "lsCategoriesList", "lsPosts",   "getBalance",    "lsCategoriesRelation",
                             "lsOwnedAssets", "lsFilesGroups", "lsDetails", "lsTagsList", "lsTagsRelation"};
        // then the current asset's picture list, asked for by the details panel
        QCOMPARE(m_shop->receivedCommands().mid(0, expected.size()), expected);
        QCOMPARE(f.mainFilter()->rowCount(), m_shop->catalogue().posts().size());
        QCOMPARE(label("NAME")->text(), user.section(QLatin1Char('@'), 0, 0));
        QCOMPARE(label("BALANCE")->text(), QStringLiteral(" 250.00 credits"));
        QCOMPARE(f.ui("XREF_BTN")->isVisibleTo(f.window.get()), xrefShown);
        QVERIFY(f.ui<QTreeWidget>("CATEGORIES_TREE")->topLevelItemCount() > 0);
        QTRY_VERIFY(!f.loginDialog());
        // The test selects nothing, so the load itself must have made an asset current.
        QVERIFY(f.window->currentAsset());
        // the first asset's details were filled before its tags arrived, and follow them
        const QModelIndex current = f.mainFilter()->index(f.rowOf(f.window->currentAsset()), 0);
        const QStringList tags = current.data(TagNamesRole).toStringList();
        // Without a tag, two empty lists would compare equal below and prove nothing.
        QVERIFY2(!tags.isEmpty(), "the first asset of the test shop has no tag");
        QStringList shownTags;
        auto* tagList = f.ui<QListWidget>("TAGS_LIST");
        for (int i = 0; i < tagList->count(); ++i)
            shownTags << tagList->item(i)->text();
        QCOMPARE(shownTags, tags);
        QCOMPARE(label("SIZE_VALUE_LBL")->text(), current.sibling(current.row(), 3).data().toString());
        // the loader log counts from the login
        QVERIFY(WindowFixture::readLoaderLog().contains(":Loader: Tags list loaded."));
        if (!xrefShown) {
            // the pictures of the tiles in sight, and the current asset's previews
            HttpsTestServer& pictures = m_shopFixture->images().server();
            // This counts requests that arrived, not pictures that were drawn, hence the further
            // fixed wait before the screenshot.
            QTRY_VERIFY_WITH_TIMEOUT(pictures.requests().size() >= 16, 15000);
            QTest::qWait(800);
            saveScreenshot(f.window.get(), QStringLiteral("corvane_catalogue"));
        }
    }

    void wrongPasswordLogsOut()
    {
        f.open();
        logInThroughTheDialog(kUser, QStringLiteral("not it"));
        QTRY_COMPARE_WITH_TIMEOUT(label("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"), 15000);
        LoginFormClass* dialog = f.loginDialog();
        QVERIFY(dialog); // the same dialog stays open with its own outcome
        // findChildren() also returns hidden dialogs, so a second one is caught even if it is not
        // shown.
        QCOMPARE(f.window->findChildren<LoginFormClass*>().size(), 1);
        QVERIFY(!f.commandClient()->isUserLoggedIn());
    }

    void forgottenSessionAsksForANewLogin()
    {
        f.open();
        logInAndLoad();
        // The first dialog must be gone, or the wait for a new one below would be met by the old.
        QTRY_VERIFY(!f.loginDialog());
        // The client still holds its key; it learns of the loss only when the next command is
        // refused.
        m_shop->forgetSessions();
        f.commandClient()->addCommand(CmdGetBalance, {}, 3);
        QTRY_VERIFY_WITH_TIMEOUT(f.loginDialog(), 15000);
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"));
        auto* controller = f.window->findChild<DownloadController*>();
        QVERIFY(controller);
        QCOMPARE(controller->getSocketToken(), QString()); // the transfers stop using the refused key
        // Counted after the refusal, so the balance requests sent up to here cannot satisfy the
        // wait below.
        const int before = m_shop->receivedCommands().count(QStringLiteral("getBalance"));
        logInThroughTheDialog(kUser, kPassword);
        // the balance request that waited goes out in the new session
        QTRY_VERIFY_WITH_TIMEOUT(m_shop->receivedCommands().count(QStringLiteral("getBalance")) > before, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(f.commandClient()->isUserLoggedIn(), 15000);
    }

    void buyDownloadUnpackAndMerge()
    {
        // A local object: its destructor stops the Ruby process on every way out, including a
        // QVERIFY that fails midway.
        RubySketchUp sketchUp;
        QVERIFY2(sketchUp.start(), "the bridge extension did not connect");
        HelperClass::setUserShowPrompt(false);
        f.open();
        // Children of a hidden window are never isVisible(): the check on the buy button would
        // fail, and those for hidden buttons would pass without meaning.
        f.window->show();
        logInAndLoad();
        QTRY_VERIFY(KivLocalServerListener::getInstance()->isConnected());

        // an asset the buyer does not own yet, at a price the balance allows
        AssetClass* asset = nullptr;
        // There is no break, so the last match is taken. Free assets and bundles are passed over,
        // and a price under 100 fits the balance of 250.
        for (const AssetClass* candidate : *DataClass::getSingleInstance()->getAssetsList())
            if (!candidate->getFileOwnedStatus() && candidate->getPrice() > 0 && candidate->getPrice() < 100
                && !candidate->isModelABundle())
                asset = const_cast<AssetClass*>(candidate);
        QVERIFY(asset);
        f.select(asset);
        QPushButton* buy = f.ui<QPushButton>("BUY_BTN");
        QVERIFY(buy->isVisible() && buy->isEnabled());
        buy->click();
        QTRY_VERIFY_WITH_TIMEOUT(asset->getFileOwnedStatus(), 15000);
        // the purchase queues it: neither buy nor download is offered for it
        QTRY_VERIFY(asset->getFileQueedStatus() || asset->getSingleFileDownloadedStatus());
        QVERIFY(!buy->isVisible());
        QVERIFY(!f.ui<QPushButton>("DOWNLOAD_BTN")->isVisible());
        // No download is clicked: the purchase alone must lead to an unpacked file.
        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileExtractedStatus(), 30000);
        QVERIFY(asset->getSingleFileMd5CheckedStatus());

        f.window->onMrgButtonReleased();
        // Waits up to five seconds while this thread's events go on, which the window needs to
        // send its message. A timeout gives an empty path, and the comparison fails.
        const QString package = sketchUp.nextImport();
        QCOMPARE(package, asset->getFileExtractPath() + QLatin1Char('/') + asset->getFileExtractCorrectName(true)
                              + QStringLiteral(".kelpakthorn"));
        // The .fbx must lie beside the imported package, under the same base name.
        QVERIFY(QFile::exists(asset->getFileExtractPath() + QLatin1Char('/') + asset->getFileExtractCorrectName(true)
                              + QStringLiteral(".fbx")));
        saveScreenshot(f.window.get(), QStringLiteral("corvane_downloaded"));
    }

    void logsHoldNoSecrets()
    {
        f.open();
        logInAndLoad();
        // Taken while the session is open, for the search after the log-out.
        const QString key = f.commandClient()->getSessionKey();
        QVERIFY(!key.isEmpty());
        // a download of an asset the buyer owns
        AssetClass* asset = nullptr;
        for (AssetClass* candidate : *DataClass::getSingleInstance()->getAssetsList())
            if (candidate->getFileOwnedStatus() && !candidate->isModelABundle())
                asset = candidate;
        QVERIFY(asset);
        f.select(asset);
        // The asset is owned, so the double click starts the download with no purchase.
        f.window->IconViewDoubleClick();
        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileExtractedStatus(), 30000);
        // and a log-out
        f.window->loginResult(false, QString());
        QTest::qWait(200);

        const QByteArray logs = WindowFixture::readDebugLog() + WindowFixture::readLoaderLog();
        // A log that cannot be opened reads as empty and would pass both searches below; this line
        // shows that there is real content to search.
        QVERIFY(logs.contains("CommSocket"));
        QVERIFY2(!logs.contains(kPassword.toUtf8()), "the password is in a log");
        QVERIFY2(!logs.contains(key.toUtf8()), "the session key is in a log");
    }
};

QTEST_MAIN(CorvaneShopTest)
#include "tst_corvaneshop.moc"
