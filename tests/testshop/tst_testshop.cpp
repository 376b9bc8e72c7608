// The test shop is a peer that other tests trust; these pin its framing, its session
// check and its TLS demands with a plain TLS client of the test's own.
#include "ShopDownloads.h"
#include "ShopServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QtTest>

namespace {

// Yields an empty array when the file can't be opened, so a missing file shows up later as a null
// certificate or key rather than here. CORVANE_PKI_DIR has to expand to a string literal, because
// the slash is joined to it by literal concatenation.
QByteArray readPki(const char* name)
{
    QFile f(QStringLiteral(CORVANE_PKI_DIR "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A client that trusts the shop CA and presents the shop certificate.
struct Client
{
    QSslSocket socket;
    QByteArray received;

    // Passing false leaves out the certificate and key but keeps the trusted CA, so the handshake
    // differs only in what the client presents.
    explicit Client(bool presentCertificate = true)
    {
        QSslConfiguration conf = socket.sslConfiguration();
        // The same file fills two roles: all its certificates become trust anchors here, and the
        // first one is the client's own certificate below.
        conf.setCaCertificates(QSslCertificate::fromData(readPki("client.crt")));
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        if (presentCertificate) {
            conf.setLocalCertificate(QSslCertificate::fromData(readPki("client.crt")).value(0));
            conf.setPrivateKey(QSslKey(readPki("client.key"), QSsl::Rsa));
        }
        socket.setSslConfiguration(conf);
        // Replies may arrive in pieces, so they pile up in received and the waiting loops look at
        // the whole buffer.
        QObject::connect(&socket, &QSslSocket::readyRead, [this] { received += socket.readAll(); });
    }
    bool connectTo(quint16 port)
    {
        // The address is also the name the shop's certificate is verified against, so that
        // certificate has to be valid for 127.0.0.1.
        socket.connectToHostEncrypted("127.0.0.1", port);
        // The shop runs on this thread: wait in the event loop, never in the socket.
        QDeadlineTimer deadline(5000);
        // A dropped connection ends the wait early instead of using up the five seconds; either
        // way the result is false.
        while (!socket.isEncrypted() && socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            QTest::qWait(5);
        return socket.isEncrypted();
    }
    // Sends one JSON command and waits for a reply that ends in an empty line. It handles one
    // exchange at a time and doesn't suit raw replies, which carry no such ending.
    QJsonObject command(const QJsonObject& request)
    {
        // The previous reply still ends in the terminator, so without this the wait would stop at
        // once and return the old answer.
        received.clear();
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
        QDeadlineTimer deadline(5000);
        while (!received.endsWith("\r\n\r\n") && !deadline.hasExpired())
            QTest::qWait(5);
        // Drops the four terminator bytes before parsing.
        return QJsonDocument::fromJson(received.chopped(4)).object();
    }
};

} // namespace

// The slots share no fields: each network test builds its own shop and client, so accounts,
// session keys and recorded commands never carry over.
class TestShop : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row.
    void framerCutsCommands_data();
    void framerCutsCommands();
    void loginAndSessionKey();
    void clientWithoutCertificateIsRefused();
    void tls13OnlyServerSpeaksTls13();
    void downloadChecksKeyAndRange_data();
    void downloadChecksKeyAndRange();
};

void TestShop::framerCutsCommands_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<bool>("malformed");
    QTest::newRow("two back to back") << QByteArrayList{R"({"cmd":"a"}{"cmd":"b"})"}
                                      << QByteArrayList{R"({"cmd":"a"})", R"({"cmd":"b"})"} << false;
    // The first chunk alone must give no command; the second completes it, and the bytes of both
    // come out joined.
    QTest::newRow("split inside a string")
        << QByteArrayList{R"({"cmd":"lo)", R"(gin","user":"x"})"}
        << QByteArrayList{R"({"cmd":"login","user":"x"})"} << false;
    // Braces inside a string must not count. Here the first closing brace follows an escaped
    // quote, so the string is still open; counting it would bring the depth from 1 to 0 and cut
    // the command short.
    QTest::newRow("braces and escaped quotes in strings")
        << QByteArrayList{R"({"asset_name":"a \"}{\" b","n":[{}]})"}
        << QByteArrayList{R"({"asset_name":"a \"}{\" b","n":[{}]})"} << false;
    QTest::newRow("whitespace between") << QByteArrayList{"\r\n {\"a\":1}\n"} << QByteArrayList{"{\"a\":1}"} << false;
    QTest::newRow("garbage") << QByteArrayList{"GET / HTTP/1.1\r\n"} << QByteArrayList{} << true;
}

void TestShop::framerCutsCommands()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, commands);
    QFETCH(bool, malformed);
    ShopCommandFramer framer;
    QByteArrayList got;
    bool sawMalformed = false;
    for (const QByteArray& chunk : chunks) {
        framer.append(chunk);
        QByteArray command;
        ShopCommandFramer::Result r;
        // One chunk can hold several commands, so it is drained until next() returns something
        // else; r then tells whether the rest is malformed.
        while ((r = framer.next(&command)) == ShopCommandFramer::Command)
            got.append(command);
        sawMalformed = sawMalformed || r == ShopCommandFramer::Malformed;
    }
    QCOMPARE(got, commands);
    QCOMPARE(sawMalformed, malformed);
}

void TestShop::loginAndSessionKey()
{
    ShopServer shop(ShopCatalogue::Options{60, 3, -1});
    QVERIFY(shop.configureTls(ShopServer::developmentTls(CORVANE_PKI_DIR)));
    shop.addAccount("ann@shop.test", "secret-pw");
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    QVERIFY(shop.listen(QHostAddress::LocalHost, 0));

    Client client;
    QVERIFY(client.connectTo(shop.serverPort()));

    QJsonObject refused = client.command({{"cmd", "login"}, {"user", "ann@shop.test"}, {"password", "wrong"}});
    // A missing field would give an undefined value, which differs from false, so the shop has to
    // send auth explicitly.
    QCOMPARE(refused.value("data").toObject().value("auth"), QJsonValue(false));

    QJsonObject noKey = client.command({{"cmd", "lsPosts"}, {"auth", "made-up"}});
    QCOMPARE(noKey.value("data").toObject().value("auth"), QJsonValue(false));

    QJsonObject login = client.command({{"cmd", "login"}, {"user", "ann@shop.test"}, {"password", "secret-pw"}});
    const QString key = login.value("data").toObject().value("auth").toString();
    QVERIFY(shop.isSessionKey(key));

    QJsonObject posts = client.command({{"cmd", "lsPosts"}, {"auth", key}});
    QCOMPARE(posts.value("success"), QJsonValue(true));
    QCOMPARE(posts.value("data").toObject().value("posts").toArray().size(), 60);

    // Refused commands are recorded too, in order of arrival.
    QCOMPARE(shop.receivedCommands(), (QStringList{"login", "lsPosts", "login", "lsPosts"}));
}

void TestShop::clientWithoutCertificateIsRefused()
{
    ShopServer shop;
    QVERIFY(shop.configureTls(ShopServer::developmentTls(CORVANE_PKI_DIR)));
    QVERIFY(shop.listen(QHostAddress::LocalHost, 0));
    Client client(false);
    // The result is left unchecked because both true and false are acceptable here.
    client.connectTo(shop.serverPort());
    // Under TLS 1.3 the client may finish its side before the shop looks at its
    // certificate; either way the connection must end and never count as up.
    QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(shop.encryptedConnections(), 0);
}

void TestShop::tls13OnlyServerSpeaksTls13()
{
    ShopServer shop;
    ShopServer::TlsOptions tls = ShopServer::developmentTls(CORVANE_PKI_DIR);
    tls.tls13Only = true;
    QVERIFY(shop.configureTls(tls));
    QVERIFY(shop.listen(QHostAddress::LocalHost, 0));
    Client client;
    QVERIFY(client.connectTo(shop.serverPort()));
    // The client itself would accept TLS 1.2 as well.
    QCOMPARE(client.socket.sessionProtocol(), QSsl::TlsV1_3);
}

void TestShop::downloadChecksKeyAndRange_data()
{
    QTest::addColumn<bool>("validKey");
    QTest::addColumn<QString>("assetId");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QByteArray>("bytes");
    // The end is exclusive: 2 to 6 gives the four bytes at offsets 2, 3, 4 and 5.
    QTest::newRow("a range") << true << "doc7" << qint64(2) << qint64(6) << "served" << QByteArray("2345");
    QTest::newRow("the whole file") << true << "doc7" << qint64(0) << qint64(10) << "served" << QByteArray("0123456789");
    QTest::newRow("made-up key") << false << "doc7" << qint64(0) << qint64(10) << "refused: session key" << QByteArray();
    // Only asset_id changes; the request still sends doc7 as file_id.
    QTest::newRow("another asset id") << true << "doc8" << qint64(0) << qint64(10) << "refused: unknown file" << QByteArray();
    QTest::newRow("empty range") << true << "doc7" << qint64(4) << qint64(4) << "refused: range" << QByteArray();
    // The content has ten bytes, so an end of 10 is the last one allowed and 11 is refused.
    QTest::newRow("past the end") << true << "doc7" << qint64(0) << qint64(11) << "refused: range" << QByteArray();
    QTest::newRow("negative start") << true << "doc7" << qint64(-1) << qint64(10) << "refused: range" << QByteArray();
}

// The download tests trust the shop to refuse what a real server refuses.
void TestShop::downloadChecksKeyAndRange()
{
    QFETCH(bool, validKey);
    QFETCH(QString, assetId);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QString, outcome);
    QFETCH(QByteArray, bytes);
    ShopServer shop;
    ShopDownloads downloads(&shop);
    // Each digit equals its own offset, which makes the expected bytes easy to read off a range.
    downloads.setContent(QStringLiteral("doc7"), "0123456789");
    QVERIFY(shop.configureTls(ShopServer::developmentTls(CORVANE_PKI_DIR)));
    shop.addAccount("ann@shop.test", "secret-pw");
    QVERIFY(shop.listen(QHostAddress::LocalHost, 0));
    Client client;
    QVERIFY(client.connectTo(shop.serverPort()));
    const QString key = client.command({{"cmd", "login"}, {"user", "ann@shop.test"}, {"password", "secret-pw"}})
                            .value("data").toObject().value("auth").toString();
    QVERIFY(!key.isEmpty());

    // Removes the login reply, which would otherwise sit in front of the raw file bytes.
    client.received.clear();
    client.socket.write(QJsonDocument(QJsonObject{{"cmd", "dlFile"}, {"file_id", "doc7"}, {"asset_id", assetId},
                                                  {"start", start}, {"end", end},
                                                  {"auth", validKey ? key : QStringLiteral("made-up")}})
                            .toJson(QJsonDocument::Compact));
    // Refusals are recorded alongside served ranges, so one entry is expected in every row.
    QTRY_COMPARE_WITH_TIMEOUT(downloads.servedRanges().size(), 1, 5000);
    QCOMPARE(downloads.servedRanges().first().outcome, outcome);
    // Empty bytes mark the rows that expect a refusal.
    if (bytes.isEmpty()) {
        // A raw reply has no room for an error: the shop hangs up without a byte.
        QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(client.received.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(client.received, bytes, 5000);
    }
}

// Runs without a GUI but still provides the application object and event loop that the sockets and
// waits need.
QTEST_GUILESS_MAIN(TestShop)
#include "tst_testshop.moc"
