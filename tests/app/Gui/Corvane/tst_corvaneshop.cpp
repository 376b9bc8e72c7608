// The main window against the test shop on the window's own server address
// (loopback, port 8888): the connection lights, a login through the dialog with
// the whole catalogue load, a failed login, a session the shop forgets, and logs
// that never hold a password or a session key.
#include "WindowFixture.h"

#include "CorvaneFonts.h"
#include "KivTlsConfiguration.h"
#include "Screenshot.h"
#include "ShopDownloads.h"
#include "ShopServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

const char kUser[] = "ann@example.com";
const char kPassword[] = "Tr0ub4dor-and-3";

bool showsPicture(QLabel* label, const char* resource)
{
    return label->pixmap(Qt::ReturnByValue).toImage() == QPixmap(QLatin1String(resource)).toImage();
}

void setSystem(const QString& key, const QVariant& value)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH"));
    QSettings system(QSettings::SystemScope, QStringLiteral("Pravik"), QStringLiteral("Corvane"));
    system.setValue(key, value);
}

} // namespace

class CorvaneShopTest : public QObject
{
    Q_OBJECT

    WindowFixture f;
    ShopServer* m_shop = nullptr;
    ShopDownloads* m_downloads = nullptr;

    QLabel* label(const char* name) const { return f.ui<QLabel>(name); }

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
        logInThroughTheDialog(QLatin1String(kUser), QLatin1String(kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        registerCorvaneFonts();
        setSystem(QStringLiteral("install/clientKeyFile"), QStringLiteral(CORVANE_PKI_DIR "/client.key"));
        setSystem(QStringLiteral("install/cipherKey"), QStringLiteral("4711"));
    }

    void init()
    {
        ShopCatalogue::Options options;
        options.postCount = 24;
        m_shop = new ShopServer(options);
        QVERIFY(m_shop->configureTls(ShopServer::developmentTls(CORVANE_PKI_DIR)));
        m_shop->addAccount(QLatin1String(kUser), QLatin1String(kPassword));
        m_shop->addAccount(QStringLiteral("root@example.com"), QLatin1String(kPassword), true);
        m_downloads = new ShopDownloads(m_shop);
        QVERIFY(m_shop->listen(QHostAddress::LocalHost, 8888));
        DataClass::getSingleInstance()->setLoadStatus(false);
    }

    void cleanup()
    {
        f.close();
        delete m_downloads;
        delete m_shop;
    }

    void lights_data()
    {
        QTest::addColumn<int>("stage"); // 0 shop away, 1 TLS stalls, 2 TLS up, 3 logged in
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("light");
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
        if (stage == 0)
            m_shop->close();
        if (stage == 1)
            m_shop->stallHandshakes(1000);
        f.open();
        if (stage == 3)
            logInThroughTheDialog(QLatin1String(kUser), QLatin1String(kPassword));
        QTRY_COMPARE_WITH_TIMEOUT(label("DWNLD_STATUS_LBL")->text(), text, 15000);
        QVERIFY(showsPicture(label("LED_REMOTE_LBL"), qPrintable(light)));
    }

    void loginLoadsTheCatalogue_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("xrefShown");
        QTest::newRow("customer") << kUser << false;
        QTest::newRow("administrator") << "root@example.com" << true;
    }
    void loginLoadsTheCatalogue()
    {
        QFETCH(QString, user);
        QFETCH(bool, xrefShown);
        f.open();
        f.window->show();
        logInThroughTheDialog(user, QLatin1String(kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(DataClass::getSingleInstance()->getLoadStatus(), 30000);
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
        QVERIFY(f.window->currentAsset());
        // the loader log counts from the login
        QVERIFY(WindowFixture::readLoaderLog().contains(":Loader: Tags list loaded."));
        if (!xrefShown)
            saveScreenshot(f.window.get(), QStringLiteral("corvane_catalogue"));
    }

    void wrongPasswordLogsOut()
    {
        f.open();
        logInThroughTheDialog(QLatin1String(kUser), QStringLiteral("not it"));
        QTRY_COMPARE_WITH_TIMEOUT(label("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"), 15000);
        LoginFormClass* dialog = f.loginDialog();
        QVERIFY(dialog); // the same dialog stays open with its own outcome
        QCOMPARE(f.window->findChildren<LoginFormClass*>().size(), 1);
        QVERIFY(!f.commandClient()->isUserLoggedIn());
    }

    void forgottenSessionAsksForANewLogin()
    {
        f.open();
        logInAndLoad();
        QTRY_VERIFY(!f.loginDialog());
        m_shop->forgetSessions();
        f.commandClient()->addCommand(CmdGetBalance, {}, 3);
        QTRY_VERIFY_WITH_TIMEOUT(f.loginDialog(), 15000);
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"));
        const int before = m_shop->receivedCommands().count(QStringLiteral("getBalance"));
        logInThroughTheDialog(QLatin1String(kUser), QLatin1String(kPassword));
        // the balance request that waited goes out in the new session
        QTRY_VERIFY_WITH_TIMEOUT(m_shop->receivedCommands().count(QStringLiteral("getBalance")) > before, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(f.commandClient()->isUserLoggedIn(), 15000);
    }

    void logsHoldNoSecrets()
    {
        f.open();
        logInAndLoad();
        const QString key = f.commandClient()->getSessionKey();
        QVERIFY(!key.isEmpty());
        // a download of an owned asset
        DataClass* store = DataClass::getSingleInstance();
        store->setClientBalance(1000);
        AssetClass* asset = f.window->currentAsset();
        QVERIFY(asset);
        asset->setFileOwnedStatus(true);
        f.window->IconViewDoubleClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_downloads->servedRanges().isEmpty(), 20000);
        // and a log-out
        f.window->loginResult(false, QString());
        QTest::qWait(200);

        const QByteArray logs = WindowFixture::readDebugLog() + WindowFixture::readLoaderLog();
        QVERIFY(logs.contains("CommSocket"));
        QVERIFY2(!logs.contains(kPassword), "the password is in a log");
        QVERIFY2(!logs.contains(key.toUtf8()), "the session key is in a log");
    }
};

QTEST_MAIN(CorvaneShopTest)
#include "tst_corvaneshop.moc"
