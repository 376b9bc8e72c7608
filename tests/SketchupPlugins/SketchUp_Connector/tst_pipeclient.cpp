/*
 * Tests the PipeClient singleton over a real Unix stream socket, with one thread playing both
 * ends. A test that needs a server builds a BareServer, joins the client to it through connectTo,
 * then alternates writes on the peer socket with explicit readOnce calls, so the test decides how
 * many reads happen. The client object outlives the single tests, which is why init empties its
 * queue first. Each server removes the socket file again when it goes out of scope.
 */
#include "PipeClient.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char *const socketPath = "/tmp/kivLocalServer_082019";
const QByteArray terminator = "\r\n\r\n";

// A bare server on the extension's socket, so that one thread can play both
// ends: what it writes waits in the socket until the client reads it.
class BareServer
{
public:
    // Removes a leftover socket file first, because bind fails on a path that already exists. A
    // failure here does not throw; it leaves `listening` false, which connectTo checks.
    BareServer()
    {
        ::unlink(socketPath);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        qstrcpy(address.sun_path, socketPath);
        listening = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && ::listen(listener, 4) == 0;
    }
    ~BareServer()
    {
        closePeer();
        ::close(listener);
        ::unlink(socketPath);
    }
    bool accept()
    {
        // Blocks until a connection is pending, so the client has to connect first.
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    bool write(const QByteArray &bytes)
    {
        // This send may block, and nobody would read in the meantime, so the bytes must fit into
        // the socket's buffer. MSG_NOSIGNAL turns a vanished client into a false answer instead of
        // a SIGPIPE.
        return ::send(peer, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Writes what fits without blocking; the client makes room by reading.
    qint64 writeSome(const QByteArray &bytes)
    {
        // Answers the number of bytes taken, which can be less than offered, or -1 when there is
        // no room at all.
        return ::send(peer, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    QByteArray readAvailable()
    {
        // One recv of at most 4096 bytes. Nothing waiting, end of stream and an error all give an
        // empty array.
        char buffer[4096];
        const ssize_t count = ::recv(peer, buffer, sizeof(buffer), MSG_DONTWAIT);
        return count > 0 ? QByteArray(buffer, int(count)) : QByteArray();
    }
    void closePeer()
    {
        if (peer >= 0)
            ::close(peer);
        // Lets the destructor call this again after a test has closed the peer itself, without
        // closing a descriptor number that may be in use elsewhere by then.
        peer = -1;
    }

    bool listening = false;

private:
    int listener = -1;
    int peer = -1;
};

// Empties the client's queue as well as answering it, so a second call in a row gives an empty
// list.
QList<QByteArray> takeAll(PipeClient &client)
{
    QList<QByteArray> taken;
    std::string message;
    while (client.takeNextMessage(&message))
        taken << QByteArray::fromStdString(message);
    return taken;
}

} // namespace

class TestPipeClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noServerNoConnection();
    void helloIsFramed();
    void framing_data();
    void framing();
    void waitingMessagesAreBounded();
    void endlessMessageFailsTheRead();
    void endOfFileFailsTheRead();
    void writeToVanishedServerFailsQuietly();
    void partialMessageGoesWithTheConnection();

private:
    bool connectTo(BareServer &server);

    PipeClient &client = PipeClient::instance();
};

void TestPipeClient::init()
{
    // Qt Test runs init before every test function and every data row; messages left from the one
    // before would otherwise turn up in the next comparison.
    takeAll(client);
}

bool TestPipeClient::connectTo(BareServer &server)
{
    // The order matters in a single thread: the backlog lets the client's connect finish before
    // anyone accepts, and accept then finds the connection waiting. Accepting first would block
    // for good.
    return server.listening && client.connect() && client.isConnected() && server.accept();
}

void TestPipeClient::noServerNoConnection()
{
    ::unlink(socketPath);
    QVERIFY(!client.connect());
    QVERIFY(!client.isConnected());
}

void TestPipeClient::helloIsFramed()
{
    BareServer server;
    QVERIFY(connectTo(server));
    QVERIFY(client.sendHello());
    QCOMPARE(server.readAvailable(), QByteArray("{\"cmd\":\"plugin_id\",\"data\":\"sketchup\"}\r\n\r\n"));
}

void TestPipeClient::framing_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QList<QByteArray>>("messages");

    const QByteArray file = "{\"cmd\":\"kivFile\",\"data\":\"/a.Kelpakthorn\",\"script\":\"\"}";
    const QByteArray other = "{\"cmd\":\"kivFile\",\"data\":0,\"script\":\"\"}";
    // 6040 bytes of JSON, 6044 with the terminator. The two rows that use it hold only while this
    // is more than one read and no more than two.
    const QByteArray big = "{\"cmd\":\"kivFile\",\"data\":\"/" + QByteArray(6000, 'b') + "\",\"script\":\"\"}";
    // Two bytes short of a full read: the first read ends after the terminator's first CR LF, and
    // the second brings the other CR LF.
    const QByteArray edge(int(PipeClient::readBytes) - 2, 'e');

    QTest::newRow("one message") << file + terminator << 1 << QList<QByteArray>{file};
    QTest::newRow("two messages in one read, oldest first")
        << file + terminator + other + terminator << 1 << QList<QByteArray>{file, other};
    QTest::newRow("6000 bytes over two reads") << big + terminator << 2 << QList<QByteArray>{big};
    QTest::newRow("only half of it read") << big + terminator << 1 << QList<QByteArray>{};
    QTest::newRow("terminator split between two reads") << edge + terminator << 2 << QList<QByteArray>{edge};
    QTest::newRow("unfinished message waits") << file + terminator + "{\"cmd\"" << 1 << QList<QByteArray>{file};
}

void TestPipeClient::framing()
{
    QFETCH(QByteArray, written);
    QFETCH(int, reads);
    QFETCH(QList<QByteArray>, messages);

    BareServer server;
    QVERIFY(connectTo(server));
    // Everything is in the socket before the first read, so the client's read size alone decides
    // where the bytes are split.
    QVERIFY(server.write(written));
    for (int i = 0; i < reads; ++i)
        QVERIFY(client.readOnce());
    QCOMPARE(takeAll(client), messages);
}

void TestPipeClient::waitingMessagesAreBounded()
{
    BareServer server;
    QVERIFY(connectTo(server));
    // Ten more than the queue may hold. The oldest must be dropped, so messages 0 to 9 are gone
    // and the first one taken is 10.
    const int sent = int(PipeClient::maxWaitingMessages) + 10;
    QByteArray written;
    for (int i = 0; i < sent; ++i)
        written += QByteArray::number(i) + terminator;
    // Checks the test's own premise: if the batch needed a second read, the count after one read
    // would say nothing about the bound.
    QVERIFY(written.size() <= int(PipeClient::readBytes));
    QVERIFY(server.write(written));
    QVERIFY(client.readOnce());
    QCOMPARE(client.waitingCount(), PipeClient::maxWaitingMessages);
    const QList<QByteArray> taken = takeAll(client);
    QCOMPARE(taken.first(), QByteArray::number(10));
    QCOMPARE(taken.last(), QByteArray::number(sent - 1));
}

void TestPipeClient::endlessMessageFailsTheRead()
{
    BareServer server;
    QVERIFY(connectTo(server));
    const QByteArray chunk(int(PipeClient::readBytes), 'x');
    // One read more than should be needed, so that a client without a limit ends the loop too.
    // With a limit of exactly four reads this is 6: four reads may be buffered, the fifth must
    // fail, and `reads` ends at 5.
    const int maxReads = int(PipeClient::maxMessageBytes / PipeClient::readBytes) + 2;
    int reads = 0;
    bool failed = false;
    while (!failed && reads < maxReads) {
        // Writing and reading take turns, so the socket holds about one chunk at a time and the
        // non-blocking send can take it whole.
        QCOMPARE(server.writeSome(chunk), qint64(chunk.size()));
        failed = !client.readOnce();
        ++reads;
    }
    QVERIFY2(failed, "a message without end was buffered beyond the limit");
    QCOMPARE(reads, maxReads - 1);
    QCOMPARE(client.waitingCount(), size_t(0));
}

void TestPipeClient::endOfFileFailsTheRead()
{
    BareServer server;
    QVERIFY(connectTo(server));
    server.closePeer();
    QVERIFY(!client.readOnce());
}

void TestPipeClient::writeToVanishedServerFailsQuietly()
{
    BareServer server;
    QVERIFY(connectTo(server));
    server.closePeer();
    // SIGPIPE would end this process here, as it would end the host.
    QVERIFY(!client.sendHello());
}

void TestPipeClient::partialMessageGoesWithTheConnection()
{
    const QByteArray after = "{\"cmd\":\"kivFile\",\"data\":\"/after.Kelpakthorn\",\"script\":\"\"}";
    {
        // The inner scope destroys the first server before the second one binds the same path; a
        // later destructor would remove the second server's socket file.
        BareServer first;
        QVERIFY(connectTo(first));
        QVERIFY(first.write("{\"cmd\":\"kivFile\",\"data\":\"/partial"));
        QVERIFY(client.readOnce());
        first.closePeer();
        QVERIFY(!client.readOnce());
    }
    BareServer second;
    QVERIFY(connectTo(second));
    QVERIFY(second.write(after + terminator));
    QVERIFY(client.readOnce());
    // Had the buffer survived the first connection, the half message would stand in front of this
    // one and both would come out as one broken text.
    QCOMPARE(takeAll(client), QList<QByteArray>{after});
}

QTEST_GUILESS_MAIN(TestPipeClient)
#include "tst_pipeclient.moc"
