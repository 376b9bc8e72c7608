// What the window tests share:
//  - GuiFixture::Catalogue: folders of the test's own and a catalogue in the store
//    as the window sees it after a login (the shop's replies, read by the client's
//    own reply reader in the order of the loading sequence, with the store's
//    "loaded" signals that fill the trees and the views);
//  - GuiFixture::Shop: the test shop where the window looks for it, on the compiled
//    server address and port and on the image address, with a demo account.
//
// Terms: once the store has handed its categories or tags to a tree (a tree connected
// to fillCategoriesTreeItems / fillTagsTreeItems holds them after load()), the tree
// owns them and deletes them when it is refilled or destroyed; the fixture then only
// forgets the pointers. Terms that no tree adopted are deleted.
//
// Locks: a test that starts a Shop takes the machine-wide locks "shopPort" and
// "httpsImagePort"; one whose window opens the local server takes "kivLocalServer"
// (corvane_add_gui_test(... RESOURCE_LOCK shopPort httpsImagePort kivLocalServer)).
//
// Order: destroy the widgets that show the catalogue before the Catalogue (declare the
// Catalogue first in the test, or release the widgets in cleanup()). A window that
// owns its table model loads the catalogue through it: catalogue.load(&itsModel).
#pragma once

#include "CatalogueFixture.h"
#include "ServerLinkFixture.h"

#include "AssetClass.h"
#include "DataClass.h"
#include "DataModel.h"
#include "RegistryHelperClass.h"
#include "RemoteClientCommunication.h"
#include "RemoteClientJson.h"
#include "ShopCatalogue.h"
#include "ShopDownloads.h"
#include "ShopImages.h"
#include "ShopServer.h"
#include "TermTaxonomyClass.h"

#include <QDir>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace GuiFixture
{
// The demo account of installForTesting(): the user name that scripts/install-dev
// writes, and a password of the tests' own in place of its random one.
inline const QString kDemoUser = QStringLiteral("zembraFreePreview");
inline const QString kDemoPassword = QStringLiteral("demo-password-of-the-tests");
inline const QString kBuyer = QStringLiteral("buyer@corvane.test");
inline const QString kBuyerPassword = QStringLiteral("buyer-password");

// Writes values of the installation (the system scope, a fresh folder per test).
inline void setInstallationValue(const QString& key, const QVariant& value)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH"));
    QSettings system(QSettings::SystemScope, QStringLiteral("Pravik"), QStringLiteral("Corvane"));
    system.setValue(key, value);
    system.sync();
}

// What an installer leaves for the window, written by scripts/install-dev into the
// test's system scope: the client's key, a cipher key for the remembered login, the
// demo account (kDemoUser, kDemoPassword), the version keys and an installation folder
// holding the maintenance-tool stand-in ("no updates"), InstallationLog.txt and
// components.xml. False (with the script's complaint in the test's log) when it fails.
inline bool installForTesting()
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_BUILD_DIR"), QStringLiteral(CORVANE_BUILD_DIR));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"), {QStringLiteral(CORVANE_SOURCE_DIR "/scripts/install-dev"),
                                          qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH")});
    if (!script.waitForFinished(20000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning("install-dev failed: %s", script.readAllStandardError().constData());
        return false;
    }
    setInstallationValue(QStringLiteral("install/demoPassword"), kDemoPassword);
    return HelperClass::getDemoUserName() == kDemoUser;
}

// The same with another installation folder (which then holds no stand-in).
inline bool installForTesting(const QString& installDir)
{
    const bool installed = installForTesting();
    setInstallationValue(QStringLiteral("install/path"), installDir);
    return installed;
}

// Reads one reply as the command client does (without its terminator) and runs the
// store hook that the client runs for that kind; the kind, or a negative code.
inline int readReply(DataModel* model, const QJsonObject& data)
{
    QByteArray reply = ShopServer::successReply(data);
    reply.chop(4);
    RemoteClientJson parser(reply, model);
    if (!parser.isOk())
        return -1;
    const int kind = parser.Start();
    DataClass* store = DataClass::getSingleInstance();
    switch (kind) {
    case CmdLsCategoriesList:
        store->categoriesListLoaded();
        break;
    case CmdLsDetails:
        store->assetsListLoaded();
        break;
    case CmdLsTagsList:
        store->tagsListLoaded();
        break;
    default:
        break;
    }
    return kind;
}

// The loading sequence after a login, in its order, answered by `catalogue` for
// `account`; false (with the failing step in the test's log) when a reply is refused.
inline bool loadCatalogue(DataModel* model, const ShopCatalogue& catalogue, const ShopCatalogue::Account& account)
{
    const struct
    {
        int kind;
        QJsonObject data;
    } steps[] = {
        {CmdLsCategoriesList, catalogue.categoriesData()},
        {CmdLsPosts, catalogue.postsData()},
        {CmdGetBalance, ShopCatalogue::balanceData(account)},
        {CmdLsCategoriesRelation, catalogue.categoryRelationsData()},
        {CmdLsOwnedAssets, ShopCatalogue::ownedData(account)},
        {CmdLsFilesGroups, catalogue.filesData()},
        {CmdLsDetails, catalogue.detailsData()},
        {CmdLsTagsList, catalogue.tagsData()},
        {CmdLsTagsRelation, catalogue.tagRelationsData()},
    };
    for (const auto& step : steps) {
        const int kind = readReply(model, step.data);
        if (kind != step.kind) {
            qWarning("loading step %d was read as reply kind %d", step.kind, kind);
            return false;
        }
    }
    DataClass::getSingleInstance()->setLoadStatus(true);
    return true;
}

inline ShopCatalogue::Options smallCatalogue(int posts = 40)
{
    ShopCatalogue::Options options;
    options.postCount = posts;
    return options;
}

// True when a tree holds one of the terms (a term's children come with it).
inline bool adoptedByATree(const QList<TermTaxonomyClass*>& terms)
{
    for (const TermTaxonomyClass* term : terms)
        if (term->treeWidget())
            return true;
    return false;
}

// Folders of the test's own and a catalogue loaded into the store, through a table
// model: the fixture's own (model(), for widget tests) or the window's (load(model)).
class Catalogue
{
public:
    explicit Catalogue(const ShopCatalogue::Options& options = smallCatalogue())
        : m_catalogue(options)
    {
        fixture::clearStore();
        HelperClass::setDownloadDir(m_folder.path() + QStringLiteral("/downloaded"));
        HelperClass::setExtractDir(m_folder.path() + QStringLiteral("/extracted"));
        const HelperClass createsFolders;
        m_account.owned = m_catalogue.initiallyOwned();
    }

    ~Catalogue() { release(); }

    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // Fills the store through `target` (the fixture's own model when null); connect
    // the trees and views that should receive the catalogue before calling this.
    bool load(DataModel* target = nullptr)
    {
        m_loadedInto = target ? target : model();
        const bool loaded = loadCatalogue(m_loadedInto, m_catalogue, m_account);
        noteTermsAdopted();
        return loaded;
    }

    // For a test that hands the store's terms to a tree itself after load().
    void noteTermsAdopted()
    {
        DataClass* store = DataClass::getSingleInstance();
        m_categoriesAdopted = m_categoriesAdopted || adoptedByATree(*store->getCategoriesList());
        m_tagsAdopted = m_tagsAdopted || adoptedByATree(*store->getTagsList());
    }

    // Empties the store (assets, terms as described above, favourites, queue,
    // balance), inside a reset of the model it was loaded through if that still lives.
    void release()
    {
        DataClass* store = DataClass::getSingleInstance();
        if (m_categoriesAdopted)
            store->getCategoriesList()->clear();
        if (m_tagsAdopted)
            store->getTagsList()->clear();
        if (!m_loadedInto) {
            fixture::clearStore();
            return;
        }
        const QList<AssetClass*> assets = *store->getAssetsList();
        m_loadedInto->setModelBeginReset();
        store->getAssetsList()->append(assets);
        fixture::clearStore();
        m_loadedInto->setModelEndReset();
    }

    // The fixture's own table model, made on first use.
    DataModel* model()
    {
        if (!m_ownModel) {
            m_ownModel = std::make_unique<DataModel>();
            m_ownModel->setDataModel();
        }
        return m_ownModel.get();
    }
    const ShopCatalogue& shopCatalogue() const { return m_catalogue; }
    ShopCatalogue::Account& account() { return m_account; }
    QString folder() const { return m_folder.path(); }

    AssetClass* asset(qint64 postId) const
    {
        return DataClass::getSingleInstance()->getAssetByPostId(quint64(postId));
    }
    // The row of a post in the model the catalogue was loaded through.
    QModelIndex index(qint64 postId, int column = 0) const
    {
        const int row = DataClass::getSingleInstance()->getAssetPositionByPostId(postId);
        return row < 0 || !m_loadedInto ? QModelIndex() : m_loadedInto->index(row, column);
    }

private:
    QTemporaryDir m_folder;
    ShopCatalogue m_catalogue;
    ShopCatalogue::Account m_account;
    std::unique_ptr<DataModel> m_ownModel;
    QPointer<DataModel> m_loadedInto;
    bool m_categoriesAdopted = false;
    bool m_tagsAdopted = false;
};

// The test shop where the window looks for it: commands and downloads ("dlFile") on
// the compiled server address and port, pictures on the image address. Accounts: the
// demo account of installForTesting() and kBuyer / kBuyerPassword. Give it the same catalogue
// options as the Catalogue, so that both hold the same posts.
class Shop
{
public:
    explicit Shop(const ShopCatalogue::Options& options = smallCatalogue())
        : m_server(options)
        , m_images(&m_server.catalogue())
    {
        m_server.addAccount(kDemoUser, kDemoPassword);
        m_server.addAccount(kBuyer, kBuyerPassword);
        if (!m_server.configureTls(ShopServer::developmentTls(CORVANE_PKI_DIR), &m_error))
            return;
        if (!m_server.listen(QHostAddress(HelperClass::getSocketIpAddress()),
                             quint16(HelperClass::getSocketPortNumber().toUInt()))) {
            m_error = QStringLiteral("the shop cannot listen on the server port: ") + m_server.errorString();
            return;
        }
        const QUrl images(HelperClass::getHttpsAddress());
        if (!m_images.listen(images))
            m_error = QStringLiteral("the shop cannot serve pictures on ") + images.toString();
    }

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    ShopServer& server() { return m_server; }
    ShopDownloads& downloads() { return m_downloads; }
    ShopImages& images() { return m_images; }

private:
    ShopServer m_server;
    ShopDownloads m_downloads{&m_server};
    ShopImages m_images;
    QString m_error;
};
} // namespace GuiFixture
