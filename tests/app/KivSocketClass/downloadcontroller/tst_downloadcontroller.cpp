// The download controller over the real queue filter, table model and three
// download connections against the test shop: which row runs where, what a
// finished transfer leads to (MD5 check, unpacking), pause and resume, the
// progress tick and the session key rule.
#include "DownloadFixture.h"

#include "DownloadController.h"
#include "RemoteClientCommunication.h"

using namespace DownloadFixture;

namespace
{
// A controller as the main window makes it, with short timers.
struct Controller
{
    DownloadController controller;
    QList<short> progress;
    QStringList log;

    Controller(Rig& rig, quint16 connections = 3, const KivRemoteSocket::Timings& timings = fastTimings(),
               int tickMs = 100)
        : controller(nullptr, connections, QStringLiteral("127.0.0.1"), rig.shop.serverPort(), &rig.queue)
    {
        controller.setTimingsForTesting(timings, tickMs);
        QObject::connect(&controller, &DownloadController::progress, [this](short p) { progress.append(p); });
        QObject::connect(&controller, &DownloadController::ControllerDebugText,
                         [this](const QString& t) { log.append(t); });
    }
};

bool unpacked(AssetClass* asset)
{
    return asset->getSingleFileExtractedStatus() && !asset->getFileExtractCorrectName(true).isEmpty();
}
} // namespace

class TestDownloadController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ServerLinkFixture::setUpProcess(); }

    // Five rows, three connections: rows one to three start at once in queue
    // order, and the connections that finish take rows four and five.
    void fiveRowsOnThreeConnections()
    {
        Rig rig;
        QVERIFY(rig.ready());
        QList<AssetClass*> assets;
        for (int i = 0; i < 5; ++i)
            assets.append(rig.addAsset(1100 + i, packageZip(QStringLiteral("model_%1").arg(i), 150000, quint32(i))));
        Controller c(rig);
        c.controller.setSocketToken(rig.key);

        QCOMPARE(c.controller.getConnections().size(), 3);
        for (int i = 0; i < 3; ++i) {
            KivRemoteSocket* connection = c.controller.getConnections()[i];
            QCOMPARE(connection->objectName(), QStringLiteral("DownloadSocket_%1").arg(i));
            QCOMPARE(connection->getCurrentRow(), rig.rowOf(assets[i]));
            QVERIFY(assets[i]->getFileInProgressStatus());
        }
        QVERIFY(!assets[3]->getFileInProgressStatus());
        QVERIFY(!assets[4]->getFileInProgressStatus());

        for (AssetClass* asset : assets)
            QTRY_VERIFY_WITH_TIMEOUT(unpacked(asset), 15000);
        for (AssetClass* asset : assets) {
            QVERIFY(asset->getSingleFileDownloadedStatus());
            QVERIFY(asset->getSingleFileMd5CheckedStatus());
            QVERIFY(!asset->getFileQueedStatus());
            QVERIFY(!asset->getFileInProgressStatus());
            // The archive goes once it is unpacked.
            QVERIFY(!QFile::exists(asset->getAssetFilePath()));
        }
        QCOMPARE(rig.downloads.servedRanges().size(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(!c.controller.isTicking(), 2000);
        // A tick that finds every transfer still at 0 % also reports 0; the one
        // that finds none busy is the last report until a row is found again.
        QCOMPARE(c.progress.last(), short(0));
        const int reports = c.progress.size();
        QTest::qWait(400);
        QCOMPARE(c.progress.size(), reports);

        // The next row found starts the tick again.
        AssetClass* later = rig.addAsset(1105, packageZip("later", 150000), false);
        QVERIFY(rig.model.setData(rig.rowOf(later), true, Qt::EditRole)); // the download button
        QVERIFY(later->getFileInProgressStatus());
        QVERIFY(c.controller.isTicking());
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(later), 5000);
    }

    // A paused row is never picked; unpausing it starts it on an idle connection.
    void pausedRowWaitsForResume()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* paused = rig.addAsset(1200, packageZip("paused", 20000));
        paused->setFilePausedStatus(true);
        AssetClass* running = rig.addAsset(1201, packageZip("running", 20000));
        Controller c(rig);
        c.controller.setSocketToken(rig.key);
        QTRY_VERIFY_WITH_TIMEOUT(running->getSingleFileDownloadedStatus(), 5000);
        QTest::qWait(100);
        QVERIFY(!paused->getFileInProgressStatus());
        QVERIFY(paused->getFileQueedStatus());
        QCOMPARE(rig.downloads.servedRanges().size(), 1);

        QVERIFY(rig.model.setData(rig.rowOf(paused), false, QueuedRole)); // the resume button
        QTRY_VERIFY_WITH_TIMEOUT(paused->getSingleFileDownloadedStatus(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(paused), 5000);
    }

    // A row paused during its transfer stays queued and resumes where its file ends.
    void rowPausedDuringTransferResumesAtItsBytes()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("resumed", 800000);
        AssetClass* asset = rig.addAsset(1300, content);
        rig.downloads.scriptFault(ShopDownloads::Fault::PauseAfter, 300000, 1, 400);
        Controller c(rig, 1, fastTimings(400, 3000, 3000));
        c.controller.setSocketToken(rig.key);
        KivRemoteSocket* connection = c.controller.getConnections().first();
        QTRY_VERIFY_WITH_TIMEOUT(connection->getTransfer().receivedBytes >= 300000, 5000);
        QVERIFY(rig.model.setData(rig.rowOf(asset), true, QueuedRole)); // pause
        QTRY_VERIFY_WITH_TIMEOUT(!connection->isTransferring(), 5000);
        QVERIFY(asset->getFileQueedStatus());
        QVERIFY(!asset->getFileInProgressStatus());
        const qint64 kept = QFileInfo(asset->getAssetFilePath()).size();
        QVERIFY(kept >= 300000 && kept < content.size());

        QVERIFY(rig.model.setData(rig.rowOf(asset), false, QueuedRole)); // resume
        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileMd5CheckedStatus(), 5000);
        const QList<ShopDownloads::ServedRange> ranges = rig.downloads.servedRanges();
        QCOMPARE(ranges.size(), 2);
        QCOMPARE(ranges[1].start, kept);
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(asset), 5000);
    }

    // Two busy connections at 40 and 71 percent: the tick reports 55.
    void progressIsTheMeanOfTheBusyConnections()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* a = rig.addAsset(1400, QByteArray(1000, 'a'));
        AssetClass* b = rig.addAsset(1401, QByteArray(1000, 'b'));
        // Whichever request comes first stops at 40 %, the other at 71 %.
        rig.downloads.scriptFault(ShopDownloads::Fault::StallAfter, 400);
        rig.downloads.scriptFault(ShopDownloads::Fault::StallAfter, 710);
        Controller c(rig, 3, fastTimings(400, 20000, 20000));
        c.controller.setSocketToken(rig.key);
        QTRY_VERIFY_WITH_TIMEOUT(c.progress.contains(short(55)), 5000);
        QVERIFY(!c.progress.contains(short(0)));
        QCOMPARE(a->getSingleProgress() + b->getSingleProgress(), 111u);
    }

    // The first key creates the connections; a later one is stored, the
    // connections keep the first; an empty one is ignored.
    void sessionKeyRule()
    {
        Rig rig;
        QVERIFY(rig.ready());
        Controller c(rig);
        c.controller.setSocketToken(QString());
        QVERIFY(c.controller.getConnections().isEmpty());
        c.controller.setSocketToken(rig.key);
        QCOMPARE(c.controller.getConnections().size(), 3);
        c.controller.setSocketToken(QStringLiteral("second-login-key"));
        c.controller.setSocketToken(QString());
        QCOMPARE(c.controller.getSocketToken(), QStringLiteral("second-login-key"));
        QCOMPARE(c.controller.getConnections().size(), 3);
        for (KivRemoteSocket* connection : c.controller.getConnections())
            QCOMPARE(connection->KivGetSocketToken(), rig.key);
    }

    // Queue changes before the first key start nothing; the key starts the queue.
    void nothingStartsBeforeTheKey()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* asset = rig.addAsset(1500, packageZip("early", 10000));
        Controller c(rig);
        emit rig.model.dataChanged(rig.rowOf(asset), rig.rowOf(asset), {Qt::DisplayRole, QueuedRole});
        QVERIFY(!asset->getFileInProgressStatus());
        QVERIFY(c.controller.getConnections().isEmpty());
        c.controller.setSocketToken(rig.key);
        QVERIFY(asset->getFileInProgressStatus());
        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileDownloadedStatus(), 5000);
    }

    // Only a change that names QueuedRole makes the controller look for work.
    void onlyQueueChangesStartWork_data()
    {
        QTest::addColumn<QVector<int>>("roles");
        QTest::addColumn<bool>("starts");
        QTest::newRow("all roles (empty list)") << QVector<int>() << false;
        QTest::newRow("display and progress") << QVector<int>{Qt::DisplayRole, ProgressRole} << false;
        QTest::newRow("queued") << QVector<int>{Qt::DisplayRole, QueuedRole} << true;
    }
    void onlyQueueChangesStartWork()
    {
        QFETCH(QVector<int>, roles);
        QFETCH(bool, starts);
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* asset = rig.addAsset(1600, packageZip("later", 10000), false);
        Controller c(rig);
        c.controller.setSocketToken(rig.key);
        asset->setFileQueedStatus(true);
        emit rig.model.dataChanged(rig.rowOf(asset), rig.rowOf(asset), roles);
        QCOMPARE(asset->getFileInProgressStatus(), starts);
    }

    // An asset without a size is taken out of the queue and never transferred.
    void assetWithoutSizeLeavesTheQueue()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* asset = rig.addAsset(1700, packageZip("nothing", 100), false);
        asset->setFileSize(0);
        Controller c(rig);
        c.controller.setSocketToken(rig.key);
        QVERIFY(rig.model.setData(rig.rowOf(asset), true, Qt::EditRole)); // the download button
        QVERIFY(!asset->getFileQueedStatus());
        QVERIFY(!asset->getFileInProgressStatus());
        QTest::qWait(100);
        QVERIFY(rig.downloads.servedRanges().isEmpty());
    }

    // A row that cannot start (its file name is refused) leaves the queue, and the
    // same connection goes on with the next row.
    void rowThatCannotStartLeavesTheQueue()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* refused = rig.addAsset(1800, packageZip("refused", 100), true, QStringLiteral(".."));
        AssetClass* next = rig.addAsset(1801, packageZip("next", 10000));
        Controller c(rig, 1);
        c.controller.setSocketToken(rig.key);
        QVERIFY(!refused->getFileQueedStatus());
        QVERIFY(!refused->getFileInProgressStatus());
        QCOMPARE(c.controller.getConnections().first()->getCurrentRow(), rig.rowOf(next));
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(next), 5000);
        QVERIFY(!refused->getSingleFileDownloadedStatus());
        QVERIFY(c.log.join("").contains("DownloadSocket_0:ERROR: The file name .. cannot name a file"));
    }

    // The window releases its queue filter while the controller lives on: the
    // transfer under way, its end, the ticks and a newly queued row never touch
    // the filter that is gone, and no further row starts without it.
    void releasedQueueFilterIsNeverCalled()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* running = rig.addAsset(1900, packageZip("running", 200000));
        AssetClass* later = rig.addAsset(1901, packageZip("later", 1000), false);
        auto* queue = new DataFilterPeriphery(nullptr, PeripheryQueue);
        queue->setSourceModel(&rig.model);
        DownloadController controller(nullptr, 1, QStringLiteral("127.0.0.1"), rig.shop.serverPort(), queue);
        controller.setTimingsForTesting(fastTimings(), 50);
        controller.setSocketToken(rig.key);
        QCOMPARE(controller.getConnections().first()->getCurrentRow(), rig.rowOf(running));
        delete queue;
        QSignalSpy ended(controller.getConnections().first(), &KivRemoteSocket::KivEmitComplete);
        QVERIFY(ended.wait(10000));
        QCOMPARE(rig.downloads.servedRanges().value(0).sentBytes, running->getFileSize());
        QVERIFY(rig.model.setData(rig.rowOf(later), true, Qt::EditRole));
        QTest::qWait(200);
        QVERIFY(!later->getFileInProgressStatus());
        QCOMPARE(rig.downloads.servedRanges().size(), 1);
    }

    // The whole road: the command client logs in, loads the catalogue and hands
    // the key over with the file list; an owned post of the shop's catalogue is
    // then queued and arrives with its digest checked.
    void keyFromTheCommandClient()
    {
        Rig rig;
        QVERIFY(rig.ready());
        RemoteClientClass client(nullptr, QStringLiteral("127.0.0.1"), rig.shop.serverPort(), QStringLiteral("CommSocket"),
                                 &rig.model);
        Controller c(rig);
        connect(&client, &RemoteClientClass::fileNamesLoaded, &c.controller, &DownloadController::setSocketToken);
        connect(&client, &RemoteClientClass::loginResult, this, [&client](bool ok) {
            if (!ok)
                return;
            client.addCommand(CmdLsCategoriesList, {}, 20);
            client.addCommand(CmdLsPosts, {}, 20);
            for (ClientJsonCommand command : {CmdGetBalance, CmdLsCategoriesRelation, CmdLsOwnedAssets, CmdLsFilesGroups})
                client.addCommand(command, {}, 3);
        });
        client.start();
        client.addCommand(CmdLogin, {"buyer@corvane.test", "buyer-password"}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(c.controller.getConnections().size(), 3, 15000);
        QCOMPARE(c.controller.getSocketToken(), client.getSessionKey());

        const ShopCatalogue::Post& post = rig.shop.catalogue().posts().at(3); // owned from the start
        AssetClass* asset = DataClass::getSingleInstance()->getAssetByMongoId(post.mongoId);
        QVERIFY(asset);
        QVERIFY(asset->getFileOwnedStatus());
        QCOMPARE(asset->getFileSize(), post.fileLength);
        QVERIFY(rig.model.setData(rig.rowOf(asset), true, Qt::EditRole)); // the download button
        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileMd5CheckedStatus(), 10000);
        QCOMPARE(rig.downloads.servedRanges().size(), 1);
        QCOMPARE(rig.downloads.servedRanges().first().outcome, QStringLiteral("served"));
        QCOMPARE(rig.downloads.servedRanges().first().end, post.fileLength);
    }
};

QTEST_MAIN(TestDownloadController)
#include "tst_downloadcontroller.moc"
