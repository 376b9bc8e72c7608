// The TLS command connection against the test shop on loopback: its address and
// port checks, which servers it accepts and refuses, its reconnection, and what its
// log says (never a password or a session key).
#include "RemoteSocketClass.h"
#include "ServerLinkFixture.h"

#include <QTimer>

using namespace ServerLinkFixture;

// Each test builds its own client and, where it needs one, its own ShopServer. The tests share
// only process-wide state, the default SSL configuration and the installed client key, so a test
// that changes either one has to put it back.
class TestRemoteSocketClass : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the process setup is in place before a
    // client is built.
    void initTestCase() { setUpProcess(); }

    void addressAndPortChecks_data();
    void addressAndPortChecks();
    void acceptsOnlyTheShop_data();
    void acceptsOnlyTheShop();
    void reconnectsWhileDown();
    void hostThatIsNoAddressFailsAndGoesOn();
    void connectingWhileConnectedOnlyLogs();
    void writeToLogsWithoutSecrets();
    void sessionKeySetAndCleared();
};

// Address and port have separate result columns because the two setters judge their argument
// independently. A rejected address must not spoil a good port, nor the reverse.
void TestRemoteSocketClass::addressAndPortChecks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("addressOk");
    QTest::addColumn<bool>("portOk");
    QTest::newRow("IPv4 and 1025") << "127.0.0.1" << 1025 << true << true;
    QTest::newRow("IPv6") << "::1" << 8888 << true << true;
    // With the 1025 row this pins the boundary: 1024 is refused and 1025 is the lowest port
    // accepted.
    QTest::newRow("port 1024") << "127.0.0.1" << 1024 << true << false;
    QTest::newRow("a name is not looked up") << "localhost" << 8888 << false << true;
    QTest::newRow("empty") << "" << 8888 << false << true;
}

void TestRemoteSocketClass::addressAndPortChecks()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, addressOk);
    QFETCH(bool, portOk);
    RemoteSocketClass client(nullptr, "127.0.0.1", 8888, "CommSocket");
    // The recorder is attached after construction, so it holds only what the two setters log.
    LogRecorder log(&client);
    QCOMPARE(client.SetServerAddress(host), addressOk);
    // The table holds the port as int, and the cast to quint16 would wrap a value above 65535.
    QCOMPARE(client.SetServerPort(quint16(port)), portOk);
    QStringList expected;
    if (!addressOk)
        expected << "<br /><b>CommSocket:WARNING:</b> Invalid svr address, try again.\n";
    if (!portOk)
        expected << "<br /><b>CommSocket:WARNING:</b> Invalid svr port, try again.\n";
    // The whole list is compared, so a valid row must log nothing and the "empty" row exactly one
    // address warning.
    QCOMPARE(log.texts, expected);
}

// The accepted and nameMismatch columns are independent: a mismatch is logged whether the server
// is taken ("othername-server") or refused ("othername-rogue-server").
void TestRemoteSocketClass::acceptsOnlyTheShop_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("tls13Only");
    QTest::addColumn<bool>("keyInstalled");
    QTest::addColumn<bool>("rogueTrustedByProcess");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("nameMismatch");
    QTest::newRow("shop server") << "server" << false << true << false << true << false;
    QTest::newRow("host-name mismatch alone is let pass") << "othername-server" << false << true << false << true << true;
    QTest::newRow("rogue CA") << "rogue-server" << false << true << false << false << false;
    QTest::newRow("rogue CA and host-name mismatch") << "othername-rogue-server" << false << true << false << false
                                                     << true;
    // Same certificate as the "rogue CA" row, but here the process defaults trust its CA. The
    // result must stay a refusal.
    QTest::newRow("CA that the process trusts is not the shop")
        << "rogue-server" << false << true << true << false << false;
    QTest::newRow("expired") << "expired-server" << false << true << false << false << false;
    QTest::newRow("TLS 1.3 only") << "server" << true << true << false << false << false;
    QTest::newRow("no client key installed") << "server" << false << false << false << false << false;
}

void TestRemoteSocketClass::acceptsOnlyTheShop()
{
    QFETCH(QString, certificate);
    QFETCH(bool, tls13Only);
    QFETCH(bool, keyInstalled);
    QFETCH(bool, rogueTrustedByProcess);
    QFETCH(bool, accepted);
    QFETCH(bool, nameMismatch);

    // The default configuration belongs to the whole process, so it is kept here and put back at
    // the end of the row.
    const QSslConfiguration processDefaults = QSslConfiguration::defaultConfiguration();
    if (rogueTrustedByProcess) {
        // Stands for a publicly trusted CA: the process trusts it, the shop link must not.
        QSslConfiguration widened = processDefaults;
        widened.addCaCertificates(pkiFile("rogue-ca.crt"));
        QSslConfiguration::setDefaultConfiguration(widened);
    }
    // An empty path stands for no key. It is set before the client is built, and the row then
    // expects the warning about the missing key file.
    if (!keyInstalled)
        installClientKey(QString());

    ShopServer shop;
    ShopServer::TlsOptions tls = ShopServer::developmentTls(CORVANE_PKI_DIR, certificate);
    tls.tls13Only = tls13Only;
    QVERIFY(shop.configureTls(tls));
    // Port 0 lets the system pick a free port, which serverPort() then gives to the client.
    QVERIFY(shop.listen(QHostAddress::LocalHost, 0));

    RemoteSocketClass client(nullptr, "127.0.0.1", shop.serverPort(), "CommSocket");
    LogRecorder log(&client);
    client.start();
    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(client.IsEncrypted(), 5000);
        QCOMPARE(log.count("CommSocket: Encrypted connection established\n"), 1);
        QCOMPARE(shop.encryptedConnections(), 1);
    } else {
        // Qt's client checks the server's certificate once the handshake is through,
        // so the shop may count a connection that the client then drops unused.
        QTRY_VERIFY_WITH_TIMEOUT(
            shop.handshakeFailures() >= 1 || log.anyContains(":SSL_ERR:") || log.anyContains(":SOC_ERR:"), 5000);
        // The checks below are negative and would pass trivially if made too early. The wait
        // leaves time for a late success or a stray request to show up.
        QTest::qWait(100);
        QVERIFY(!client.IsEncrypted());
        QCOMPARE(log.count("CommSocket: Encrypted connection established\n"), 0);
        QVERIFY(shop.rawRequests().isEmpty());
    }
    // Every certificate error is logged with its number, the mismatch (22) included.
    QCOMPARE(log.anyContains("CommSocket:SSL_ERR:22: "), nameMismatch);
    QCOMPARE(log.anyContains("CommSocket:WARNING: No client key file is installed"), !keyInstalled);

    QSslConfiguration::setDefaultConfiguration(processDefaults);
    installClientKey(pkiFile("client.key"));
}

// Goes through three phases with one client: refused attempts on a dead port, a connection once
// the shop listens there, and a second connection after the shop drops the first.
void TestRemoteSocketClass::reconnectsWhileDown()
{
    // A port where nobody listens: take a free one and let it go.
    quint16 port;
    {
        // The probe lives only in this block. Its destructor closes the port before the client
        // tries it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    RemoteSocketClass client(nullptr, "127.0.0.1", port, "CommSocket");
    // The timer is looked up by object name, so renaming it in the client makes this return null
    // and the test stop.
    auto* timer = client.findChild<QTimer*>("reconnectTimer");
    QVERIFY(timer);
    client.start();
    // The normal interval is checked first, before the test shortens it.
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(timer->isActive());

    // At 5000 ms three attempts would not fit into the wait below; at 150 ms they take well under
    // a second.
    client.setReconnectIntervalForTesting(150);
    LogRecorder log(&client);
    QSignalSpy changed(&client, &RemoteSocketClass::changedState);
    client.start();
    const QString refused = "CommSocket:ERROR: Connection refused by the peer!. Check that the host name and port "
                            "settings are correct.\n";
    // At least three, not exactly three, because the timer keeps firing while the test waits.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(refused) >= 3, 5000);
    QVERIFY(log.count(QString("CommSocket:INFO: Try to connect! IP::Port  127.0.0.1::%1\n").arg(port)) >= 3);
    QVERIFY(changed.count() >= 3);

    // The shop comes up on that port: the next attempt connects and the timer stops.
    ShopServer shop;
    QVERIFY(shop.configureTls(ShopServer::developmentTls(CORVANE_PKI_DIR)));
    QVERIFY(shop.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(client.IsEncrypted(), 5000);
    QVERIFY(!timer->isActive());
    // Exactly one, so none of the refused attempts was logged as a connection.
    QCOMPARE(log.count("CommSocket: Connected\n"), 1);

    // The shop drops the connection: the timer runs again and a new connection stands.
    for (QSslSocket* s : shop.findChildren<QSslSocket*>())
        s->disconnectFromHost();
    // The shop's counter is cumulative: 2 means the first connection plus the one made after the
    // drop.
    QTRY_COMPARE_WITH_TIMEOUT(shop.encryptedConnections(), 2, 5000);
    // The shop's side of the handshake may end before the client's.
    QTRY_COMPARE_WITH_TIMEOUT(log.count("CommSocket: Encrypted connection established\n"), 2, 5000);
}

// The constructor takes a host name that the address check would refuse. The client must then keep
// trying on its timer without ever becoming encrypted.
void TestRemoteSocketClass::hostThatIsNoAddressFailsAndGoesOn()
{
    RemoteSocketClass client(nullptr, "localhost", 8888, "CommSocket");
    client.setReconnectIntervalForTesting(50);
    LogRecorder log(&client);
    client.start();
    const QString tryText = "CommSocket:INFO: Try to connect! IP::Port  ::8888\n";
    QTRY_VERIFY_WITH_TIMEOUT(log.count(tryText) >= 2, 5000);
    // One error is enough although two attempts are counted, since the latest attempt may not have
    // failed yet.
    QVERIFY(log.count("CommSocket:ERROR: The host was not found. Please check the host name and port settings.\n")
            >= 1);
    QVERIFY(!client.IsEncrypted());
}

void TestRemoteSocketClass::connectingWhileConnectedOnlyLogs()
{
    ShopServer shop;
    QVERIFY(startShop(shop));
    RemoteSocketClass client(nullptr, "127.0.0.1", shop.serverPort(), "CommSocket");
    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(client.IsEncrypted(), 5000);
    // Attached only once the link is up, so the list below holds nothing but the answer to the
    // extra attempt.
    LogRecorder log(&client);
    // Client and test live in the same thread, so the call runs directly and its log line is there
    // when invokeMethod returns.
    QMetaObject::invokeMethod(&client, "tryConnect");
    QCOMPARE(log.texts, QStringList{"CommSocket:INFO: Socket already connected!\n"});
    // Runs the event loop so that a wrongly opened second connection would reach the shop and
    // raise its count above 1.
    QTest::qWait(50);
    QVERIFY(client.IsEncrypted());
    QCOMPARE(shop.acceptedConnections(), 1);
}

void TestRemoteSocketClass::writeToLogsWithoutSecrets()
{
    ShopServer shop;
    QVERIFY(startShop(shop));
    RemoteSocketClass client(nullptr, "127.0.0.1", shop.serverPort(), "CommSocket");
    LogRecorder log(&client);
    // Before start() there is no encrypted link, so writeTo() must return false and log the
    // failure.
    QVERIFY(!client.writeTo("{\"cmd\":\"getBalance\"}"));
    QCOMPARE(log.texts.last(), QString("CommSocket: Write() failed. Socket not encrypted!\n"));

    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(client.IsEncrypted(), 5000);
    // QString::arg() reads "%2" as a place marker, so this password also shows whether such text
    // passes through unchanged.
    const QByteArray login = R"({"cmd":"LOGIN","password":"pa%2ss-word","user":"ann"})";
    const QByteArray balance = R"({"auth":"key-0123456789","cmd":"getBalance"})";
    QVERIFY(client.writeTo(login));
    QVERIFY(client.writeTo(balance));
    QTRY_COMPARE_WITH_TIMEOUT(shop.rawRequests().size(), 2, 5000);
    // Two writes in a row must arrive as two separate requests, in order and byte for byte.
    QCOMPARE(shop.rawRequests(), (QList<QByteArray>{login, balance}));

    // A login is replaced in the log by a fixed sentence, while another request is logged with its
    // auth value emptied.
    QCOMPARE(log.count("CommSocket: Sending login request\n"), 1);
    QCOMPARE(log.count("CommSocket: Sending {\"auth\":\"\",\"cmd\":\"getBalance\"} \n"), 1);
    // Waiting for this line makes the two checks below cover what is logged after the write too.
    QTRY_VERIFY_WITH_TIMEOUT(log.anyContains("CommSocket: Wrote "), 2000);
    QVERIFY(!log.anyContains("pa%2ss-word"));
    QVERIFY(!log.anyContains("key-0123456789"));
}

void TestRemoteSocketClass::sessionKeySetAndCleared()
{
    RemoteSocketClass client(nullptr, "127.0.0.1", 8888, "CommSocket");
    QSignalSpy spy(&client, &RemoteSocketClass::encryptedLoggedIn);
    QVERIFY(!client.isUserLoggedIn());
    client.setSessionKey("abc");
    QVERIFY(client.isUserLoggedIn());
    QCOMPARE(client.getSessionKey(), QString("abc"));
    // An empty string counts as logging out, and the getter then returns a null QString, not
    // merely an empty one.
    client.setSessionKey(QString(""));
    QVERIFY(!client.isUserLoggedIn());
    QVERIFY(client.getSessionKey().isNull());
    // Setting and clearing the key each emit the signal once.
    QCOMPARE(spy.count(), 2);
}

// Runs the tests under a QCoreApplication, which gives sockets and timers an event loop without a
// display. The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRemoteSocketClass)
#include "tst_remotesocketclass.moc"
