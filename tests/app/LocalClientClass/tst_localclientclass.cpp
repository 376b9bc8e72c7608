/*
 * Tests the local socket listener from the client's side, with both ends living in one process and
 * sharing one event loop. The listener therefore only notices connects, data and disconnects while
 * a test waits, which is why nearly every step is followed by a wait with a timeout. Results are
 * read from the debugText log lines, the connection state and the client type, all of which belong
 * to a listener shared by the tests. initTestCase has to start the server before anything else,
 * and cleanup has to drop the client after each test so that the next one begins unconnected.
 */
#include "LocalClientClass.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <sys/stat.h>

// Drives the real listener on its fixed path with plain QLocalSocket clients.
class TestLocalClientClass : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void clientType_data();
    void clientType();
    void newClientReplacesHeldClient();
    void fileHandOff_data();
    void fileHandOff();
    void rawMaxscriptMessage();
    void sendWithoutClientWarns();
    void sendToVanishedClientIsNotReportedSent();
    void oversizedInboundDropsClient();

private:
    std::unique_ptr<QLocalSocket> connectClient();
    static QStringList texts(const QSignalSpy &spy);
    static QStringList dataTexts(const QSignalSpy &spy);
    static QByteArray readMessage(QLocalSocket &socket);

    KivLocalServerListener *listener = nullptr;
    // Held as a member so that cleanup can close the connection even when a check fails and leaves
    // the test early.
    std::unique_ptr<QLocalSocket> client;
};

static const QByteArray hello = QByteArrayLiteral("{\"cmd\":\"plugin_id\",\"data\":\"sketchup\"}\r\n\r\n");
static const QString path = QString::fromLatin1(KivLocalServerListener::serverPath);

void TestLocalClientClass::initTestCase()
{
    listener = KivLocalServerListener::getInstance();
    QSignalSpy debug(listener, &KivLocalServerListener::debugText);

    // Something that is no socket and cannot be removed sits on the path: the
    // failure must be logged, not swallowed.
    QDir().rmdir(path);
    QFile::remove(path);
    // The subdirectory makes the path a non-empty directory, which neither a file removal nor a
    // plain rmdir can clear.
    QVERIFY(QDir().mkpath(path + "/blocker"));
    listener->startServer();
    // The result is kept in a variable so that the blocking directory is removed before QVERIFY2
    // can return; otherwise a failure would leave it on the path for later runs.
    const bool blocked = texts(debug).join(QString()).startsWith(
        "LocalPipe:ERROR :: Could not listen on /tmp/kivLocalServer_082019: ");
    QDir(path).removeRecursively();
    QVERIFY2(blocked, qPrintable(texts(debug).join('|')));

    // A file left behind by an earlier run is replaced by the new socket.
    debug.clear();
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    listener->startServer();
    // A successful start logs nothing, so any text here means that the second attempt on the same
    // listener failed.
    QVERIFY2(debug.isEmpty(), qPrintable(texts(debug).join('|')));

    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY2(S_ISSOCK(info.st_mode), "the stale file was not replaced by the socket");
    // 077 masks the permission bits of group and others: mode 0700 gives 0 and passes, while 0755
    // gives 055 and fails.
    QVERIFY2((info.st_mode & 077) == 0, "the socket is open to other users");
}

void TestLocalClientClass::cleanup()
{
    if (client)
        client->abort();
    client.reset();
    // The listener learns of the disconnect only through the event loop. Without this wait the
    // next test could start with the old client still held.
    QVERIFY(QTest::qWaitFor([this] { return !listener->isConnected(); }, 2000));
}

std::unique_ptr<QLocalSocket> TestLocalClientClass::connectClient()
{
    // The spy must exist before the connection is made, or the log line awaited below could be
    // missed.
    QSignalSpy debug(listener, &KivLocalServerListener::debugText);
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (!socket->waitForConnected(2000))
        return nullptr;
    // waitForConnected only covers the client's end. Waiting for the log line makes sure the
    // listener has taken the connection before a test sends or checks anything.
    const bool accepted = QTest::qWaitFor([&] {
        return texts(debug).contains("LocalPipe:INFO :: New pending connection.\n");
    }, 2000);
    // A unique_ptr cannot be copied, so the conditional needs the explicit move. Callers get null
    // when the listener never announced the client.
    return accepted ? std::move(socket) : nullptr;
}

QStringList TestLocalClientClass::texts(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).toString();
    return result;
}

QStringList TestLocalClientClass::dataTexts(const QSignalSpy &spy)
{
    // The listener logs one line with this prefix for each complete message, so the size of this
    // list serves as a message counter.
    return texts(spy).filter(QRegularExpression("^LocalPipe:INFO::Data: "));
}

QByteArray TestLocalClientClass::readMessage(QLocalSocket &socket)
{
    QByteArray received;
    (void)QTest::qWaitFor([&] {
        received += socket.readAll();
        return received.endsWith(KivLocalServerListener::terminator);
    }, 2000);
    return received;
}

void TestLocalClientClass::clientType_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    // Holds one entry per read, giving the type expected once that read has been handled.
    QTest::addColumn<QList<int>>("typeAfterEachRead");

    const QByteArray other = "{\"cmd\":\"kivFile\",\"data\":0}\r\n\r\n";
    QTest::newRow("no message") << QList<QByteArray>{} << QList<int>{};
    QTest::newRow("exact hello") << QList<QByteArray>{hello} << QList<int>{SketchUpClient};
    QTest::newRow("capitals, mixed case data")
        << QList<QByteArray>{"{\"cmd\":\"PLUGIN_ID\",\"data\":\"SketchUp\"}\r\n\r\n"}
        << QList<int>{SketchUpClient};
    QTest::newRow("plugin_id of another host")
        << QList<QByteArray>{"{\"cmd\":\"plugin_id\",\"data\":\"max\"}\r\n\r\n"} << QList<int>{MaxClient};
    QTest::newRow("other command") << QList<QByteArray>{other} << QList<int>{MaxClient};
    QTest::newRow("not JSON") << QList<QByteArray>{"plugin_id sketchup\r\n\r\n"} << QList<int>{MaxClient};
    QTest::newRow("JSON array") << QList<QByteArray>{"[\"plugin_id\"]\r\n\r\n"} << QList<int>{MaxClient};
    QTest::newRow("object without cmd")
        << QList<QByteArray>{"{\"data\":\"sketchup\"}\r\n\r\n"} << QList<int>{MaxClient};
    QTest::newRow("plugin_id without data keeps the type")
        << QList<QByteArray>{other, "{\"cmd\":\"plugin_id\"}\r\n\r\n"} << QList<int>{MaxClient, MaxClient};
    // The first 10 bytes complete no message, so the type stays at the SketchUpClient set on
    // connecting and changes only after the second read.
    QTest::newRow("other message split over two reads")
        << QList<QByteArray>{other.left(10), other.mid(10)} << QList<int>{SketchUpClient, MaxClient};
    // The first read ends in one line break, half of the four-byte terminator, so the listener
    // must join both reads before it looks for the end.
    QTest::newRow("terminator split over two reads")
        << QList<QByteArray>{other.left(other.size() - 2), other.right(2)}
        << QList<int>{SketchUpClient, MaxClient};
    QTest::newRow("two hellos in one read") << QList<QByteArray>{hello + hello} << QList<int>{SketchUpClient};
    // Messages are handled in order and the last one decides: the first sets MaxClient, then the
    // hello sets SketchUpClient again.
    QTest::newRow("other message and hello in one read")
        << QList<QByteArray>{other + hello} << QList<int>{SketchUpClient};
    QTest::newRow("repeated hellos")
        << QList<QByteArray>{hello, hello, hello} << QList<int>{SketchUpClient, SketchUpClient, SketchUpClient};
}

void TestLocalClientClass::clientType()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, typeAfterEachRead);

    // Starting from MaxClient gives the check after connecting its meaning: the type must be reset
    // by the new connection, not left over from an earlier test.
    KivLocalServerListener::getClientType(true, MaxClient);
    client = connectClient();
    QVERIFY(client);
    QCOMPARE(KivLocalServerListener::getClientType(false), SketchUpClient);

    QSignalSpy debug(listener, &KivLocalServerListener::debugText);
    QByteArray stream;
    for (int i = 0; i < reads.size(); ++i) {
        client->write(reads.at(i));
        // waitForBytesWritten also returns false when nothing is left to write, so an empty write
        // buffer counts as success.
        QVERIFY(client->waitForBytesWritten(1000) || client->bytesToWrite() == 0);
        stream += reads.at(i);
        // Counted over everything sent so far, not per read. With the terminator split over two
        // reads the count goes from 0 to 1, though neither read contains a whole terminator.
        const int messages = stream.count(KivLocalServerListener::terminator);
        if (stream.endsWith(KivLocalServerListener::terminator))
            QTRY_COMPARE_WITH_TIMEOUT(dataTexts(debug).size(), messages, 2000);
        else
            QTest::qWait(100); // give the unfinished bytes time to arrive and be held
        // For unfinished input this runs after the pause and shows that no message was reported
        // early.
        QVERIFY2(dataTexts(debug).size() == messages, qPrintable(dataTexts(debug).join("|")));
        QCOMPARE(int(KivLocalServerListener::getClientType(false)), typeAfterEachRead.at(i));
    }
    // A client that never speaks, and one that only says hello, is SketchUp.
    if (reads.isEmpty()) {
        QTest::qWait(100);
        QCOMPARE(KivLocalServerListener::getClientType(false), SketchUpClient);
    }
    // Malformed messages must change only the type and not cost the client its connection.
    QVERIFY(listener->isConnected());
}

void TestLocalClientClass::newClientReplacesHeldClient()
{
    QSignalSpy changed(listener, &KivLocalServerListener::changedState);
    auto first = connectClient();
    QVERIFY(first);
    QVERIFY(listener->isConnected());
    QVERIFY(!changed.isEmpty());

    // The first client turns out to be 3ds Max and leaves a message unfinished.
    first->write("{\"cmd\":\"maxscript\"}\r\n\r\n{\"cmd\":\"unfin");
    // Reaching MaxClient proves that the complete message was handled; the pause after it lets the
    // unfinished rest arrive before the client is replaced.
    QTRY_COMPARE_WITH_TIMEOUT(KivLocalServerListener::getClientType(false), MaxClient, 2000);
    QTest::qWait(100);

    QSignalSpy debug(listener, &KivLocalServerListener::debugText);
    client = connectClient();
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QLocalSocket::UnconnectedState, 2000);
    QVERIFY(listener->isConnected());
    QCOMPARE(KivLocalServerListener::getClientType(false), SketchUpClient);

    // The dropped client's unfinished bytes must not be glued to the new hello.
    client->write(hello);
    QTRY_COMPARE_WITH_TIMEOUT(dataTexts(debug).size(), 1, 2000);
    // If the old bytes had been kept, this line would start with the unfinished command instead of
    // the hello.
    QCOMPARE(dataTexts(debug).first(),
             QStringLiteral("LocalPipe:INFO::Data: {\"cmd\":\"plugin_id\",\"data\":\"sketchup\"}\n"));
    QCOMPARE(KivLocalServerListener::getClientType(false), SketchUpClient);

    // Emptied so that the final check counts only signals caused by the disconnect.
    changed.clear();
    client->abort();
    QTRY_VERIFY_WITH_TIMEOUT(!listener->isConnected(), 2000);
    QVERIFY(!changed.isEmpty());
}

void TestLocalClientClass::fileHandOff_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("importPath");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("package path")
        << QString() << QStringLiteral("/Users/jo/Extract/Oak/Oak.Kelpakthorn")
        << QByteArray("{\"cmd\":\"kivFile\",\"data\":\"/Users/jo/Extract/Oak/Oak.Kelpakthorn\",\"script\":\"\"}");
    // Double quotes and backslashes are escaped, while the apostrophe stays as it is and non-ASCII
    // characters travel as raw UTF-8 bytes.
    QTest::newRow("quotes, apostrophe, backslash, non-ASCII")
        << QString() << QString::fromUtf8("C:\\Jo \"J\" O'Neil\\Müller\\\xe6\xa8\xab.Kelpakthorn")
        << QByteArray("{\"cmd\":\"kivFile\",\"data\":\"C:\\\\Jo \\\"J\\\" O'Neil\\\\M\xc3\xbcller\\\\\xe6\xa8\xab.Kelpakthorn\",\"script\":\"\"}");
    // The script contains the same four bytes that end a message. JSON escaping turns them into
    // visible backslash sequences, so the receiver does not cut the message in two.
    QTest::newRow("script with line breaks")
        << QStringLiteral("puts 1\r\n\r\nputs 2\n") << QStringLiteral("/a.Orvundhaven")
        << QByteArray("{\"cmd\":\"kivFile\",\"data\":\"/a.Orvundhaven\",\"script\":\"puts 1\\r\\n\\r\\nputs 2\\n\"}");
    QTest::newRow("empty path is the number 0")
        << QString() << QString() << QByteArray("{\"cmd\":\"kivFile\",\"data\":0,\"script\":\"\"}");
}

void TestLocalClientClass::fileHandOff()
{
    QFETCH(QString, script);
    QFETCH(QString, importPath);
    QFETCH(QByteArray, expected);

    client = connectClient();
    QVERIFY(client);
    // Created after connecting, so that the line about the new connection does not upset the exact
    // comparison of the log below.
    QSignalSpy debug(listener, &KivLocalServerListener::debugText);
    listener->addToImport(script, importPath);

    QCOMPARE(readMessage(*client), expected + "\r\n\r\n");
    QCOMPARE(texts(debug), QStringList({"LocalPipe:INFO:: Message sent to max client\n",
                                        QString::fromUtf8(expected) + "\n"}));
}

void TestLocalClientClass::rawMaxscriptMessage()
{
    client = connectClient();
    QVERIFY(client);
    const QString maxscript = QStringLiteral("mat = VRayMtl name:\"Oak \\\"old\\\"\"\nmeditMaterials[1] = mat");
    listener->send(QString::fromUtf8(KivLocalServerListener::localMessage(QStringLiteral("kivRawMaxscript"), maxscript)));

    const QByteArray received = readMessage(*client);
    QVERIFY(received.endsWith("\r\n\r\n"));
    QCOMPARE(received.count("\r\n\r\n"), 1);
    // These 36 bytes pin the key order and the compact spacing, which the parsed document can no
    // longer show.
    QCOMPARE(received.left(36), QByteArray("{\"cmd\":\"kivRawMaxscript\",\"data\":\"mat"));
    // Drops the four terminator bytes and leaves the JSON text alone.
    const QJsonDocument document = QJsonDocument::fromJson(received.chopped(4));
    QCOMPARE(document.object().keys(), QStringList({"cmd", "data"}));
    // The round trip shows that the quotes, backslashes and line break in the script survive
    // escaping.
    QCOMPARE(document.object().value("data").toString(), maxscript);
}

void TestLocalClientClass::sendWithoutClientWarns()
{
    QVERIFY(!listener->isConnected());
    QSignalSpy debug(listener, &KivLocalServerListener::debugText);
    listener->addToImport(QString(), QStringLiteral("/a.Kelpakthorn"));
    // The exact comparison also rules out a line claiming that the message was sent.
    QCOMPARE(texts(debug), QStringList{"LocalPipe:WARNING :: Socket not writable, try later!\n"});
}

void TestLocalClientClass::sendToVanishedClientIsNotReportedSent()
{
    client = connectClient();
    QVERIFY(client);
    // The peer is gone, but the listener has not run its event loop since.
    client->abort();
    QSignalSpy debug(listener, &KivLocalServerListener::debugText);
    // Nothing may wait between the abort and this call: running the event loop would let the
    // listener notice the disconnect first, and the failed write would not be exercised.
    listener->addToImport(QString(), QStringLiteral("/a.Kelpakthorn"));

    const QStringList logged = texts(debug);
    QVERIFY2(!logged.contains("LocalPipe:INFO:: Message sent to max client\n"), qPrintable(logged.join('|')));
    QVERIFY2(logged.contains("LocalPipe:WARNING :: Message not sent, the client is gone!\n"),
             qPrintable(logged.join('|')));
    // Once the event loop runs again, the listener must let go of the dead client.
    QTRY_VERIFY_WITH_TIMEOUT(!listener->isConnected(), 2000);
}

void TestLocalClientClass::oversizedInboundDropsClient()
{
    client = connectClient();
    QVERIFY(client);
    QSignalSpy debug(listener, &KivLocalServerListener::debugText);
    // One byte over the limit and without a terminator: with the 1048576 named in the warning
    // below, 1048577 bytes are sent that never form a complete message.
    client->write(QByteArray(KivLocalServerListener::maxInboundBytes + 1, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QLocalSocket::UnconnectedState, 5000);
    QVERIFY(!listener->isConnected());
    // The rejected bytes must not be reported as a message, not even in part.
    QVERIFY(dataTexts(debug).isEmpty());
    QVERIFY(texts(debug).contains("LocalPipe:WARNING :: Inbound message longer than 1048576 bytes, client dropped!\n"));
}

QTEST_GUILESS_MAIN(TestLocalClientClass)
#include "tst_localclientclass.moc"
