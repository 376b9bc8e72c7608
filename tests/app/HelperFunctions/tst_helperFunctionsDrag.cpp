/*
 * Runs the drag as a view would, with real widgets and mouse events, and listens as the host on a
 * local socket. The tests follow a drag in order: the data offered to each host, the mouse move
 * that starts it, and the message sent once the drop is over. The listener is a process-wide
 * singleton, started once in initTestCase, because the last test connects to it.
 */
#include "HandOffFixture.h"
#include "HelperFunctions.h"
#include "LocalClientClass.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest>

#include <memory>

// The drag as the views start it: what it offers to each host, when it
// starts, and the message after a drop.
class TestHelperFunctionsDrag : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        KivLocalServerListener::getInstance()->startServer();
    }
    // QtTest calls this after each data row, so what one row set up is not carried into the next.
    void cleanup()
    {
        m_fixture.clear();
        KivLocalServerListener::getClientType(true, SketchUpClient);
    }

    void offersByHost_data();
    void offersByHost();
    void dragStartsOnlyWhenItShould_data();
    void dragStartsOnlyWhenItShould();
    void copyOntoSketchUpSendsTheDroppedPath_data();
    void copyOntoSketchUpSendsTheDroppedPath();

private:
    HandOffFixture m_fixture;
};

void TestHelperFunctionsDrag::offersByHost_data()
{
    QTest::addColumn<int>("client");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("offered");
    QTest::newRow("SketchUp: file URL") << int(SketchUpClient) << "zip" << true;
    QTest::newRow("3ds Max: payload") << int(MaxClient) << "zip" << true;
    // The payload requires a zip, so this host gets no drag at all, while the file URL in the next
    // row does not depend on the extension.
    QTest::newRow("3ds Max, not a zip: nothing") << int(MaxClient) << "rar" << false;
    QTest::newRow("SketchUp, not a zip: file URL") << int(SketchUpClient) << "rar" << true;
}

void TestHelperFunctionsDrag::offersByHost()
{
    QFETCH(int, client);
    QFETCH(QString, extension);
    QFETCH(bool, offered);
    AssetClass *chair = m_fixture.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL,
                                            HandOffFixture::modelXml(), extension);
    QWidget source;
    // The caller owns the returned data; the smart pointer also frees it when a check returns
    // early.
    std::unique_ptr<QMimeData> mime(HelperFunctions::dragMimeData(&source, chair, client));
    QCOMPARE(bool(mime), offered);
    if (!mime)
        return;
    if (client == SketchUpClient) {
        QCOMPARE(mime->urls(), HelperFunctions::sketchUpUrls(chair));
        // Each host sees one form only: the URL without the payload format here, the payload
        // without URLs in the other branch.
        QVERIFY(!mime->hasFormat(HelperFunctions::dropMimeType()));
    } else {
        QVERIFY(mime->urls().isEmpty());
        QByteArray payload;
        // Built a second time from the same asset, so the bytes on offer must match exactly.
        QVERIFY(HelperFunctions::BuildDropData(&source, chair, payload));
        QCOMPARE(mime->data(HelperFunctions::dropMimeType()), payload);
    }
}

void TestHelperFunctionsDrag::dragStartsOnlyWhenItShould_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("starts");
    QTest::newRow("distance 9") << QPoint(100, 100) << QPoint(105, 104) << true << false;
    QTest::newRow("distance 10") << QPoint(100, 100) << QPoint(105, 105) << true << true;
    QTest::newRow("no press recorded") << QPoint(0, 100) << QPoint(105, 105) << true << false;
    // Same movement as in the row that starts; only the unpacked state differs.
    QTest::newRow("not unpacked") << QPoint(100, 100) << QPoint(105, 105) << false << false;
}

void TestHelperFunctionsDrag::dragStartsOnlyWhenItShould()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, move);
    QFETCH(bool, ready);
    QFETCH(bool, starts);
    AssetClass *chair = m_fixture.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL);
    chair->setFileExtractedStatus(ready);
    QWidget source;
    // A move event has no button of its own, so the held left button goes into the buttons
    // argument.
    QMouseEvent event(QEvent::MouseMove, move, source.mapToGlobal(move), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // A new mouse event counts as accepted. Clearing that first makes isAccepted() tell whether
    // the drag was started.
    event.ignore();
    QElapsedTimer clock;
    clock.start();
    // With no drag support on the test platform the drag ends at once, unaccepted.
    HelperFunctions::dragAndDrop(&source, &event, chair, &press);
    QCOMPARE(event.isAccepted(), starts);
    // The drag runs its own event loop; the limit shows that it came back.
    QVERIFY(clock.elapsed() < 5000);
}

void TestHelperFunctionsDrag::copyOntoSketchUpSendsTheDroppedPath_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("client");
    QTest::addColumn<QByteArray>("message");
    // JSON doubles the single backslash of the path, and C++ doubles each again, hence four in the
    // source. A blank line, "\r\n\r\n", ends the message.
    QTest::newRow("copy onto SketchUp") << int(Qt::CopyAction) << int(SketchUpClient)
                                        << QByteArray("{\"cmd\":\"kivFile\",\"data\":\"/x/chair\\\\pkg/chair.Kelpakthorn\","
                                                      "\"script\":\"\"}\r\n\r\n");
    // An empty message stands for silence: only a copy onto SketchUp is announced.
    QTest::newRow("cancelled") << int(Qt::IgnoreAction) << int(SketchUpClient) << QByteArray();
    QTest::newRow("moved") << int(Qt::MoveAction) << int(SketchUpClient) << QByteArray();
    QTest::newRow("copy onto 3ds Max") << int(Qt::CopyAction) << int(MaxClient) << QByteArray();
}

// SketchUp is told to import what the drop delivered, never "nothing".
void TestHelperFunctionsDrag::copyOntoSketchUpSendsTheDroppedPath()
{
    QFETCH(int, action);
    QFETCH(int, client);
    QFETCH(QByteArray, message);
    KivLocalServerListener *server = KivLocalServerListener::getInstance();
    QLocalSocket host;
    host.connectToServer(QString::fromLatin1(KivLocalServerListener::serverPath));
    QVERIFY(host.waitForConnected(2000));
    // The client side can be connected before the server has taken the connection. This wait runs
    // the event loop until it has; a message sent earlier could miss the host.
    QTRY_VERIFY_WITH_TIMEOUT(server->isConnected(), 2000);

    HelperFunctions::finishDrop(Qt::DropAction(action), client, QStringLiteral("/x/chair\\pkg/chair.Kelpakthorn"));
    QByteArray received;
    if (!message.isEmpty()) {
        QElapsedTimer clock;
        clock.start();
        // The message may arrive in pieces, so reading goes on until its end mark or for 3
        // seconds.
        while (!received.endsWith("\r\n\r\n") && clock.elapsed() < 3000) {
            host.waitForReadyRead(100);
            received += host.readAll();
        }
    } else {
        // Silence can only be shown by waiting: whatever arrives within 200 ms fails the
        // comparison with the empty message.
        host.waitForReadyRead(200);
        received = host.readAll();
    }
    QCOMPARE(received, message);
    host.disconnectFromServer();
}

// Widgets need a QApplication, which this macro creates, unlike the guiless main of the other
// test.
QTEST_MAIN(TestHelperFunctionsDrag)
#include "tst_helperFunctionsDrag.moc"
