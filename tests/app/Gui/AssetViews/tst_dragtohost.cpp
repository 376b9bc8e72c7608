// A tile dragged out of the window onto another process's window, on a real X
// display: the drop target (a program of its own) receives the whole payload of the
// pressed asset, in the host's format, and SketchUp is then told to import what the
// drop delivered. The pointer moves through the X server (xdotool), as a user's does.
#include "CatalogueFixture.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "ExtendedListView.h"
#include "HandOffFixture.h"
#include "HelperFunctions.h"
#include "ListDelegateItem.h"
#include "LocalClientClass.h"
#include "Screenshot.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

const QRect kTargetGeometry(760, 80, 360, 300);

// The drop target's report of one drop: the bytes of each format, the URLs.
struct Drop
{
    QMap<QString, QPair<int, QByteArray>> formats; // size, MD5 (hex)
    QStringList urls;
};

} // namespace

class TestDragToHost : public QObject
{
    Q_OBJECT

    HandOffFixture m_handOff;
    QProcess m_target;
    QStringList m_targetLines;
    QLocalSocket m_host; // the extension on the local server (a 3ds Max client would name itself)
    DataModel *m_model = nullptr;
    DataFilterMain *m_filter = nullptr;

    // Everything the target printed for the next drop after line `from`; false
    // when no drop arrived.
    bool dropAfter(int from, Drop *drop)
    {
        *drop = Drop();
        const int end = m_targetLines.indexOf(QStringLiteral("dropped"), from);
        if (end < 0)
            return false;
        for (int i = from; i < end; ++i) {
            const QStringList words = m_targetLines[i].split(QLatin1Char(' '));
            if (words.value(0) == QLatin1String("format") && words.size() == 4)
                drop->formats.insert(words[1], {words[2].toInt(), words[3].toLatin1()});
            else if (words.value(0) == QLatin1String("url"))
                drop->urls << m_targetLines[i].mid(4);
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), qPrintable(QGuiApplication::platformName()));
        QVERIFY(m_handOff.setUp());
        KivLocalServerListener::getInstance()->startServer();
        m_host.connectToServer(QString::fromLatin1(KivLocalServerListener::serverPath));
        QVERIFY(m_host.waitForConnected(2000));
        QTRY_VERIFY_WITH_TIMEOUT(KivLocalServerListener::getInstance()->isConnected(), 2000);
        connect(&m_target, &QProcess::readyReadStandardOutput, this, [this] {
            while (m_target.canReadLine())
                m_targetLines << QString::fromUtf8(m_target.readLine()).trimmed();
        });
        m_target.start(QStringLiteral(CORVANE_DROP_TARGET),
                       {QString::number(kTargetGeometry.x()), QString::number(kTargetGeometry.y()),
                        QString::number(kTargetGeometry.width()), QString::number(kTargetGeometry.height())});
        QVERIFY(m_target.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(m_targetLines.contains(QStringLiteral("ready")), 10000);
    }
    void cleanupTestCase()
    {
        m_target.terminate();
        if (!m_target.waitForFinished(3000))
            m_target.kill();
    }
    void init()
    {
        m_model = new DataModel;
        m_filter = new DataFilterMain;
        m_filter->setSourceModel(m_model);
    }
    void cleanup()
    {
        delete m_filter;
        delete m_model;
        m_handOff.clear();
        fixture::clearStore();
        KivLocalServerListener::getClientType(true, SketchUpClient);
    }

    void dropOntoAnotherProcess_data();
    void dropOntoAnotherProcess();
};

void TestDragToHost::dropOntoAnotherProcess_data()
{
    QTest::addColumn<int>("client");
    QTest::addColumn<bool>("firstMoveOntoNeighbour");
    QTest::newRow("3ds Max: the payload") << int(MaxClient) << false;
    QTest::newRow("SketchUp: the package's URL") << int(SketchUpClient) << false;
    // The press is near the first tile's right edge; the move that starts the drag
    // already lies on the second tile, whose asset is unpacked too.
    QTest::newRow("3ds Max, first move onto the neighbour") << int(MaxClient) << true;
    QTest::newRow("SketchUp, first move onto the neighbour") << int(SketchUpClient) << true;
}

void TestDragToHost::dropOntoAnotherProcess()
{
    QFETCH(int, client);
    QFETCH(bool, firstMoveOntoNeighbour);
    m_model->setModelBeginReset();
    AssetClass *chair = m_handOff.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL);
    m_handOff.makeAsset(QStringLiteral("lamp_pkg"), QStringLiteral("lamp"), AssetBasic::MODEL);
    m_model->setModelEndReset();

    KivLocalServerListener::getClientType(true, KivLocalClientType(client));
    m_host.readAll();

    ListDelegateItem delegate;
    QWidget window;
    window.setGeometry(20, 80, 600, 300);
    auto *tiles = new ExtendedListView(&window);
    tiles->setViewMode(QListView::IconMode);
    tiles->setGridSize(QSize(144, 144));
    tiles->setItemDelegate(&delegate); // as in the window: each tile fills its cell
    tiles->setModel(m_filter);
    tiles->setGeometry(0, 0, 600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);

    const QRect first = tiles->visualRect(m_filter->index(0, 0));
    const QPoint press = firstMoveOntoNeighbour ? QPoint(first.right() - 3, first.center().y()) : first.center();
    const QPoint firstMove = press + QPoint(12, 0);
    QCOMPARE(tiles->indexAt(firstMove).row(), firstMoveOntoNeighbour ? 1 : 0);
    const QPoint from = tiles->viewport()->mapToGlobal(press);
    const QPoint start = tiles->viewport()->mapToGlobal(firstMove);
    const QPoint onTarget = kTargetGeometry.center();

    const int before = m_targetLines.size();
    QProcess pointer;
    auto at = [](const QPoint &p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    pointer.start(QStringLiteral(CORVANE_XDOTOOL),
                  QStringList{"mousemove"} + at(from) + QStringList{"sleep", "0.3", "mousedown", "1", "sleep", "0.3",
                                                                    "mousemove"}
                      + at(start) + QStringList{"sleep", "0.5", "mousemove"} + at(onTarget - QPoint(40, 0))
                      + QStringList{"sleep", "0.4", "mousemove"} + at(onTarget)
                      + QStringList{"sleep", "0.6", "mouseup", "1"});
    QVERIFY(pointer.waitForStarted(5000));
    Drop drop;
    QTRY_VERIFY_WITH_TIMEOUT(dropAfter(before, &drop), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pointer.state(), QProcess::NotRunning, 10000);
    saveScreenshot(&window, QStringLiteral("drag_to_host_source"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath()) + QStringLiteral("/drag_to_host_screen.png"));

    // What the target got is the pressed asset's, whole.
    if (client == MaxClient) {
        QByteArray payload;
        QVERIFY(HelperFunctions::BuildDropData(&window, chair, payload));
        QVERIFY(payload.size() > HelperFunctions::kHeaderSize + HelperFunctions::kRecordSize);
        const auto delivered = drop.formats.value(HelperFunctions::dropMimeType());
        QCOMPARE(delivered.first, payload.size());
        QCOMPARE(delivered.second, QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex());
        return;
    }
    const QString package = HelperFunctions::packageFilePath(chair, HelperFunctions::DragSpelling);
    QCOMPARE(drop.urls, QStringList{package});
    QVERIFY(drop.formats.value(QStringLiteral("text/uri-list")).first > 0);
    // And SketchUp is told to import what the drop delivered.
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += m_host.readAll()).endsWith("\r\n\r\n"), 5000);
    QCOMPARE(received, KivLocalServerListener::localMessage(QStringLiteral("kivFile"), package, QString()) + "\r\n\r\n");
}

QTEST_MAIN(TestDragToHost)
#include "tst_dragtohost.moc"
