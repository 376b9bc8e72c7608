// Settings and folders: defaults, the trimming rules, the enciphered login
// (never stored in the clear, never with a built-in key) and the owner-only
// settings file.
#include "RegistryHelperClass.h"
#include "TestFilePermissions.h"
#include "SimpleCrypt.h"

#include <QHostAddress>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Drives the static functions of HelperClass against real settings files and checks both what they
// return and what they leave in the stores. Tests plant values with setUser() and setSystem() or
// through the HelperClass setters, then read them back from either side. The two stores are shared
// by the whole run, so init() empties them before each test, and initTestCase() must first have
// pointed the system scope at the test's folder. Functions ending in _data supply the rows for the
// test of the same name.
const quint64 kKey = Q_UINT64_C(12297829382473034410);



// One object lives for the whole run. The sync() on each call picks up what other QSettings
// objects wrote to the file, so a test can look right after a HelperClass setter.
QSettings* userStore()
{
    static QSettings store(QSettings::UserScope, "Pravik", "Corvane");
    store.sync();
    return &store;
}

QSettings* systemStore()
{
    // The file path is fixed when this object is built, on the first call. That call must come
    // after HelperClass has set the system path, or the object would keep pointing at the default
    // location.
    static QSettings store(QSettings::SystemScope, "Pravik", "Corvane");
    store.sync();
    return &store;
}

void setSystem(const QString& key, const QVariant& value)
{
    systemStore()->setValue(key, value);
    // Writes the value out at once instead of waiting for the event loop, so that the HelperClass
    // call that follows can read it.
    systemStore()->sync();
}

void setUser(const QString& key, const QVariant& value)
{
    userStore()->setValue(key, value);
    userStore()->sync();
}

} // namespace

// Each test, and each data row, begins with two empty stores, so no test may count on a setting
// left by another.
class TestRegistryHelperClass : public QObject
{
    Q_OBJECT
private slots:
    // Checks that both stores lie in the test's own folders before init() clears them for the
    // first time. If this fails, Qt Test runs none of the tests, so a developer's real settings
    // are not wiped.
    void initTestCase()
    {
        // The first call points the system scope at the test's folder.
        HelperClass::getInstallDir();
        QCOMPARE(systemStore()->fileName(),
                 qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH") + "/Pravik/Corvane.conf");
        QVERIFY(userStore()->fileName().startsWith(qEnvironmentVariable("CORVANE_TEST_ROOT") + "/"));
    }

    // Qt Test calls this before each row of a data-driven test too, so a value set for one row
    // does not reach the next.
    void init()
    {
        userStore()->clear();
        userStore()->sync();
        systemStore()->clear();
        systemStore()->sync();
    }

    void defaultsWithoutSettings()
    {
        const QString home = QDir::homePath();
        QCOMPARE(HelperClass::getDownloadDir(), home + "/Public/Zembra_it/downloaded");
        QCOMPARE(HelperClass::getCacheDir(), home + "/Public/Zembra_it/downloaded/cache");
        QCOMPARE(HelperClass::getDebugDir(), home + "/Public/Zembra_it/downloaded/debug");
        QCOMPARE(HelperClass::getExtractDir(), home + "/Public/Zembra_it/extracted");
        QCOMPARE(HelperClass::getInstallDir(), QStringLiteral("."));
        QCOMPARE(HelperClass::getVersionInfo(), (QStringList{"Not set.", "Not set.", "Not set."}));
        QVERIFY(HelperClass::getUserShowPromt());
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), 0);
        QVERIFY(!HelperClass::wasCacheFileSet());
        QVERIFY(HelperClass::getLoginDetails().isEmpty());
        QCOMPARE(HelperClass::getUserName(), QString());
        QCOMPARE(HelperClass::getUserRegKey(), QStringLiteral("user"));

        // The getter for the cache file name also writes: its first call stores the default. The
        // absence check must therefore come before it, and a value stored later wins over the
        // default.
        QVERIFY(!userStore()->contains("downloader/cacheFile"));
        QCOMPARE(HelperClass::getCacheFullFileName(), QStringLiteral("modelData.cache"));
        QCOMPARE(userStore()->value("downloader/cacheFile").toString(), QStringLiteral("modelData.cache"));
        setUser("downloader/cacheFile", "other.cache");
        QCOMPARE(HelperClass::getCacheFullFileName(), QStringLiteral("other.cache"));
    }

    // The parents "a" and "b" do not exist either, so the constructor has to create whole paths.
    // Both folders must be set before the helper is built.
    void constructionCreatesTheFolders()
    {
        QTemporaryDir dir;
        HelperClass::setDownloadDir(dir.filePath("a/downloads"));
        HelperClass::setExtractDir(dir.filePath("b/extracted"));
        HelperClass helper;
        QVERIFY(QFileInfo(dir.filePath("a/downloads/cache")).isDir());
        QVERIFY(QFileInfo(dir.filePath("a/downloads/debug")).isDir());
        QVERIFY(QFileInfo(dir.filePath("b/extracted")).isDir());
    }

    // The rows fix the order of the trimming: at most one backslash goes first, then at most one
    // slash. "/data/dl/\" loses the backslash and then the slash, while "/data/dl\/" does not end
    // in a backslash at first, loses only its slash and keeps the backslash.
    void downloadFolderTrimming_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "/data/dl" << "/data/dl";
        QTest::newRow("one slash") << "/data/dl/" << "/data/dl";
        QTest::newRow("two slashes lose one") << "/data/dl//" << "/data/dl/";
        QTest::newRow("backslash") << "C:\\dl\\" << "C:\\dl";
        QTest::newRow("slash then backslash lose both") << "/data/dl/\\" << "/data/dl";
        QTest::newRow("backslash then slash lose the slash") << "/data/dl\\/" << "/data/dl\\";
        QTest::newRow("empty") << "" << "";
        // The root folder trims to an empty string, so the cache folder becomes "/cache", which is
        // still the right absolute path.
        QTest::newRow("root") << "/" << "";
    }
    void downloadFolderTrimming()
    {
        QFETCH(QString, stored);
        QFETCH(QString, folder);
        HelperClass::setDownloadDir(stored);
        // The setter stores the text untouched; trimming happens when it is read.
        QCOMPARE(userStore()->value("downloader/path").toString(), stored);
        QCOMPARE(HelperClass::getDownloadDir(), folder);
        QCOMPARE(HelperClass::getCacheDir(), folder + "/cache");
        QCOMPARE(HelperClass::getDebugDir(), folder + "/debug");
    }

    // Unlike the download folder, this one comes back exactly as stored, so code that appends to
    // it may meet a trailing slash.
    void extractFolderIsNotTrimmed()
    {
        HelperClass::setExtractDir("/data/ex/");
        QCOMPARE(HelperClass::getExtractDir(), QStringLiteral("/data/ex/"));
    }

    void installFolderTrimming_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("folder");
        QTest::newRow("dot slash") << "./" << ".";
        QTest::newRow("absolute with slash") << "/opt/zembra/" << "/opt/zembra";
        QTest::newRow("windows style") << "C:\\Zembra\\" << "C:\\Zembra";
    }
    void installFolderTrimming()
    {
        QFETCH(QString, stored);
        QFETCH(QString, folder);
        // Planted in the system store directly, since this value belongs to the installation and
        // not to the user.
        setSystem("install/path", stored);
        QCOMPARE(HelperClass::getInstallDir(), folder);
    }

    // Relative install paths count from the program's folder: "../tools/" gives the "tools" folder
    // next to it. With no setting the default "." gives the program's folder itself.
    void maintenanceToolBesideTheProgram_data()
    {
        QTest::addColumn<QString>("installPath");
        QTest::addColumn<QString>("folder");
        const QString appDir = QCoreApplication::applicationDirPath();
        QTest::newRow("absent") << QString() << appDir;
        QTest::newRow("dot slash") << "./" << appDir;
        QTest::newRow("relative folder") << "../tools/" << QDir::cleanPath(appDir + "/../tools");
        QTest::newRow("absolute") << "/opt/zembra/" << "/opt/zembra";
    }
    void maintenanceToolBesideTheProgram()
    {
        QFETCH(QString, installPath);
        QFETCH(QString, folder);
        // A null string stands for a setting that is absent, so nothing is written for that row.
        if (!installPath.isNull())
            setSystem("install/path", installPath);
        // The working directory must not matter.
        QTemporaryDir elsewhere;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QString absoluteFolder = HelperClass::getAbsoluteInstallDir();
        const QString tool = HelperClass::getInstallMaintenance();
        // The old working directory is restored before the comparisons, because a failing QCOMPARE
        // returns at once and would leave later tests in a temporary folder that is about to be
        // deleted.
        QDir::setCurrent(previous);
        QCOMPARE(absoluteFolder, folder);
        QCOMPARE(tool, folder + "/maintenancetool");
    }

    // Storing false still counts as set: the question is whether the entry exists, not what it
    // holds.
    void cacheSavedCountsByPresence()
    {
        QVERIFY(!HelperClass::wasCacheFileSet());
        HelperClass::chacheSaved(false);
        QVERIFY(HelperClass::wasCacheFileSet());
    }

    void loginIsStoredEnciphered()
    {
        // Stored as decimal text. This key is above 9223372036854775807, the largest signed 64-bit
        // number, so it also shows that the key is read as unsigned.
        setSystem("install/cipherKey", QString::number(kKey));
        HelperClass::setLoginDetails("ann@example.com", "s3cr\u00e9t", "1");
        const QString storedLogin = userStore()->value("user/login").toString();
        const QString storedPassword = userStore()->value("user/pass").toString();
        QVERIFY(!storedLogin.contains("ann"));
        QVERIFY(!storedPassword.contains("s3cr"));
        // Deciphers the stored text with a separate SimpleCrypt, which proves that the installed
        // key was the one used. The accented letter checks that text beyond ASCII survives.
        QCOMPARE(SimpleCrypt(kKey).decryptToString(storedLogin), QStringLiteral("ann@example.com"));
        QCOMPARE(SimpleCrypt(kKey).decryptToString(storedPassword), QStringLiteral("s3cr\u00e9t"));
        QCOMPARE(userStore()->value("user/auto").toString(), QStringLiteral("1"));
        // This flag tells the reader that the login and password are enciphered; without it they
        // are taken as plain text.
        QCOMPARE(userStore()->value("user/crypto").toInt(), 1);
        QCOMPARE(HelperClass::getMyMagicKey(), kKey);
        QCOMPARE(HelperClass::getLoginDetails(), (QStringList{"ann@example.com", "s3cr\u00e9t", "1"}));
    }

    void userName_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("name");
        QTest::newRow("mail address") << "ann@example.com" << "ann";
        QTest::newRow("two at signs") << "ann@home@example.com" << "ann@home";
        QTest::newRow("no at sign") << "ann" << "ann";
        QTest::newRow("leading at sign") << "@example.com" << "";
    }
    void userName()
    {
        QFETCH(QString, login);
        QFETCH(QString, name);
        setSystem("install/cipherKey", "0"); // 0 is a key like any other
        HelperClass::setLoginDetails(login, "pw", "0");
        QCOMPARE(HelperClass::getUserName(), name);
    }

    // Half a login is no login: if either part is empty, the result is an empty list and the user
    // name is empty too.
    void storedDetailsThatDoNotCount_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("empty password") << "ann@example.com" << "";
        QTest::newRow("empty login") << "" << "pw";
    }
    void storedDetailsThatDoNotCount()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        setUser("user/login", login);
        setUser("user/pass", password);
        QVERIFY(HelperClass::getLoginDetails().isEmpty());
        QCOMPARE(HelperClass::getUserName(), QString());
    }

    // Entries without the crypto flag are returned as they stand, and a missing auto entry reads
    // as "0".
    void plainDetailsWithoutCryptoFlag()
    {
        setUser("user/login", "ann@example.com");
        setUser("user/pass", "pw");
        QCOMPARE(HelperClass::getLoginDetails(), (QStringList{"ann@example.com", "pw", "0"}));
    }

    // Text enciphered under the complement of the installed key cannot be deciphered. The list
    // still has three entries, with login and password empty and the plain auto flag kept, so a
    // caller can't rely on isEmpty() alone to detect this case.
    void detailsOfAnotherKeyComeBackEmpty()
    {
        setUser("user/login", SimpleCrypt(~kKey).encryptToString("ann@example.com"));
        setUser("user/pass", SimpleCrypt(~kKey).encryptToString("pw"));
        setUser("user/auto", "1");
        setUser("user/crypto", 1);
        setSystem("install/cipherKey", QString::number(kKey));
        QCOMPARE(HelperClass::getLoginDetails(), (QStringList{"", "", "1"}));
    }

    // The last row is 2 to the power of 64, one more than a quint64 can hold. An invalid QVariant
    // means that the entry is removed.
    void withoutInstalledKeyNothingIsRemembered_data()
    {
        QTest::addColumn<QVariant>("key");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("not a number") << QVariant("twelve");
        QTest::newRow("negative") << QVariant("-5");
        QTest::newRow("too large") << QVariant("18446744073709551616");
    }
    void withoutInstalledKeyNothingIsRemembered()
    {
        QFETCH(QVariant, key);
        setSystem("install/cipherKey", QString::number(kKey));
        // Saves a login while the key is still good, so that the test can later see whether the
        // old entries are dropped.
        HelperClass::setLoginDetails("old@example.com", "old", "1");
        if (key.isValid())
            setSystem("install/cipherKey", key);
        else
            systemStore()->remove("install/cipherKey");
        systemStore()->sync();

        // 0 comes back for a missing or unreadable key, but also for an installed "0", so the
        // number alone does not tell the two apart.
        QCOMPARE(HelperClass::getMyMagicKey(), quint64(0));
        QVERIFY(HelperClass::getLoginDetails().isEmpty());
        // Must be announced before the call. It also makes the test fail if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No cipher key is installed"));
        HelperClass::setLoginDetails("ann@example.com", "pw", "1");
        // The new login is not stored and the old one is removed as well, so nothing enciphered
        // under the lost key stays behind.
        QVERIFY(!userStore()->contains("user/login"));
        QVERIFY(!userStore()->contains("user/pass"));
        QVERIFY(HelperClass::getLoginDetails().isEmpty());
    }

    void settingsFileIsOwnerOnly()
    {
        const QString file = userStore()->fileName();
        // Removes the file left by init(), so that the next write has to create it and its first
        // permissions are tested.
        QFile::remove(file);
        HelperClass::setUserShowPrompt(false);
        QVERIFY2(isOwnerOnly(file), qPrintable(file + " is open to others"));
        // A file that someone opened up is closed again by the next write.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
        setSystem("install/cipherKey", "7");
        HelperClass::setLoginDetails("ann", "pw", "1");
        QVERIFY2(isOwnerOnly(file), qPrintable(file + " is open to others"));
        QVERIFY(!HelperClass::getUserShowPromt());
    }

    void preferences()
    {
        HelperClass::setUserShowPrompt(false);
        QVERIFY(!HelperClass::getUserShowPromt());
        HelperClass::setMaterialCreatorEngine(3);
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), 3);
        QCOMPARE(userStore()->value("user/materialCreatorEngine").toInt(), 3);
        // Text that is not a number reads as 0, the same as the default.
        setUser("user/materialCreatorEngine", "vray");
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), 0);
    }

    // Before anything is installed, the key file and the demo account are empty, while the script
    // folder falls back to "scripts" under the debug folder.
    void installationValues()
    {
        QCOMPARE(HelperClass::getClientKeyFile(), QString());
        QCOMPARE(HelperClass::getDemoUserName(), QString());
        QCOMPARE(HelperClass::getDemoPassword(), QString());
        QCOMPARE(HelperClass::getScriptOverrideDir(), HelperClass::getDebugDir() + "/scripts");
        setSystem("install/clientKeyFile", "/etc/corvane/client.key");
        setSystem("install/demoUser", "zembraFreePreview");
        setSystem("install/demoPassword", "abc123");
        setSystem("install/scriptOverrideDir", "/srv/scripts");
        setSystem("install/ProductVersion", "2.1");
        setSystem("install/ApplicationVersion", "2.1.4");
        setSystem("install/MaintenanceToolVersion", "4.0");
        QCOMPARE(HelperClass::getClientKeyFile(), QStringLiteral("/etc/corvane/client.key"));
        QCOMPARE(HelperClass::getDemoUserName(), QStringLiteral("zembraFreePreview"));
        QCOMPARE(HelperClass::getDemoPassword(), QStringLiteral("abc123"));
        QCOMPARE(HelperClass::getScriptOverrideDir(), QStringLiteral("/srv/scripts"));
        QCOMPARE(HelperClass::getVersionInfo(), (QStringList{"2.1", "2.1.4", "4.0"}));
    }

    // What the connections are made from: an IPv4 address and a port for the
    // command and download sockets, and the shop's image folder, to which the
    // image requests append a file name.
    void endpoint()
    {
        // QHostAddress parses only literal addresses, so a host name here would fail the check.
        QCOMPARE(QHostAddress(HelperClass::getSocketIpAddress()).protocol(), QAbstractSocket::IPv4Protocol);
        bool isNumber = false;
        const uint port = HelperClass::getSocketPortNumber().toUInt(&isNumber);
        // toUInt() accepts numbers above 65535, hence the explicit range check.
        QVERIFY(isNumber && port > 0 && port <= 65535);
        // The file name is appended with nothing in between, so the address must end in a slash.
        // Without it the last part would read "uploadchair-150x150.jpg" and the file name check
        // would fail.
        const QUrl image(HelperClass::getHttpsAddress() + "chair-150x150.jpg");
        QVERIFY(image.isValid());
        QCOMPARE(image.scheme(), QStringLiteral("https"));
        QCOMPARE(image.fileName(), QStringLiteral("chair-150x150.jpg"));
        QVERIFY2(image.path().endsWith("/upload/chair-150x150.jpg"), qPrintable(image.toString()));
    }

    // The web site is the installation's when it names one; the images and the beta
    // repository follow it.
    void webSiteAddress_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("site");
        QTest::newRow("absent") << QString() << CORVANE_HTTPS_ADDRESS;
        QTest::newRow("empty") << "" << CORVANE_HTTPS_ADDRESS;
        QTest::newRow("with slash") << "https://shop.example/" << "https://shop.example/";
        QTest::newRow("without slash") << "https://shop.example:9443" << "https://shop.example:9443/";
    }
    void webSiteAddress()
    {
        QFETCH(QString, installed);
        QFETCH(QString, site);
        if (!installed.isNull())
            setSystem("install/webSite", installed);
        QCOMPARE(HelperClass::getWebSiteAddress(), site);
        // Both addresses are built by plain appending, which works because the site address ends
        // in a slash even when the stored one does not.
        QCOMPARE(HelperClass::getHttpsAddress(), site + "upload/");
        QCOMPARE(HelperClass::getBetaRepositoryAddress(), site + "repository_rc");
    }

    // The address becomes an argument of the maintenance tool.
    void betaRepositoryAddress_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("repository");
        QTest::newRow("site with slash") << "https://shop.example/" << "https://shop.example/repository_rc";
        QTest::newRow("site without slash") << "https://shop.example" << "https://shop.example/repository_rc";
        QTest::newRow("port and path, two slashes") << "https://127.0.0.1:8443/store//"
                                                    << "https://127.0.0.1:8443/store/repository_rc";
        QTest::newRow("plain http") << "http://shop.example/" << QString();
        QTest::newRow("no scheme") << "shop.example/" << QString();
        QTest::newRow("file") << "file:///etc/" << QString();
        QTest::newRow("with a user") << "https://ann@shop.example/" << QString();
        QTest::newRow("with a query") << "https://shop.example/?x=1" << QString();
        // Text that begins like an option must be refused, or the maintenance tool could take it
        // for one of its own switches.
        QTest::newRow("option-like") << "--setTempRepository" << QString();
        QTest::newRow("space in host") << "https://shop example/" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void betaRepositoryAddress()
    {
        QFETCH(QString, site);
        QFETCH(QString, repository);
        // Each refused address must also log a warning, which has to be expected before the call.
        if (repository.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no https address"));
        QCOMPARE(HelperClass::betaRepositoryAddressOf(site), repository);
    }
};

// Creates a QCoreApplication, which applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(TestRegistryHelperClass)
#include "tst_registryhelperclass.moc"
