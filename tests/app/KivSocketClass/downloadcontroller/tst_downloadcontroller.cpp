// The download controller over the real queue filter, table model and three
// download connections against the test shop: which row runs where, what a
// finished transfer leads to (MD5 check, unpacking), pause and resume, the
// progress tick and the session key rule.
#include "DownloadFixture.h"

#include "DownloadController.h"
#include "RemoteClientCommunication.h"
#include "TestFileSizeLimit.h"

#include <QJsonArray>

#include <cerrno>
#include <cstring>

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

    // The first key creates the connections; a later one is stored and handed to
    // them for their next request (the server knows only its latest key); an
    // empty one is ignored.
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
            QCOMPARE(connection->KivGetSocketToken(), QStringLiteral("second-login-key"));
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

    // A row without a file record (the file list has not come yet) stays queued
    // and waits; the file list's key starts it.
    void rowWithoutFileRecordWaitsForTheFileList()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("nothing_yet", 10000);
        AssetClass* asset = rig.addAsset(1700, content, false);
        asset->setFileSize(0);
        Controller c(rig);
        c.controller.setSocketToken(rig.key);
        QVERIFY(rig.model.setData(rig.rowOf(asset), true, Qt::EditRole)); // the download button
        QVERIFY(asset->getFileQueedStatus());
        QVERIFY(!asset->getFileInProgressStatus());
        QTest::qWait(100);
        QVERIFY(rig.downloads.servedRanges().isEmpty());
        QVERIFY(asset->getFileQueedStatus());

        asset->setFileSize(content.size());
        c.controller.setSocketToken(rig.key); // the file list reply hands the key on
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(asset), 5000);
    }

    // Rows that cannot start stay in the queue, paused with their reason, and the
    // connection goes on with the next row; the user's resume tries them again.
    void rowsThatCannotStartArePausedWithTheirReason_data()
    {
        QTest::addColumn<bool>("folderMissing");
        QTest::addColumn<QString>("logged");
        QTest::newRow("file name refused") << false << "DownloadSocket_0:ERROR: The file name .. cannot name a file";
        QTest::newRow("download folder missing") << true << "DownloadSocket_0:ERROR: Cannot open ";
    }
    void rowsThatCannotStartArePausedWithTheirReason()
    {
        QFETCH(bool, folderMissing);
        QFETCH(QString, logged);
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* refused = rig.addAsset(1800, packageZip("refused", 100), true,
                                           folderMissing ? QString() : QStringLiteral(".."));
        AssetClass* next = rig.addAsset(1801, packageZip("next", 10000));
        if (folderMissing)
            QVERIFY(QDir(HelperClass::getDownloadDir()).removeRecursively());
        Controller c(rig, 1);
        c.controller.setSocketToken(rig.key);
        QVERIFY(refused->getFileQueedStatus());
        QVERIFY(refused->getFilePausedStatus());
        QVERIFY(!refused->getFileInProgressStatus());
        const QString note = rig.rowOf(refused).data(DownloadNoteRole).toString();
        QVERIFY2(note.startsWith(QStringLiteral("Paused: the file cannot be written (")), qPrintable(note));
        QVERIFY(c.log.join("").contains(logged));
        if (!folderMissing) {
            QCOMPARE(c.controller.getConnections().first()->getCurrentRow(), rig.rowOf(next));
            QTRY_VERIFY_WITH_TIMEOUT(unpacked(next), 5000);
            QVERIFY(!refused->getSingleFileDownloadedStatus());
            return;
        }
        QVERIFY(next->getFileQueedStatus() && next->getFilePausedStatus());
        // The folder is back and the user resumes both.
        QVERIFY(QDir().mkpath(HelperClass::getDownloadDir()));
        for (AssetClass* asset : {refused, next})
            QVERIFY(rig.model.setData(rig.rowOf(asset), false, QueuedRole));
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(refused) && unpacked(next), 10000);
        QVERIFY(refused->getDownloadNote().isEmpty());
    }

    // A file that stops taking bytes halfway (the disk is full, the file has reached
    // the largest size the system allows) pauses its row with the system's reason,
    // on the row and in the status line as well as in the log.
    void writeThatFailsMidTransferNamesTheSystemsReason()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* asset = rig.addAsset(1850, packageZip("limited", 900000));
        Controller c(rig, 1);
        QSignalSpy status(DataClass::getSingleInstance(), &DataClass::statusMessage);
        {
            TestFileSizeLimit limit(300000); // write() stops short at the limit, then fails with EFBIG
            c.controller.setSocketToken(rig.key);
            QTRY_VERIFY_WITH_TIMEOUT(asset->getFilePausedStatus(), 10000);
        }
        const QString reason = QString::fromLocal8Bit(strerror(EFBIG));
        const QString logged = c.log.join("");
        QVERIFY2(logged.contains("DownloadSocket_0:ERROR: Cannot write to ") && logged.contains(reason), qPrintable(logged));
        QVERIFY2(!logged.contains("Unknown error"), qPrintable(logged));
        QCOMPARE(rig.rowOf(asset).data(DownloadNoteRole).toString(),
                 QStringLiteral("Paused: the file cannot be written (%1)").arg(reason));
        QVERIFY(asset->getFileQueedStatus());
        QVERIFY(!asset->getFileInProgressStatus());
        QStringList shown;
        for (const QList<QVariant>& message : status)
            shown << message.first().toString();
        QVERIFY2(shown.contains(QStringLiteral("Download paused: Package 1850: the file cannot be written (%1)").arg(reason)),
                 qPrintable(shown.join(" | ")));
    }

    // Many rows that cannot start: one pass over the queue, no recursion per row.
    void manyRowsThatCannotStartTakeOnePass()
    {
        Rig rig;
        QVERIFY(rig.ready());
        QList<AssetClass*> assets;
        for (int i = 0; i < 12000; ++i) {
            AssetClass* asset = fixture::addAsset(100000 + i, QStringLiteral("Row %1").arg(i));
            asset->setFileSize(1000);
            asset->setFileOwnedStatus(true);
            asset->setFileQueedStatus(true);
            assets.append(asset);
        }
        rig.resetCatalogue(assets);
        QVERIFY(QDir(HelperClass::getDownloadDir()).removeRecursively());
        Controller c(rig);
        c.controller.setSocketToken(rig.key);
        int paused = 0;
        for (AssetClass* asset : assets)
            paused += asset->getFileQueedStatus() && asset->getFilePausedStatus() && !asset->getFileInProgressStatus();
        QCOMPARE(paused, assets.size());
        QCOMPARE(rig.queue.rowCount(), assets.size());
    }

    // Queueing a bundle whose members no download runs for starts them: the
    // queue hears of the members as of a single asset.
    void bundleQueuedWhileIdleStarts()
    {
        Rig rig;
        QVERIFY(rig.ready());
        connect(DataClass::getSingleInstance(), &DataClass::newItemInQuee, &rig.queue,
                &DataFilterPeriphery::newDownloadItem); // as the window wires it
        DataClass* store = DataClass::getSingleInstance();
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(9, 0, "Garden Set", 99)}, store->getTagsList(), false);
        AssetClass* bench = rig.addAsset(1900, packageZip("bench", 20000), false);
        AssetClass* table = rig.addAsset(1901, packageZip("table", 20000), false);
        bench->pushTagsId(9); // the tag's taxonomy id
        table->pushTagsId(9);
        AssetClass* bundle = fixture::addAsset(1902, QStringLiteral("garden set"), 10.0, AssetBasic::BUNDLE);
        bundle->setFileOwnedStatus(true);
        rig.resetCatalogue(*store->getAssetsList());
        Controller c(rig);
        c.controller.setSocketToken(rig.key);
        QVERIFY(store->tryAddingAssetToQuee(bundle));
        QVERIFY(bench->getFileInProgressStatus());
        QVERIFY(table->getFileInProgressStatus());
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(bench) && unpacked(table), 10000);
    }

    // One queue event fills every idle connection, and a row the server keeps
    // refusing holds only its own connection.
    void everyIdleConnectionTakesAWaitingRow()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* refused = rig.addAsset(2100, packageZip("not_owned", 20000), false);
        QList<AssetClass*> others;
        for (int i = 0; i < 2; ++i)
            others.append(rig.addAsset(2101 + i, packageZip(QStringLiteral("free_%1").arg(i), 20000), false));
        AssetClass* quiet = rig.addAsset(2103, packageZip("quiet", 20000), false);
        rig.downloads.setContent(refused->getMongoId(), QByteArray()); // the shop hangs up on it
        Controller c(rig, 3, fastTimings(300, 2000, 2000));
        c.controller.setSocketToken(rig.key);
        for (AssetClass* asset : {refused, others[0], others[1]})
            asset->setFileQueedStatus(true);
        const QModelIndex first = rig.rowOf(refused);
        const QModelIndex last = rig.rowOf(others.last());
        emit rig.model.dataChanged(first, last, {Qt::DisplayRole, QueuedRole});
        for (AssetClass* asset : {refused, others[0], others[1]})
            QVERIFY(asset->getFileInProgressStatus());
        for (AssetClass* asset : others)
            QTRY_VERIFY_WITH_TIMEOUT(unpacked(asset), 10000);
        QVERIFY(refused->getFileInProgressStatus());
        // A row queued without a word of its own is found by the tick.
        quiet->setFileQueedStatus(true);
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(quiet), 10000);
    }

    // A row that brings no byte waits longer each time and says why; the user's
    // resume or a new login tries it again at once.
    void refusedRowBacksOffUntilResumedOrLoggedIn()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("member", 20000);
        AssetClass* asset = rig.addAsset(2200, content);
        AssetClass* second = rig.addAsset(2201, packageZip("member_two", 20000), false);
        rig.downloads.scriptFault(ShopDownloads::Fault::DropAfter, 0, 1000);
        KivRemoteSocket::Timings timings = fastTimings(200, 2000, 2000);
        timings.longestWaitMs = 60000;
        Controller c(rig, 1, timings);
        c.controller.setSocketToken(rig.key);
        KivRemoteSocket* connection = c.controller.getConnections().first();
        QTRY_VERIFY_WITH_TIMEOUT(connection->retryWaitMs() >= 800, 5000);
        QVERIFY(rig.rowOf(asset).data(DownloadNoteRole).toString().startsWith("The server sent nothing; next try in"));
        const QString note = c.log.join("");
        QVERIFY(note.contains("Next attempt in 200 ms") && note.contains("Next attempt in 400 ms"));

        // The user pauses and resumes: the next request follows at once.
        QTRY_VERIFY_WITH_TIMEOUT(connection->isWaitingToRetry(), 5000);
        QVERIFY(rig.model.setData(rig.rowOf(asset), true, QueuedRole));
        QVERIFY(!connection->isTransferring());
        QVERIFY(!asset->getFileInProgressStatus());
        rig.downloads.clearFaults();
        const int before = rig.downloads.servedRanges().size();
        QVERIFY(rig.model.setData(rig.rowOf(asset), false, QueuedRole));
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(asset), 1500);
        QCOMPARE(rig.downloads.servedRanges().size(), before + 1);
        QVERIFY(asset->getDownloadNote().isEmpty());

        // Another refused row; a new login ends its wait.
        rig.downloads.scriptFault(ShopDownloads::Fault::DropAfter, 0, 3);
        QVERIFY(rig.model.setData(rig.rowOf(second), true, Qt::EditRole)); // the download button
        QTRY_VERIFY_WITH_TIMEOUT(connection->retryWaitMs() >= 800, 5000);
        c.controller.setSocketToken(rig.key);
        QVERIFY(!connection->isWaitingToRetry());
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(second), 1500);
    }

    // What counts as downloaded is never fetched again, even while a queue kept
    // from before still lists it; the rows behind it start.
    void downloadedAssetIsNeverFetched()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* done = rig.addAsset(2240, packageZip("done", 20000));
        done->setFileDownloadedStatus(true); // queued flag still set
        AssetClass* waiting = rig.addAsset(2241, packageZip("waiting", 20000));
        Controller c(rig);
        c.controller.setSocketToken(rig.key);
        QVERIFY(!done->getFileInProgressStatus());
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(waiting), 5000);
        emit rig.model.dataChanged(rig.rowOf(done), rig.rowOf(done), {QueuedRole});
        QTest::qWait(300);
        QCOMPARE(rig.downloads.servedRanges().size(), 1);
        QCOMPARE(rig.downloads.servedRanges().first().fileId, waiting->getMongoId());
        QVERIFY(!QFile::exists(done->getAssetFilePath()));
    }

    // A shop that no longer knows the key refuses every download: the controller
    // asks once for a check of the session, however long the refusals go on, and
    // again only after a new key; a transfer that gets bytes is no refusal.
    void refusedOnEveryConnectionAsksOnceForASessionCheck()
    {
        Rig rig;
        QVERIFY(rig.ready());
        QList<AssetClass*> assets;
        for (int i = 0; i < 3; ++i)
            assets.append(rig.addAsset(2250 + i, packageZip(QStringLiteral("refused_%1").arg(i), 20000, quint32(i))));
        rig.shop.forgetSessions();
        Controller c(rig, 3, fastTimings(150, 2000, 2000));
        QSignalSpy refused(&c.controller, &DownloadController::downloadsRefused);
        c.controller.setSocketToken(rig.key);
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 5000);
        for (KivRemoteSocket* connection : c.controller.getConnections())
            QVERIFY(connection->isRefused());
        QTRY_VERIFY_WITH_TIMEOUT(rig.downloads.servedRanges().size() >= 6, 5000); // tried again meanwhile
        QCOMPARE(refused.count(), 1);
        QCOMPARE(c.log.count("DownloadController:WARNING: The server refuses every running download. Checking "
                             "the session\n"),
                 1);

        // A new login: the transfers run, and no check is asked for.
        c.controller.setSocketToken(logIn(rig.shop, "buyer@corvane.test", "buyer-password"));
        for (AssetClass* asset : assets)
            QTRY_VERIFY_WITH_TIMEOUT(unpacked(asset), 5000);
        QCOMPARE(refused.count(), 1);
    }

    // The command client ends a refused session: every transfer stops where it
    // stands, the rows stay queued, and the next key resumes them at their bytes.
    void endedSessionStopsAndTheNextKeyResumes()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("long_way", 400000);
        AssetClass* asset = rig.addAsset(2300, content);
        rig.downloads.scriptFault(ShopDownloads::Fault::StallAfter, 100000);
        Controller c(rig, 3, fastTimings(300, 3000, 3000));
        c.controller.setSocketToken(rig.key);
        KivRemoteSocket* connection = c.controller.getConnections().first();
        QTRY_VERIFY_WITH_TIMEOUT(connection->getTransfer().receivedBytes >= 100000, 5000);

        c.controller.endSession();
        QVERIFY(!connection->isTransferring());
        QVERIFY(asset->getFileQueedStatus() && !asset->getFileInProgressStatus());
        QVERIFY(c.controller.getSocketToken().isEmpty());
        for (KivRemoteSocket* each : c.controller.getConnections())
            QVERIFY(each->KivGetSocketToken().isEmpty());
        QCOMPARE(c.log.count("DownloadController:WARNING: The session ended. Downloads wait for the next login\n"), 1);
        const int requests = rig.downloads.servedRanges().size();
        emit rig.model.dataChanged(rig.rowOf(asset), rig.rowOf(asset), {QueuedRole});
        QTest::qWait(300);
        QCOMPARE(rig.downloads.servedRanges().size(), requests);

        const QString newKey = logIn(rig.shop, "buyer@corvane.test", "buyer-password");
        c.controller.setSocketToken(newKey);
        QTRY_VERIFY_WITH_TIMEOUT(unpacked(asset), 5000);
        const ShopDownloads::ServedRange resumed = rig.downloads.servedRanges().last();
        QVERIFY(resumed.start >= 100000);
        QCOMPARE(QJsonDocument::fromJson(rig.shop.rawRequests().last()).object().value("auth").toString(), newKey);
    }

    // A catalogue reload while a transfer runs: the fresh records take the queue
    // over and wait for their file records; the cache saved meanwhile keeps the
    // queue, and the file list starts them where the bytes on disk end.
    void catalogueReloadDuringATransferKeepsTheQueue()
    {
        Rig rig;
        QVERIFY(rig.ready());
        RemoteClientClass client(nullptr, QStringLiteral("127.0.0.1"), rig.shop.serverPort(), QStringLiteral("CommSocket"),
                                 &rig.model);
        Controller c(rig, 1, fastTimings(300, 5000, 5000));
        connect(&client, &RemoteClientClass::fileNamesLoaded, &c.controller, &DownloadController::setSocketToken);
        QStringList statuses;
        connect(&client, &RemoteClientClass::statusMsg, this, [&statuses](const QString& m) { statuses << m; });
        connect(&client, &RemoteClientClass::loginResult, this, [&client](bool ok) {
            if (!ok)
                return;
            for (ClientJsonCommand command : {CmdLsCategoriesList, CmdLsPosts, CmdLsOwnedAssets, CmdLsFilesGroups})
                client.addCommand(command, {}, 3);
        });
        client.start();
        client.addCommand(CmdLogin, {"buyer@corvane.test", "buyer-password"}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(c.controller.getConnections().size(), 1, 15000);

        QList<qint64> ids = rig.shop.catalogue().initiallyOwned().values();
        std::sort(ids.begin(), ids.end());
        ids = ids.mid(0, 4);
        QCOMPARE(ids.size(), 4);
        DataClass* store = DataClass::getSingleInstance();
        // The catalogue's files are small: the first one stalls after 100 bytes, and
        // the others wait behind it.
        rig.downloads.scriptFault(ShopDownloads::Fault::StallAfter, 100);
        for (qint64 id : ids) {
            AssetClass* asset = store->getAssetByPostId(quint64(id));
            QVERIFY(asset);
            QVERIFY(rig.model.setData(rig.rowOf(asset), true, Qt::EditRole)); // the download button
        }
        KivRemoteSocket* connection = c.controller.getConnections().first();
        QTRY_VERIFY_WITH_TIMEOUT(connection->getTransfer().receivedBytes >= 100, 5000);

        statuses.clear();
        client.addCommand(CmdLsPosts, {}, 20);
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains("Assets list loaded."), 5000);
        auto queuedNow = [store, &ids] {
            int queued = 0;
            for (qint64 id : ids) {
                AssetClass* asset = store->getAssetByPostId(quint64(id));
                queued += asset && asset->getFileQueedStatus() && !asset->getFilePausedStatus();
            }
            return queued;
        };
        QCOMPARE(queuedNow(), 4);
        QVERIFY(!connection->isTransferring());
        const QString cacheFile = rig.folder.path() + "/reload-cache.json";
        QVERIFY(store->saveWrappedModel(cacheFile));
        QJsonArray saved = QJsonDocument::fromJson(readFile(cacheFile)).object().value("QueedList").toArray();
        QCOMPARE(saved.size(), 4);

        client.addCommand(CmdLsFilesGroups, {}, 3);
        for (qint64 id : ids)
            QTRY_VERIFY_WITH_TIMEOUT(store->getAssetByPostId(quint64(id))->getSingleFileMd5CheckedStatus(), 15000);
        // The stalled one went on from its bytes on disk.
        const QList<ShopDownloads::ServedRange> ranges = rig.downloads.servedRanges();
        QCOMPARE(ranges.size(), 5);
        QVERIFY(ranges[1].start >= 100);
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
