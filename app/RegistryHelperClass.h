#ifndef REGISTRYHELPERCLASS_H
#define REGISTRYHELPERCLASS_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSettings;

// The single access point to Corvane's settings and folders. It keeps nothing:
// every call opens the store, reads or writes one value and closes it, so a
// value written by one part is seen by the next reader at once.
//
// The user scope holds what Corvane writes; the system scope holds what the
// installation writes (group "install"), among it the cipher key of the stored
// login, the client's private key file and the demo account: none of them is
// built into the program. When CORVANE_SYSTEM_SETTINGS_PATH is set, the system
// scope is read from that folder (a development installation, scripts/install-dev).
class HelperClass
{
public:
    // Creates the cache, debug and extract folders with their parents.
    HelperClass();
    ~HelperClass();

    // While one is alive, every value is read from the store once and then
    // answered from memory: for a burst of reads in which nothing else can
    // change the store (a catalogue load asks for the folders once per asset,
    // tens of thousands of times). A write through HelperClass forgets what was
    // read, so the next reader still sees it at once.
    class ReadBurst
    {
    public:
        ReadBurst();
        ~ReadBurst();
        ReadBurst(const ReadBurst&) = delete;
        ReadBurst& operator=(const ReadBurst&) = delete;
    };

    static QString getDownloadDir();
    static void setDownloadDir(const QString& path);
    static QString getExtractDir();
    static void setExtractDir(const QString& path);
    static QString getCacheDir();
    static QString getDebugDir();
    static QString getInstallDir();

    static bool wasCacheFileSet();
    static void chacheSaved(bool saved);
    static QString getCacheFullFileName();
    static void setCacheFullFileName(const QString& name);

    // Without an installed cipher key nothing is stored (a warning says why) and
    // any login stored before is removed, so no login is ever kept in the clear.
    static void setLoginDetails(const QString& login, const QString& password, const QString& autoText);
    // Empty, or login, password and remember text. Enciphered details cannot be
    // read without the installed key: the list is then empty.
    static QStringList getLoginDetails();
    static QString getUserName();
    // The name shown for a login: the part before its last "@".
    static QString userNameOfLogin(const QString& login);
    static QString getUserRegKey();

    // The installation's cipher key ("install/cipherKey", decimal text); 0 when
    // it is absent or not a number. HelperClass itself never enciphers with 0
    // in that case; it treats the key as missing.
    static quint64 getMyMagicKey();
    static QString getClientKeyFile();
    static QString getDemoUserName();
    static QString getDemoPassword();
    static QString getScriptOverrideDir();

    static bool getUserShowPromt();
    static void setUserShowPrompt(bool ask);
    static int getMaterialCreatorEngine();
    static void setMaterialCreatorEngine(int engine);

    static QStringList getVersionInfo();
    // The installation folder made absolute: a relative one (the "./" default)
    // belongs to the program's own folder, never to the working folder.
    static QString getAbsoluteInstallDir();
    // The maintenance tool in the absolute installation folder.
    static QString getInstallMaintenance();

    static QString getSocketIpAddress();
    static QString getSocketPortNumber();
    // The shop's web site ("https://host[:port]/", always with the trailing slash):
    // the installation's "install/webSite" when it names one, else the build's; the
    // image base address is below it.
    static QString getWebSiteAddress();
    static QString getHttpsAddress();
    // The beta update repository: the web site and "repository_rc" joined by one
    // "/"; empty (and a warning) when the site is no plain https address.
    static QString getBetaRepositoryAddress();
    static QString betaRepositoryAddressOf(const QString& site);

private:
    enum class Scope { User, System };
    // Every store access goes through here: the scope, the names and the
    // development override of the system scope's folder live in one place.
    static std::unique_ptr<QSettings> openStore(Scope scope);
    static QVariant readValue(Scope scope, const QString& key, const QVariant& fallback = QVariant());
    static void writeUserValue(const QString& key, const QVariant& value);
    static void removeUserValue(const QString& key);
    static void restrictUserStoreToOwner(const QString& fileName);
    static bool installedCipherKey(quint64* key);
    static QString withoutTrailingSeparator(QString path);
};

#endif // REGISTRYHELPERCLASS_H
