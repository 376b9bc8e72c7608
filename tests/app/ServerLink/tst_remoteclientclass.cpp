// The command client against the test shop: login and the whole catalogue load in
// the fixed order, the queue's duplicate rule and tries, the reply timer, the
// reset-and-resend on every fault the shop can script, and a log without secrets.
#include "AssetClass.h"
#include "DataClass.h"
#include "DataModel.h"
#include "RegistryHelperClass.h"
#include "RemoteClientCommunication.h"
#include "ServerLinkFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

using namespace ServerLinkFixture;

namespace
{
const QString kUser = QStringLiteral("ann@shop.test");
// The reply timer where a test waits for it to expire; long enough that a reply
// that does come is never taken for silence on a busy machine.
const int kShortTimeoutMs = 800;
const QString kPassword = QStringLiteral("pw-\"quoted\"-%1");

DataClass* store()
{
    return DataClass::getSingleInstance();
}

// Everything Qt itself printed while a test ran (warnings of the socket layer...).
QStringList g_messages;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

// What the main window does after a successful login: the loading sequence.
void queueLoadingSequence(RemoteClientClass& client)
{
    client.addCommand(CmdLsCategoriesList, {}, 20);
    client.addCommand(CmdLsPosts, {}, 20);
    for (ClientJsonCommand c : {CmdGetBalance, CmdLsCategoriesRelation, CmdLsOwnedAssets, CmdLsFilesGroups,
                                CmdLsDetails, CmdLsTagsList, CmdLsTagsRelation, CmdSaveCache})
        client.addCommand(c, {}, 3);
}

const QStringList kLoadingOrder{"login",         "lsCategoriesList", "lsPosts",       "getBalance",
                                "lsCategoriesRelation", "lsOwnedAssets", "lsFilesGroups", "lsDetails",
                                "lsTagsList",    "lsTagsRelation"};
} // namespace

class TestRemoteClientClass : public QObject
{
    Q_OBJECT
private:
    DataModel* m_model = nullptr;

    struct Session
    {
        ShopServer shop{ShopCatalogue::Options{60, 7, -1}};
        RemoteClientClass* client = nullptr;
        LogRecorder* log = nullptr;
        QStringList statuses;
        ~Session()
        {
            delete log;
            delete client;
        }
    };

    // A shop with an account and a started client with short test timers.
    bool open(Session& s, DataModel* model)
    {
        s.shop.addAccount(kUser, kPassword);
        if (!startShop(s.shop))
            return false;
        s.client = new RemoteClientClass(nullptr, "127.0.0.1", s.shop.serverPort(), "CommSocket", model);
        s.log = new LogRecorder(s.client);
        QObject::connect(s.client, &RemoteClientClass::statusMsg,
                         [&s](const QString& msg, const QString& sender) { s.statuses << sender + ": " + msg; });
        // Short, so that resets cost little, yet long enough for a handshake on a
        // busy machine: an attempt not encrypted by the next tick is given up.
        s.client->setReconnectIntervalForTesting(150);
        s.client->start();
        // Commands queued before TLS stands cost a reset; the tests start from a standing link.
        QDeadlineTimer deadline(5000);
        while (!s.client->IsEncrypted() && !deadline.hasExpired())
            QTest::qWait(5);
        return s.client->IsEncrypted();
    }
    bool login(Session& s)
    {
        QSignalSpy result(s.client, &RemoteClientClass::loginResult);
        s.client->addCommand(CmdLogin, {kUser, kPassword}, 1);
        if (!result.wait(5000))
            return false;
        return result.first().at(0).toBool();
    }

private slots:
    void initTestCase()
    {
        setUpProcess();
        static HelperClass folders; // as the main window does: creates the cache folder
        m_model = new DataModel(this);
        qInstallMessageHandler(recordMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void loginAndCatalogueLoad();
    void loginQueuedBeforeTlsGoesOutWithTheHandshake();
    void handshakeThatNeverCompletesIsRetried();
    void refusedLogin();
    void duplicateRule_data();
    void duplicateRule();
    void triesRunOut_data();
    void triesRunOut();
    void successorOfAnExhaustedEntry();
    void faultsEndInAResend_data();
    void faultsEndInAResend();
    void replyOfAnotherKindStillActs();
    void replyWhileTheQueueIsEmptyIsOnlyLogged();
    void refusedSessionEndsOnceAndResumesAfterLogin();
    void refusalInEveryShapeEndsTheSession_data();
    void refusalInEveryShapeEndsTheSession();
    void refusedPurchaseKeepsTheSession();
    void sessionCheck_data();
    void sessionCheck();
    void refusedConnectionsAreRetried();
    void saveCacheWaitsForTheConnection();
    void imagesAndBuyFromTheStore();
    void resetClassDropsQueueAndKey();
};

void TestRemoteClientClass::loginAndCatalogueLoad()
{
    QFile::remove(DataClass::defaultCacheFile());
    g_messages.clear();
    Session s;
    QVERIFY(open(s, m_model));
    QString key;
    connect(s.client, &RemoteClientClass::loginResult, [&s, &key](bool ok, const QString& k) {
        key = k;
        if (ok)
            queueLoadingSequence(*s.client);
    });
    QSignalSpy files(s.client, &RemoteClientClass::fileNamesLoaded);
    QSignalSpy assets(store(), &DataClass::fillAssetsItemsList);
    s.client->addCommand(CmdLogin, {kUser, kPassword}, 1);
    QTRY_VERIFY_WITH_TIMEOUT(store()->getLoadStatus(), 10000);

    QCOMPARE(s.shop.receivedCommands(), kLoadingOrder);
    QVERIFY(s.shop.isSessionKey(key));
    QCOMPARE(s.client->getSessionKey(), key);
    // The login carries no key, every later command the one the login gave.
    const QList<QByteArray>& raw = s.shop.rawRequests();
    QCOMPARE(raw.first(), QJsonDocument(QJsonObject{{"cmd", "login"}, {"password", kPassword}, {"user", kUser}})
                              .toJson(QJsonDocument::Compact));
    for (int i = 1; i < raw.size(); ++i)
        QCOMPARE(raw[i], "{\"auth\":\"" + key.toUtf8() + "\",\"cmd\":\"" + kLoadingOrder[i].toUtf8() + "\"}");

    // The store holds the shop's catalogue.
    const ShopCatalogue& shop = s.shop.catalogue();
    QCOMPARE(store()->getAssetsList()->size(), shop.posts().size());
    QCOMPARE(store()->getCategoriesList()->size(), shop.categories().size() + 1);
    QCOMPARE(store()->getTagsList()->size(), shop.tags().size() + 1);
    const ShopCatalogue::Post& p = shop.posts().at(11);
    AssetClass* a = store()->getAssetByMongoId(p.mongoId);
    QVERIFY(a);
    QCOMPARE(a->getPostTitle(), p.title);
    QCOMPARE(a->getSingleFileSize(), p.fileLength);
    QCOMPARE(a->getFileMd5(), p.fileMd5);
    QCOMPARE(a->getPrice(), p.price.toDouble());
    QCOMPARE(a->getTaxonomyIdList().size(), QSet<qint64>(p.categories.begin(), p.categories.end()).size());
    QCOMPARE(a->getFileOwnedStatus(), shop.initiallyOwned().contains(p.postId));
    QCOMPARE(store()->getClientBalance(), 250.0);
    QCOMPARE(files.count(), 1);
    QCOMPARE(files.first().at(0).toString(), key);
    QCOMPARE(assets.count(), 1);
    QVERIFY(QFile::exists(DataClass::defaultCacheFile()));
    QVERIFY(HelperClass::wasCacheFileSet());

    QCOMPARE(s.statuses.mid(0, 4), (QStringList{"Loader: Socket data downloaded.", "Loader: Socket data parsed.",
                                                "Loader: Socket data downloaded.", "Loader: Socket data parsed."}));
    for (const char* text : {"Categories tree loaded.", "Assets list loaded.", "Balance updated.",
                             "Categories tree relations loaded.", "Owned assets list loaded.",
                             "Assets file list loaded.", "JsonGotDetailsList list loaded.", "Tags list loaded.",
                             "Tags relations loaded."})
        QVERIFY2(s.statuses.contains(QString("Loader: ") + text), text);
    QCOMPARE(s.log->count("CommSocket: Sending login request\n"), 1);

    // Nothing the client emitted, and nothing Qt printed, holds the password or the key,
    // as they are or as JSON writes them (the password's quotes escaped).
    QVERIFY(!key.isEmpty());
    const QByteArray passwordInJson = QJsonDocument(QJsonArray{kPassword}).toJson(QJsonDocument::Compact);
    const QString escapedPassword = QString::fromUtf8(passwordInJson.mid(2, passwordInJson.size() - 4));
    QVERIFY(escapedPassword != kPassword);
    for (const QString& secret : {kPassword, escapedPassword, key}) {
        QVERIFY2(!s.log->anyContains(secret), qPrintable(secret));
        QVERIFY(!s.statuses.join('\n').contains(secret));
        QVERIFY(!g_messages.join('\n').contains(secret));
    }
    QVERIFY(s.log->appended.first().contains("\"auth\":\"\""));
}

void TestRemoteClientClass::loginQueuedBeforeTlsGoesOutWithTheHandshake()
{
    // At the product's reconnect interval: the login must not wait for its next tick.
    ShopServer shop;
    shop.addAccount(kUser, kPassword);
    QVERIFY(startShop(shop));
    RemoteClientClass client(nullptr, "127.0.0.1", shop.serverPort(), "CommSocket", m_model);
    QSignalSpy result(&client, &RemoteClientClass::loginResult);
    QElapsedTimer clock;
    clock.start();
    client.start();
    client.addCommand(CmdLogin, {kUser, kPassword}, 1);
    QVERIFY(result.wait(4000));
    QVERIFY2(clock.elapsed() < 4000, "the login waited for a reconnect tick");
    QCOMPARE(result.first().at(0).toBool(), true);
    QCOMPARE(shop.acceptedConnections(), 1);
}

void TestRemoteClientClass::handshakeThatNeverCompletesIsRetried()
{
    // A peer that takes the TCP connection and never answers: each such attempt is
    // given up at the next tick, and the queue, however long, goes out on the first
    // connection that stands.
    ShopServer shop;
    shop.addAccount(kUser, kPassword);
    QVERIFY(startShop(shop));
    shop.stallHandshakes(2);
    RemoteClientClass client(nullptr, "127.0.0.1", shop.serverPort(), "CommSocket", m_model);
    LogRecorder log(&client);
    client.setReconnectIntervalForTesting(300);
    QSignalSpy result(&client, &RemoteClientClass::loginResult);
    client.start();
    client.addCommand(CmdLogin, {kUser, kPassword}, 1);
    client.addCommand(CmdGetBalance, {}, 3);
    QVERIFY(result.wait(8000));
    QCOMPARE(result.first().at(0).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(shop.receivedCommands(), (QStringList{"login", "getBalance"}), 5000);
    QCOMPARE(shop.stalledHandshakes(), 2);
    QCOMPARE(log.count("CommSocket:WARNING: The connection was not encrypted within 300 ms. Retrying\n"), 2);
}

void TestRemoteClientClass::refusedLogin()
{
    Session s;
    QVERIFY(open(s, m_model));
    QSignalSpy result(s.client, &RemoteClientClass::loginResult);
    s.client->addCommand(CmdLogin, {kUser, "wrong"}, 1);
    QVERIFY(result.wait(5000));
    QCOMPARE(result.first(), (QVariantList{false, QString()}));
    QVERIFY(!s.client->isUserLoggedIn());
    QTest::qWait(50);
    QCOMPARE(s.shop.receivedCommands(), QStringList{"login"});
    QCOMPARE(s.shop.acceptedConnections(), 1);
}

void TestRemoteClientClass::duplicateRule_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<QStringList>("firstParams");
    QTest::addColumn<int>("second");
    QTest::addColumn<QStringList>("secondParams");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("balance twice") << int(CmdGetBalance) << QStringList() << int(CmdGetBalance) << QStringList()
                                   << QStringList{"getBalance"};
    QTest::newRow("images of one post") << int(CmdLsImages) << QStringList{"1005"} << int(CmdLsImages)
                                        << QStringList{"1005"} << QStringList{"lsImages"};
    QTest::newRow("images of two posts") << int(CmdLsImages) << QStringList{"1005"} << int(CmdLsImages)
                                         << QStringList{"1006"} << QStringList{"lsImages", "lsImages"};
    QTest::newRow("a buy, mongo id in other case") // MONGO: a post of the shop's
        << int(CmdBuyAsset) << QStringList{"mongo", "A", "a.zip", "1000"} << int(CmdBuyAsset)
        << QStringList{"MONGO", "A", "a.zip", "1000"} << QStringList{"buyAsset"};
    QTest::newRow("different commands") << int(CmdGetBalance) << QStringList() << int(CmdLsOwnedAssets)
                                        << QStringList() << QStringList{"getBalance", "lsOwnedAssets"};
}

void TestRemoteClientClass::duplicateRule()
{
    QFETCH(int, first);
    QFETCH(QStringList, firstParams);
    QFETCH(int, second);
    QFETCH(QStringList, secondParams);
    QFETCH(QStringList, received);
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    const QString mongo = s.shop.catalogue().posts().at(1).mongoId;
    for (QStringList* params : {&firstParams, &secondParams})
        if (!params->isEmpty() && params->first().compare("mongo", Qt::CaseInsensitive) == 0)
            (*params)[0] = params->first() == "mongo" ? mongo : mongo.toUpper();
    // The first is in flight when the second is queued.
    s.client->addCommand(ClientJsonCommand(first), firstParams, 3);
    s.client->addCommand(ClientJsonCommand(second), secondParams, 3);
    QTRY_COMPARE_WITH_TIMEOUT(s.shop.receivedCommands().mid(1), received, 5000);
    QTest::qWait(100);
    QCOMPARE(s.shop.receivedCommands().mid(1), received);
}

void TestRemoteClientClass::triesRunOut_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("fault");
    QTest::newRow("login, 1 try, no reply") << int(CmdLogin) << 1 << int(ShopServer::Fault::Silent);
    QTest::newRow("balance, 3 tries, no reply") << int(CmdGetBalance) << 3 << int(ShopServer::Fault::Silent);
    QTest::newRow("categories, 20 tries, garbage") << int(CmdLsCategoriesList) << 20
                                                   << int(ShopServer::Fault::Garbage);
}

void TestRemoteClientClass::triesRunOut()
{
    QFETCH(int, command);
    QFETCH(int, tries);
    QFETCH(int, fault);
    Session s;
    QVERIFY(open(s, m_model));
    if (command != CmdLogin)
        QVERIFY(login(s));
    QSignalSpy result(s.client, &RemoteClientClass::loginResult);
    const QString name = RemoteClientClass::commandName(ClientJsonCommand(command));
    if (fault == int(ShopServer::Fault::Silent))
        s.client->setResponseTimeoutForTesting(kShortTimeoutMs);
    s.shop.scriptFault(name, ShopServer::Fault(fault), 1000);
    const QStringList params = command == CmdLogin ? QStringList{kUser, kPassword} : QStringList();
    s.client->addCommand(ClientJsonCommand(command), params, tries);
    QSignalSpy status(store(), &DataClass::statusMessage);
    QTRY_COMPARE_WITH_TIMEOUT(s.shop.receivedCommands().count(name), tries, 15000);
    QTest::qWait(100);
    QCOMPARE(result.count(), 0);
    // After the last send the entry goes at the next run, with one log line and a
    // word to whoever waits: a failed login, or a status text naming the command.
    // Then the queue is free for the next command.
    s.shop.clearFaults();
    if (command == CmdLogin) {
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 5000);
        // The user's next try.
        s.client->addCommand(CmdLogin, params, 1);
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 2, 5000);
        QCOMPARE(result.first(), (QVariantList{false, QString()}));
        QCOMPARE(result.last().at(0).toBool(), true);
        QCOMPARE(status.count(), 0);
    } else {
        s.client->addCommand(CmdLsOwnedAssets, {}, 3);
        QTRY_VERIFY_WITH_TIMEOUT(s.shop.receivedCommands().contains("lsOwnedAssets"), 5000);
        QCOMPARE(result.count(), 0);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().first().toString(), "No answer from the server to " + name);
    }
    QCOMPARE(s.shop.receivedCommands().count(name), tries + (command == CmdLogin ? 1 : 0));
    QCOMPARE(s.log->count("CommSocket:ERROR:: No answer to " + name + " after its last try. Command dropped\n"), 1);
    if (fault == int(ShopServer::Fault::Silent))
        QVERIFY(s.log->count("CommSocket:ERROR:: Wait for response got timeouted (15 s)!\n") >= tries);
}

void TestRemoteClientClass::successorOfAnExhaustedEntry()
{
    // The entry behind one that ran out of tries is sent in the same run without a
    // try of its own taken: it goes out once more than its count.
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    s.client->setResponseTimeoutForTesting(kShortTimeoutMs);
    s.shop.scriptFault("getBalance", ShopServer::Fault::Garbage, 1000);
    s.shop.scriptFault("lsOwnedAssets", ShopServer::Fault::Silent, 1000);
    s.client->addCommand(CmdGetBalance, {}, 3);
    s.client->addCommand(CmdLsOwnedAssets, {}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(s.shop.receivedCommands().count("lsOwnedAssets"), 2, 10000);
    s.shop.clearFaults();
    s.client->addCommand(CmdLsTagsList, {}, 3);
    QTRY_VERIFY_WITH_TIMEOUT(s.statuses.contains("Loader: Tags list loaded."), 5000);
    QCOMPARE(s.shop.receivedCommands(),
             (QStringList{"login", "getBalance", "getBalance", "getBalance", "lsOwnedAssets", "lsOwnedAssets",
                          "lsTagsList"}));
}

void TestRemoteClientClass::faultsEndInAResend_data()
{
    using F = ShopServer::Fault;
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("logText");
    QTest::addColumn<int>("logCount");
    QTest::addColumn<int>("sends");
    // Connections the shop saw: 1 when the resend goes out on the same connection.
    QTest::addColumn<int>("connections");
    QTest::newRow("split over three writes") << int(F::SplitReply) << "CommSocket:INFO:: waiting for next part\n" << 2
                                             << 1 << 1;
    QTest::newRow("two replies in one") << int(F::CoalesceReplies) << "CommSocket:ERROR:: String to Json error! \n\n"
                                        << 1 << 2 << 2;
    QTest::newRow("garbage") << int(F::Garbage) << "CommSocket:ERROR:: String to Json error! \n\n" << 1 << 2 << 2;
    QTest::newRow("reply of another kind") << int(F::WrongKind) << "CommSocket:JsonDebug:\n" << 1 << 2 << 2;
    QTest::newRow("silence") << int(F::Silent) << "CommSocket:ERROR:: Wait for response got timeouted (15 s)!\n" << 1
                             << 2 << 2;
    // The first of the two came with the connection that the test starts from.
    QTest::newRow("dropped mid-reply") << int(F::DropMidReply) << "CommSocket: Encrypted connection established\n"
                                       << 2 << 2 << 2;
    // A failure reply and an error object are followed by a check of the session
    // (one more balance request); the key stands, so the command is sent again.
    QTest::newRow("server failure") << int(F::ServerFailure)
                                    << "CommSocket:JsonDebug:ERROR: Server returned error string\n" << 1 << 3 << 2;
    QTest::newRow("structure error") << int(F::StructureError)
                                     << "CommSocket:ERROR:: Got JSON structure error (like missing field)! Resending "
                                        "command for data reaquiring\n"
                                     << 1 << 2 << 1;
    QTest::newRow("unknown data") << int(F::UnknownData)
                                  << "CommSocket:ERROR:: Got unknown type of JSON objects in data struct from server! "
                                     "Resending command\n"
                                  << 1 << 2 << 1;
    QTest::newRow("error object") << int(F::ErrorObject) << "CommSocket:JsonDebug:\n" << 1 << 3 << 2;
}

void TestRemoteClientClass::faultsEndInAResend()
{
    QFETCH(int, fault);
    QFETCH(QString, logText);
    QFETCH(int, logCount);
    QFETCH(int, sends);
    QFETCH(int, connections);
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    store()->setClientBalance(0.0);
    s.shop.setSplitting(3, 60);
    if (fault == int(ShopServer::Fault::Silent))
        s.client->setResponseTimeoutForTesting(kShortTimeoutMs);
    s.shop.scriptFault("getBalance", ShopServer::Fault(fault), 1);
    QSignalSpy balance(store(), &DataClass::balanceChanged);
    s.client->addCommand(CmdGetBalance, {}, 3);
    QTRY_VERIFY_WITH_TIMEOUT(store()->getClientBalance() == 250.0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(s.client->queuedCommands().isEmpty(), 5000);
    QCOMPARE(s.shop.receivedCommands().count("getBalance"), sends);
    QVERIFY2(s.log->count(logText) == logCount, qPrintable(s.log->texts.join("")));
    QCOMPARE(s.shop.acceptedConnections(), connections);
    // A resend after a reset still carries the session key.
    QVERIFY(s.shop.rawRequests().last().contains(s.client->getSessionKey().toUtf8()));
}

void TestRemoteClientClass::replyOfAnotherKindStillActs()
{
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    s.shop.scriptReply("getBalance", ShopServer::successReply(QJsonObject{
                                         {"images", QJsonArray{QJsonObject{{"guid", "https://shop/upload/x.png"}}}}}));
    QList<qulonglong> imagesFor;
    connect(store(), &DataClass::fillImageList, s.client,
            [&imagesFor](qulonglong id, const QList<QString>*) { imagesFor << id; });
    store()->setClientBalance(0.0);
    s.client->addCommand(CmdGetBalance, {}, 3);
    QTRY_COMPARE_WITH_TIMEOUT(store()->getClientBalance(), 250.0, 5000);
    // The image list was reported, for the head's empty parameter read as post 0,
    // and the balance command was sent again after the reset.
    QCOMPARE(imagesFor, QList<qulonglong>{0});
    QVERIFY(s.statuses.contains("Loader: Asset images list loaded."));
    QCOMPARE(s.log->count("CommSocket:JsonDebug:\n"), 1);
    QCOMPARE(s.shop.receivedCommands(), (QStringList{"login", "getBalance", "getBalance"}));
}

void TestRemoteClientClass::replyWhileTheQueueIsEmptyIsOnlyLogged()
{
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    store()->setClientBalance(1.0);
    const QList<QSslSocket*> peers = s.shop.findChildren<QSslSocket*>();
    QCOMPARE(peers.size(), 1);
    peers.first()->write(ShopServer::successReply(QJsonObject{{"balance", "99.00"}}));
    QTRY_VERIFY_WITH_TIMEOUT(s.log->anyContains("99.00"), 5000);
    QCOMPARE(store()->getClientBalance(), 1.0);
    QVERIFY(!s.statuses.contains("Loader: Balance updated."));
    // The link stays as it was and the next command is answered.
    s.client->addCommand(CmdGetBalance, {}, 3);
    QTRY_COMPARE_WITH_TIMEOUT(store()->getClientBalance(), 250.0, 5000);
    QCOMPARE(s.shop.acceptedConnections(), 1);
}

void TestRemoteClientClass::refusedSessionEndsOnceAndResumesAfterLogin()
{
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    const QString oldKey = s.client->getSessionKey();
    s.shop.forgetSessions();
    QSignalSpy result(s.client, &RemoteClientClass::loginResult);
    QSignalSpy ended(s.client, &RemoteClientClass::sessionEnded);
    store()->setClientBalance(0.0);
    s.client->addCommand(CmdGetBalance, {}, 1);
    s.client->addCommand(CmdLsOwnedAssets, {}, 3);
    QVERIFY(result.wait(5000));
    QCOMPARE(result.first(), (QVariantList{false, QString()}));
    QVERIFY(!s.client->isUserLoggedIn());
    // Many reconnect intervals later: nothing more went out with the old key or
    // without one, and the session was ended once.
    QTest::qWait(400);
    QCOMPARE(s.shop.receivedCommands(), (QStringList{"login", "getBalance"}));
    QCOMPARE(result.count(), 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(s.log->count("CommSocket:WARNING: The server refused the session key. Logged out; the queue waits "
                          "for a new login\n"),
             1);

    // A new login goes ahead of the waiting commands, which then go out with the
    // new key; the refused one kept its only try.
    s.client->addCommand(CmdLogin, {kUser, kPassword}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 2, 5000);
    QCOMPARE(result.last().at(0).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(s.statuses.contains("Loader: Owned assets list loaded."), 5000);
    QCOMPARE(store()->getClientBalance(), 250.0);
    QCOMPARE(s.shop.receivedCommands(),
             (QStringList{"login", "getBalance", "login", "getBalance", "lsOwnedAssets"}));
    const QByteArray newKey = s.client->getSessionKey().toUtf8();
    QVERIFY(newKey != oldKey.toUtf8());
    for (const QByteArray& raw : s.shop.rawRequests().mid(3))
        QVERIFY2(raw.contains(newKey), raw.constData());
}

void TestRemoteClientClass::refusalInEveryShapeEndsTheSession_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QStringList>("sent");
    using R = ShopServer::Refusal;
    QTest::newRow("login-shaped") << int(R::LoginShaped) << QStringList{"login", "lsOwnedAssets"};
    // The other shapes may be a refusal of the command alone: a balance request
    // with the key asks, and is refused too.
    QTest::newRow("failure reply") << int(R::FailureReply) << QStringList{"login", "lsOwnedAssets", "getBalance"};
    QTest::newRow("error object") << int(R::ErrorObject) << QStringList{"login", "lsOwnedAssets", "getBalance"};
}

void TestRemoteClientClass::refusalInEveryShapeEndsTheSession()
{
    QFETCH(int, refusal);
    QFETCH(QStringList, sent);
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    s.shop.setRefusal(ShopServer::Refusal(refusal));
    s.shop.forgetSessions();
    QSignalSpy result(s.client, &RemoteClientClass::loginResult);
    QSignalSpy ended(s.client, &RemoteClientClass::sessionEnded);
    QSignalSpy said(store(), &DataClass::statusMessage);
    s.client->addCommand(CmdLsOwnedAssets, {}, 1);
    QVERIFY(result.wait(5000));
    QCOMPARE(result.first(), (QVariantList{false, QString()}));
    QVERIFY(!s.client->isUserLoggedIn());
    QTest::qWait(400);
    QCOMPARE(s.shop.receivedCommands(), sent);
    QCOMPARE(result.count(), 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(said.count(), 0); // no "No answer from the server to ..."
    // The refused command kept its only try: it goes out after the next login.
    QVERIFY(login(s));
    QTRY_VERIFY_WITH_TIMEOUT(s.statuses.contains("Loader: Owned assets list loaded."), 5000);
    QVERIFY(s.client->queuedCommands().isEmpty());
}

void TestRemoteClientClass::refusedPurchaseKeepsTheSession()
{
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    const QString key = s.client->getSessionKey();
    s.shop.setRefusal(ShopServer::Refusal::FailureReply);
    s.shop.account(kUser)->balance = 0.0;
    const ShopCatalogue::Post* priced = nullptr;
    for (const ShopCatalogue::Post& p : s.shop.catalogue().posts())
        if (!priced && p.price.toDouble() > 0 && !s.shop.account(kUser)->owned.contains(p.postId))
            priced = &p;
    QVERIFY(priced);
    QSignalSpy ended(s.client, &RemoteClientClass::sessionEnded);
    QSignalSpy result(s.client, &RemoteClientClass::loginResult);
    s.client->addCommand(CmdBuyAsset, {priced->mongoId, priced->title, priced->fileName, QString::number(priced->postId)},
                         1);
    // Refused for its price; the check finds the key standing.
    QTRY_VERIFY_WITH_TIMEOUT(s.client->queuedCommands().isEmpty(), 5000);
    QCOMPARE(s.shop.receivedCommands(), (QStringList{"login", "buyAsset", "getBalance"}));
    QCOMPARE(ended.count(), 0);
    QCOMPARE(result.count(), 0);
    QVERIFY(s.client->isUserLoggedIn());
    QCOMPARE(s.client->getSessionKey(), key);
    store()->setClientBalance(1.0);
    s.client->addCommand(CmdGetBalance, {}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(store()->getClientBalance(), 0.0, 5000);
}

void TestRemoteClientClass::sessionCheck_data()
{
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("the key stands") << false;
    QTest::newRow("the key is forgotten") << true;
}

void TestRemoteClientClass::sessionCheck()
{
    QFETCH(bool, forgotten);
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    s.shop.setRefusal(ShopServer::Refusal::ErrorObject);
    if (forgotten)
        s.shop.forgetSessions();
    QSignalSpy ended(s.client, &RemoteClientClass::sessionEnded);
    s.client->checkSession();
    s.client->checkSession(); // one check at a time
    QTRY_VERIFY_WITH_TIMEOUT(s.client->queuedCommands().isEmpty(), 5000);
    QTest::qWait(300);
    QCOMPARE(s.shop.receivedCommands(), (QStringList{"login", "getBalance"}));
    QCOMPARE(ended.count(), forgotten ? 1 : 0);
    QCOMPARE(s.client->isUserLoggedIn(), !forgotten);
    QCOMPARE(s.shop.acceptedConnections(), 1);
}

void TestRemoteClientClass::refusedConnectionsAreRetried()
{
    Session s;
    s.shop.refuseConnections(2);
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    QCOMPARE(s.shop.refusedConnections(), 2);
    QCOMPARE(s.shop.receivedCommands(), QStringList{"login"});
}

void TestRemoteClientClass::saveCacheWaitsForTheConnection()
{
    QFile::remove(DataClass::defaultCacheFile());
    ShopServer shop;
    QVERIFY(startShop(shop));
    RemoteClientClass client(nullptr, "127.0.0.1", shop.serverPort(), "CommSocket", m_model);
    LogRecorder log(&client);
    client.addCommand(CmdSaveCache, {}, 3);
    QCOMPARE(log.texts, QStringList{"ERROR:: Socket not ready for encr. data write!\n"});
    QVERIFY(!QFile::exists(DataClass::defaultCacheFile()));
    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(DataClass::defaultCacheFile()), 5000);
    QVERIFY(store()->getLoadStatus());
    QVERIFY(shop.rawRequests().isEmpty()); // a local step, never sent
}

void TestRemoteClientClass::imagesAndBuyFromTheStore()
{
    Session s;
    QVERIFY(open(s, m_model));
    connect(s.client, &RemoteClientClass::loginResult, [&s](bool ok) {
        if (ok)
            queueLoadingSequence(*s.client);
    });
    s.client->addCommand(CmdLogin, {kUser, kPassword}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(s.shop.receivedCommands().size(), kLoadingOrder.size(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(s.statuses.contains("Loader: Tags relations loaded."), 5000);

    const ShopCatalogue::Post& post = s.shop.catalogue().posts().at(1); // not owned, priced
    QList<QString> images;
    qulonglong imagesFor = 0;
    connect(store(), &DataClass::fillImageList, s.client, [&](qulonglong id, const QList<QString>* list) {
        imagesFor = id;
        images = *list;
    });
    store()->getimageList(quint64(post.postId));
    QTRY_COMPARE_WITH_TIMEOUT(images.size(), 3, 5000);
    QCOMPARE(imagesFor, qulonglong(post.postId));
    QCOMPARE(images.first(), QString("asset_%1_front-300x300.jpg").arg(post.postId));
    QVERIFY(s.shop.rawRequests().last().startsWith("{\"auth\":"));
    QVERIFY(s.shop.rawRequests().last().endsWith(",\"cmd\":\"lsImages\",\"postid\":" +
                                                 QByteArray::number(post.postId) + "}"));

    AssetClass* asset = store()->getAssetByMongoId(post.mongoId);
    QVERIFY(asset && !asset->getFileOwnedStatus());
    QSignalSpy bought(store(), &DataClass::itemBought);
    store()->tryToBuyTheAsset(asset, false, false);
    QTRY_COMPARE_WITH_TIMEOUT(bought.count(), 1, 5000);
    QVERIFY(asset->getFileOwnedStatus());
    QCOMPARE(store()->getClientBalance(), 250.0 - post.price.toDouble());
    // The bytes as sent: compact, members in key order, the post id a text. (A parsed
    // object would list its keys in that order whatever came over the wire.)
    const QByteArray key = s.client->getSessionKey().toUtf8();
    QCOMPARE(s.shop.rawRequests().last(),
             "{\"asset_id\":\"" + post.mongoId.toUtf8() + "\",\"asset_name\":\"" + post.title.toUtf8()
                 + "\",\"auth\":\"" + key + "\",\"cmd\":\"buyAsset\",\"file_name\":\"" + post.fileName.toUtf8()
                 + "\",\"post_id\":\"" + QByteArray::number(post.postId) + "\"}");
}

void TestRemoteClientClass::resetClassDropsQueueAndKey()
{
    Session s;
    QVERIFY(open(s, m_model));
    QVERIFY(login(s));
    s.shop.scriptFault("getBalance", ShopServer::Fault::Silent, 1);
    s.client->addCommand(CmdGetBalance, {}, 3);
    s.client->addCommand(CmdLsOwnedAssets, {}, 3);
    QTRY_COMPARE_WITH_TIMEOUT(s.shop.receivedCommands().size(), 2, 5000);
    QSignalSpy loggedIn(s.client, &RemoteSocketClass::encryptedLoggedIn);
    s.client->resetClass();
    QCOMPARE(loggedIn.count(), 1);
    QVERIFY(!s.client->isUserLoggedIn());
    // The connection comes back and nothing of the old queue is sent again.
    QTRY_COMPARE_WITH_TIMEOUT(s.shop.encryptedConnections(), 2, 5000);
    QTest::qWait(400);
    QCOMPARE(s.shop.receivedCommands(), (QStringList{"login", "getBalance"}));
}

QTEST_MAIN(TestRemoteClientClass)
#include "tst_remoteclientclass.moc"
