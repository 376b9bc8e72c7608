/*
 * Checks the pipe layer against Unix domain sockets that the test binds itself: how pipe names
 * become socket paths, and what opening answers when the socket is missing, listening or full. The
 * pipe name and the socket path come from one name, so opening the pipe reaches the socket made by
 * the helper. Descriptors gathered in a shared list are closed after each test function, and the
 * socket file is removed before and after.
 */
#include "LocalPipe.h"

#include <QTest>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// The pipe layer on a socket of its own (not the server's fixed path).
class TestLocalPipe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void socketPathFor_data();
    void socketPathFor();
    void openResult();
    void busyServer();

private:
    int listenOn(int backlog);

    // The process id keeps parallel runs apart. The two members below are built from this one, so
    // it must stay declared first.
    const std::string name = "kivLocalPipeTest_" + std::to_string(::getpid());
    const std::string pipeName = "\\\\.\\pipe\\" + name;
    const std::string path = "/tmp/" + name;
    std::vector<int> sockets;
};

// A socket file left at this path would make bind fail.
void TestLocalPipe::init()
{
    ::unlink(path.c_str());
}

// Also called in the middle of a test to free the path for another bind. Clearing the list keeps a
// descriptor from being closed twice.
void TestLocalPipe::cleanup()
{
    for (int fd : sockets)
        ::close(fd);
    sockets.clear();
    ::unlink(path.c_str());
}

// A negative backlog binds without listening, which leaves a socket file that refuses connections.
int TestLocalPipe::listenOn(int backlog)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    qstrcpy(address.sun_path, path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || (backlog >= 0 && ::listen(fd, backlog) != 0))
        return -1;
    sockets.push_back(fd);
    return fd;
}

void TestLocalPipe::socketPathFor_data()
{
    QTest::addColumn<QByteArray>("pipeName");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("the server's pipe") << QByteArray("\\\\.\\pipe\\kivLocalServer_082019")
                                       << QByteArray("/tmp/kivLocalServer_082019");
    QTest::newRow("no pipe prefix") << QByteArray("kivLocalServer_082019") << QByteArray();
    QTest::newRow("a path already") << QByteArray("/tmp/kivLocalServer_082019") << QByteArray();
    QTest::newRow("empty name") << QByteArray("\\\\.\\pipe\\") << QByteArray();
    // The name becomes a file name under /tmp, so separators and dot names must not lead out of
    // it.
    QTest::newRow("slash") << QByteArray("\\\\.\\pipe\\../etc/x") << QByteArray();
    QTest::newRow("parent") << QByteArray("\\\\.\\pipe\\..") << QByteArray();
    QTest::newRow("nested pipe path") << QByteArray("\\\\.\\pipe\\a\\b") << QByteArray();
}

void TestLocalPipe::socketPathFor()
{
    QFETCH(QByteArray, pipeName);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(LocalPipe::socketPathFor(pipeName.toStdString())), expected);
}

void TestLocalPipe::openResult()
{
    LocalPipe::Handle handle;
    QCOMPARE(LocalPipe::openExisting(pipeName, &handle), LocalPipe::OpenResult::Missing);
    QCOMPARE(handle, LocalPipe::invalidHandle);
    QVERIFY(!LocalPipe::waitBusy(pipeName, 1000));

    // A socket file that nobody listens on is as good as none.
    QVERIFY(listenOn(-1) >= 0);
    QCOMPARE(LocalPipe::openExisting(pipeName, &handle), LocalPipe::OpenResult::Missing);
    cleanup();

    QVERIFY(listenOn(4) >= 0);
    QCOMPARE(LocalPipe::openExisting(pipeName, &handle), LocalPipe::OpenResult::Opened);
    // A handle is a plain descriptor here, so cleanup closes it with the server's.
    sockets.push_back(handle);
    QVERIFY(LocalPipe::serverIsSameUser(handle));

    QCOMPARE(LocalPipe::openExisting("\\\\.\\pipe\\..", &handle), LocalPipe::OpenResult::Failed);
}

void TestLocalPipe::busyServer()
{
    QVERIFY(listenOn(0) >= 0);
    // Fill the backlog: the server accepts nobody.
    LocalPipe::OpenResult result = LocalPipe::OpenResult::Opened;
    // Even a backlog of 0 can let a connection through, hence several tries.
    for (int i = 0; i < 8 && result == LocalPipe::OpenResult::Opened; ++i) {
        LocalPipe::Handle handle;
        result = LocalPipe::openExisting(pipeName, &handle);
        if (result == LocalPipe::OpenResult::Opened)
            sockets.push_back(handle);
    }
    QCOMPARE(result, LocalPipe::OpenResult::Busy);
    // True although no place came free: a server is there.
    QVERIFY(LocalPipe::waitBusy(pipeName, 1000));
}

QTEST_GUILESS_MAIN(TestLocalPipe)
#include "tst_localpipe.moc"
