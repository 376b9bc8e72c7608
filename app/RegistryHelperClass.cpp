/*
 * Reads and writes the program's settings in two QSettings stores, one for the user and one
 * system-wide, and derives folders, addresses and the remembered login from them. Reads through
 * readValue are served from memory while a ReadBurst lives; a few methods open the store
 * themselves. User values are changed through writeUserValue and removeUserValue, which drop the
 * remembered values and limit the file to its owner. The login passes through SimpleCrypt with the
 * key installed in the system store. Constructing a HelperClass creates the working folders.
 */
#include "RegistryHelperClass.h"

#include "SimpleCrypt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QUrl>
#include <QtDebug>

namespace {

const QString kOrganisation = QStringLiteral("Pravik");
const QString kApplication = QStringLiteral("Corvane");

const QString kDownloadPathKey = QStringLiteral("downloader/path");
const QString kExtractPathKey = QStringLiteral("extractor/path");
const QString kCacheFileKey = QStringLiteral("downloader/cacheFile");
const QString kCacheSavedKey = QStringLiteral("downloader/cacheSaved");
const QString kDefaultCacheFile = QStringLiteral("modelData.cache");

const QString kInstallPathKey = QStringLiteral("install/path");
const QString kCipherKeyKey = QStringLiteral("install/cipherKey");
const QString kClientKeyFileKey = QStringLiteral("install/clientKeyFile");
const QString kDemoUserKey = QStringLiteral("install/demoUser");
const QString kDemoPasswordKey = QStringLiteral("install/demoPassword");
const QString kScriptOverrideDirKey = QStringLiteral("install/scriptOverrideDir");
const QString kWebSiteKey = QStringLiteral("install/webSite");
const QString kNotSet = QStringLiteral("Not set.");

const QString kUserGroup = QStringLiteral("user");

} // namespace

HelperClass::HelperClass()
{
    // Failures are not reported here; file operations in these folders fail
    // where they happen.
    QDir().mkpath(getCacheDir());
    QDir().mkpath(getDebugDir());
    QDir().mkpath(getExtractDir());
}

HelperClass::~HelperClass() = default;

// The caller owns the returned store. QSettings keeps its fallbacks on, so a key missing from the
// user store is also looked up in the system-wide one.
std::unique_ptr<QSettings> HelperClass::openStore(Scope scope)
{
    // The override is read once per process, before the first store is built, because setPath has
    // no effect on QSettings objects that already exist.
    static bool systemPathChosen = false;
    if (!systemPathChosen) {
        systemPathChosen = true;
        const QString systemPath = qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH");
        if (!systemPath.isEmpty()) {
            QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemPath);
            QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, systemPath);
        }
    }
    // Explicit names rather than the application's: the store is the same
    // whichever program (Corvane, a test, a tool) opens it.
    return std::make_unique<QSettings>(scope == Scope::User ? QSettings::UserScope : QSettings::SystemScope,
                                       kOrganisation, kApplication);
}

namespace {
// Number of live ReadBurst objects. They may nest, and values are remembered only while it is
// above zero.
int readBurstDepth = 0;
// One table per scope; an invalid value is an absent key.
QHash<QString, QVariant> readBurstValues[2];

void forgetReadBurstValues()
{
    for (auto& values : readBurstValues)
        values.clear();
}
} // namespace

HelperClass::ReadBurst::ReadBurst()
{
    ++readBurstDepth;
}

HelperClass::ReadBurst::~ReadBurst()
{
    // Only the end of the outermost burst forgets the values, so an inner one does not empty the
    // tables under its caller.
    if (--readBurstDepth == 0)
        forgetReadBurstValues();
}

QVariant HelperClass::readValue(Scope scope, const QString& key, const QVariant& fallback)
{
    if (readBurstDepth == 0)
        return openStore(scope)->value(key, fallback);
    QHash<QString, QVariant>& values = readBurstValues[scope == Scope::User ? 0 : 1];
    auto found = values.constFind(key);
    // The value is remembered without the fallback, so two callers that pass different fallbacks
    // for one absent key each get their own. An absent key is remembered too, as an invalid value,
    // and does not open the store again during the burst.
    if (found == values.constEnd())
        found = values.insert(key, openStore(scope)->value(key));
    return found->isValid() ? *found : fallback;
}

void HelperClass::writeUserValue(const QString& key, const QVariant& value)
{
    // A burst may be running: without this, a later read in it could return the value from before
    // the write.
    forgetReadBurstValues();
    auto store = openStore(Scope::User);
    const QString fileName = store->fileName();
    // The store holds the login; create it owner-only before the first write so
    // that it is never readable by others, not even for a moment.
    if (!QFileInfo::exists(fileName)) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly))
            file.close();
        restrictUserStoreToOwner(fileName);
    }
    store->setValue(key, value);
    // Written out now rather than at destruction, so that the permissions below apply to the
    // finished file, even if sync has put a new one in its place.
    store->sync();
    restrictUserStoreToOwner(fileName);
}

void HelperClass::removeUserValue(const QString& key)
{
    forgetReadBurstValues();
    auto store = openStore(Scope::User);
    if (!store->contains(key))
        return;
    store->remove(key);
    store->sync();
    restrictUserStoreToOwner(store->fileName());
}

void HelperClass::restrictUserStoreToOwner(const QString& fileName)
{
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString HelperClass::withoutTrailingSeparator(QString path)
{
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString HelperClass::getDownloadDir()
{
    // The default is built only when needed: a catalogue load asks once per asset.
    const QVariant stored = readValue(Scope::User, kDownloadPathKey);
    return withoutTrailingSeparator(stored.isValid() ? stored.toString()
                                                     : QDir::homePath() + QStringLiteral("/Public/Zembra_it/downloaded"));
}

void HelperClass::setDownloadDir(const QString& path)
{
    writeUserValue(kDownloadPathKey, path);
}

QString HelperClass::getExtractDir()
{
    const QVariant stored = readValue(Scope::User, kExtractPathKey);
    return stored.isValid() ? stored.toString() : QDir::homePath() + QStringLiteral("/Public/Zembra_it/extracted");
}

void HelperClass::setExtractDir(const QString& path)
{
    writeUserValue(kExtractPathKey, path);
}

QString HelperClass::getCacheDir()
{
    return getDownloadDir() + QStringLiteral("/cache");
}

QString HelperClass::getDebugDir()
{
    return getDownloadDir() + QStringLiteral("/debug");
}

QString HelperClass::getInstallDir()
{
    // The default "./" comes back as "."; getAbsoluteInstallDir turns such a relative path into an
    // absolute one.
    return withoutTrailingSeparator(readValue(Scope::System, kInstallPathKey, QStringLiteral("./")).toString());
}

bool HelperClass::wasCacheFileSet()
{
    return openStore(Scope::User)->contains(kCacheSavedKey);
}

void HelperClass::chacheSaved(bool saved)
{
    writeUserValue(kCacheSavedKey, saved);
}

QString HelperClass::getCacheFullFileName()
{
    const QVariant stored = readValue(Scope::User, kCacheFileKey);
    if (stored.isValid())
        return stored.toString();
    // The first call stores the default, so this getter writes to the user store and, within a
    // burst, empties the remembered values.
    setCacheFullFileName(kDefaultCacheFile);
    return kDefaultCacheFile;
}

void HelperClass::setCacheFullFileName(const QString& name)
{
    writeUserValue(kCacheFileKey, name);
}

bool HelperClass::installedCipherKey(quint64* key)
{
    bool ok = false;
    // Read as decimal, with blanks around the digits allowed. An absent key gives an empty text,
    // which fails like "0x1F" or a number too large for 64 bits, and *key then stays as it was.
    const quint64 value = readValue(Scope::System, kCipherKeyKey).toString().trimmed().toULongLong(&ok, 10);
    if (ok)
        *key = value;
    return ok;
}

void HelperClass::setLoginDetails(const QString& login, const QString& password, const QString& autoText)
{
    const QString group = getUserRegKey();
    quint64 key = 0;
    // Without a key nothing can be encrypted, so a login saved earlier is removed as well instead
    // of staying behind as the remembered one.
    if (!installedCipherKey(&key)) {
        qWarning("No cipher key is installed (%s): the login is not remembered.", qPrintable(kCipherKeyKey));
        removeUserValue(group + QStringLiteral("/login"));
        removeUserValue(group + QStringLiteral("/pass"));
        return;
    }
    SimpleCrypt crypt(key);
    // Even an empty login or password gives a non-empty text, five bytes before Base64 (two of
    // header, one random, two of checksum), so getLoginDetails does not take it for an absent one.
    writeUserValue(group + QStringLiteral("/login"), crypt.encryptToString(login));
    writeUserValue(group + QStringLiteral("/pass"), crypt.encryptToString(password));
    writeUserValue(group + QStringLiteral("/auto"), autoText);
    writeUserValue(group + QStringLiteral("/crypto"), 1);
}

// The list is either empty or holds exactly three texts: login, password and auto text, in this
// order. getUserName relies on the login being first.
QStringList HelperClass::getLoginDetails()
{
    const QString group = getUserRegKey();
    auto store = openStore(Scope::User);
    const QString login = store->value(group + QStringLiteral("/login")).toString();
    if (login.isEmpty())
        return {};
    const QString password = store->value(group + QStringLiteral("/pass")).toString();
    if (password.isEmpty())
        return {};

    QStringList details;
    // A missing flag counts as 0, and login and password are then taken as plain text.
    if (store->value(group + QStringLiteral("/crypto"), 0).toInt() != 0) {
        quint64 key = 0;
        if (!installedCipherKey(&key))
            return {};
        SimpleCrypt crypt(key);
        details << crypt.decryptToString(login) << crypt.decryptToString(password);
    } else {
        details << login << password;
    }
    details << store->value(group + QStringLiteral("/auto"), QStringLiteral("0")).toString();
    return details;
}

QString HelperClass::getUserName()
{
    const QStringList details = getLoginDetails();
    if (details.isEmpty())
        return QString();
    return userNameOfLogin(details.first());
}

QString HelperClass::userNameOfLogin(const QString& login)
{
    // The last '@' splits the login: "a@b@c" gives "a@b", and a login without '@' is returned
    // whole.
    const int at = login.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? login : login.left(at);
}

QString HelperClass::getUserRegKey()
{
    return kUserGroup;
}

quint64 HelperClass::getMyMagicKey()
{
    quint64 key = 0;
    // 0 stands for no installed key; a caller that must tell this from an installed key of 0 needs
    // installedCipherKey.
    return installedCipherKey(&key) ? key : 0;
}

QString HelperClass::getClientKeyFile()
{
    return readValue(Scope::System, kClientKeyFileKey).toString();
}

QString HelperClass::getDemoUserName()
{
    return readValue(Scope::System, kDemoUserKey).toString();
}

QString HelperClass::getDemoPassword()
{
    return readValue(Scope::System, kDemoPasswordKey).toString();
}

QString HelperClass::getScriptOverrideDir()
{
    const QVariant stored = readValue(Scope::System, kScriptOverrideDirKey);
    if (stored.isValid())
        return stored.toString();
    return getDebugDir() + QStringLiteral("/scripts");
}

bool HelperClass::getUserShowPromt()
{
    return readValue(Scope::User, getUserRegKey() + QStringLiteral("/buyPrompt"), true).toBool();
}

void HelperClass::setUserShowPrompt(bool ask)
{
    writeUserValue(getUserRegKey() + QStringLiteral("/buyPrompt"), ask);
}

int HelperClass::getMaterialCreatorEngine()
{
    return readValue(Scope::User, getUserRegKey() + QStringLiteral("/materialCreatorEngine"), 0).toInt();
}

void HelperClass::setMaterialCreatorEngine(int engine)
{
    writeUserValue(getUserRegKey() + QStringLiteral("/materialCreatorEngine"), engine);
}

QStringList HelperClass::getVersionInfo()
{
    auto store = openStore(Scope::System);
    // Product, application and maintenance tool, in this order; a missing version appears as
    // kNotSet, so the list has three texts either way.
    return {store->value(QStringLiteral("install/ProductVersion"), kNotSet).toString(),
            store->value(QStringLiteral("install/ApplicationVersion"), kNotSet).toString(),
            store->value(QStringLiteral("install/MaintenanceToolVersion"), kNotSet).toString()};
}

QString HelperClass::getAbsoluteInstallDir()
{
    // The working directory could be anywhere.
    const QString folder = getInstallDir();
    if (QDir::isAbsolutePath(folder))
        return QDir::cleanPath(folder);
    // With the default folder "." this is the program's own folder: "/opt/app/." is cleaned to
    // "/opt/app".
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(folder));
}

QString HelperClass::getInstallMaintenance()
{
    return getAbsoluteInstallDir() + QStringLiteral("/maintenancetool");
}

QString HelperClass::getSocketIpAddress()
{
    return QStringLiteral(CORVANE_SERVER_ADDRESS);
}

QString HelperClass::getSocketPortNumber()
{
    return QStringLiteral("8888");
}

QString HelperClass::getWebSiteAddress()
{
    QString site = readValue(Scope::System, kWebSiteKey).toString().trimmed();
    if (site.isEmpty())
        return QStringLiteral(CORVANE_HTTPS_ADDRESS);
    // getHttpsAddress appends its folder name directly, so a configured address without a final
    // slash would run into it.
    if (!site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    return site;
}

QString HelperClass::getHttpsAddress()
{
    return getWebSiteAddress() + QStringLiteral("upload/");
}

QString HelperClass::getBetaRepositoryAddress()
{
    return betaRepositoryAddressOf(getWebSiteAddress());
}

QString HelperClass::betaRepositoryAddressOf(const QString& site)
{
    // The address goes to the maintenance tool as an argument: only a plain https
    // site (host, optional port and path) is passed on.
    const QUrl url(site, QUrl::StrictMode);
    // Strict parsing makes an address with characters a URL does not allow invalid instead of
    // correcting it. A query or fragment is refused also because the folder name appended below
    // would become part of it rather than of the path.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment()) {
        qWarning("The web site address \"%s\" is no https address: no beta repository.", qPrintable(site));
        return QString();
    }
    QString joined = url.toString(QUrl::FullyEncoded);
    // Every final slash goes, not just one: a path "shop//" ends up as "shop/repository_rc".
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    return joined + QStringLiteral("/repository_rc");
}
