// Nothing is lost: a package of several megabytes comes through a shop that drops
// the connection at random points, stalls, closes a request before its first
// byte, and a client that is paused, resumed and restarted on the way. The file
// ends byte for byte as the shop has it, every request starts exactly at the
// bytes already on disk, and the package is unpacked. A corrupted byte ends in
// the MD5 mismatch: the file is emptied for a fresh download.
#include "DownloadFixture.h"

#include "DownloadController.h"

#include <memory>

using namespace DownloadFixture;

namespace
{
std::unique_ptr<DownloadController> newController(Rig& rig)
{
    auto controller = std::make_unique<DownloadController>(nullptr, 3, QStringLiteral("127.0.0.1"),
                                                           rig.shop.serverPort(), &rig.queue);
    controller->setTimingsForTesting(fastTimings(300, 400, 400), 100);
    controller->setSocketToken(rig.key);
    return controller;
}

KivRemoteSocket* connectionOf(DownloadController& controller, AssetClass* asset)
{
    for (KivRemoteSocket* connection : controller.getConnections())
        if (connection->isTransferring() && connection->getCurrentRow().data(AssetRole).value<AssetClass*>() == asset)
            return connection;
    return nullptr;
}

qint64 sizeOnDisk(AssetClass* asset)
{
    return QFileInfo(asset->getAssetFilePath()).size();
}
} // namespace

class TestDownloadFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ServerLinkFixture::setUpProcess(); }

    void nothingIsLost()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip(QStringLiteral("scan_marble_bust"), 6 * 1000 * 1000, 11);
        AssetClass* asset = rig.addAsset(3000, content);
        const QString path = asset->getAssetFilePath();

        // Each request must ask for the bytes that are on disk at that moment.
        QStringList misplacedStarts;
        connect(&rig.downloads, &ShopDownloads::rangeRequested, this,
                [&](const ShopDownloads::ServedRange& range) {
                    const qint64 onDisk = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
                    if (range.start != onDisk || range.end != content.size())
                        misplacedStarts.append(QStringLiteral("%1-%2 with %3 on disk")
                                                   .arg(range.start)
                                                   .arg(range.end)
                                                   .arg(onDisk));
                });

        // A fixed seed: the same random drop points on every run.
        QRandomGenerator random(20201221);
        auto somewhere = [&random] { return qint64(30000 + random.bounded(700000)); };
        rig.downloads.setBlockBytes(64 * 1024);
        using Fault = ShopDownloads::Fault;
        rig.downloads.scriptFault(Fault::DropAfter, somewhere());          // 1
        rig.downloads.scriptFault(Fault::StallBeforeFirstByte);            // 2
        rig.downloads.scriptFault(Fault::DropAfter, somewhere());          // 3
        rig.downloads.scriptFault(Fault::DropAfter, 0);                    // 4: closed before its first byte
        rig.downloads.scriptFault(Fault::StallAfter, somewhere());         // 5
        rig.downloads.scriptFault(Fault::DropAfter, somewhere());          // 6: the user pauses it
        rig.downloads.scriptFault(Fault::DropAfter, somewhere());          // 7
        rig.downloads.scriptFault(Fault::DropAfter, somewhere());          // 8
        rig.downloads.scriptFault(Fault::DropAfter, somewhere());          // 9: the application ends
        rig.downloads.scriptFault(Fault::PauseAfter, somewhere(), 1, 150); // 10: shorter than the watch
        const int scriptedRequests = 10;
        // Requests 1 to 9 all end early, and together they bring less than the
        // file (at most 730000 bytes each, one read for the paused one), so the
        // tenth request comes whatever the timing.

        std::unique_ptr<DownloadController> controller;
        bool pausedByUser = false;
        bool restarted = false;
        connect(&rig.downloads, &ShopDownloads::rangeRequested, this, [&] {
            const int request = rig.downloads.servedRanges().size();
            if (request == 6) {
                // The pause button while bytes are on their way: the next read
                // keeps its bytes and ends the transfer.
                pausedByUser = rig.model.setData(rig.rowOf(asset), true, QueuedRole);
            } else if (request == 9) {
                // The application ends mid-transfer and starts again with the same queue.
                QTimer::singleShot(0, this, [&] {
                    controller.reset();
                    asset->setFileInProgressStatus(false); // a new process has no transfer running
                    controller = newController(rig);
                    restarted = true;
                });
            }
        });

        controller = newController(rig);
        QTRY_VERIFY_WITH_TIMEOUT(pausedByUser && !asset->getFileInProgressStatus(), 20000);
        QVERIFY(!connectionOf(*controller, asset));
        const qint64 atPause = sizeOnDisk(asset);
        QVERIFY(atPause > 0 && atPause < content.size());
        QTest::qWait(100);
        QCOMPARE(sizeOnDisk(asset), atPause);
        QVERIFY(asset->getFileQueedStatus());
        QVERIFY(rig.model.setData(rig.rowOf(asset), false, QueuedRole)); // resume
        QTRY_VERIFY_WITH_TIMEOUT(restarted, 20000);

        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileMd5CheckedStatus(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileExtractedStatus(), 10000);

        QVERIFY2(misplacedStarts.isEmpty(), qPrintable(misplacedStarts.join(", ")));
        const QList<ShopDownloads::ServedRange> ranges = rig.downloads.servedRanges();
        // Every scripted fault met a request of its own, and the file was still
        // incomplete after the last; the shop may have written more than a client
        // that stopped took in, so only the disk tells where the next range starts.
        QStringList seen;
        qint64 previousStart = -1;
        for (const ShopDownloads::ServedRange& range : ranges) {
            seen.append(QStringLiteral("%1+%2 %3").arg(range.start).arg(range.sentBytes).arg(range.outcome));
            QVERIFY(range.start >= previousStart);
            previousStart = range.start;
        }
        QVERIFY2(ranges.size() >= scriptedRequests, qPrintable(seen.join(" | ")));
        QCOMPARE(ranges.first().start, qint64(0));

        // The package is unpacked byte for byte; the archive is gone.
        QCOMPARE(asset->getFileExtractCorrectName(true), QStringLiteral("scan_marble_bust"));
        QCOMPARE(asset->getLocalFileMd5(), md5Hex(content));
        QVERIFY(!QFile::exists(path));
        const QByteArray texture =
            readFile(asset->getFileExtractPath() + QStringLiteral("/maps_0/scan_marble_bust_diffuse.png"));
        QCOMPARE(texture.size(), 6 * 1000 * 1000);
        QVERIFY(content.contains(texture));
        QVERIFY(!asset->getFileQueedStatus());
        QVERIFY(!asset->getFileInProgressStatus());
    }

    // One byte changed on the way: the MD5 check fails, the file is left empty for
    // a fresh download, nothing is unpacked and the asset leaves the queue in a
    // state that says so, with a log line and a status text. Queued again, it
    // starts from 0 % and arrives whole.
    void corruptedByteEndsInTheMd5Mismatch()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip(QStringLiteral("chair_walnut"), 2 * 1000 * 1000, 5);
        AssetClass* asset = rig.addAsset(3100, content);
        rig.downloads.scriptFault(ShopDownloads::Fault::CorruptByte, 1234567);
        QSignalSpy status(DataClass::getSingleInstance(), &DataClass::statusMessage);
        auto controller = newController(rig);
        QStringList log;
        connect(controller.get(), &DownloadController::ControllerDebugText, this, [&log](const QString& t) { log << t; });

        QTRY_VERIFY_WITH_TIMEOUT(!asset->getFileQueedStatus() && !asset->getFileInProgressStatus(), 20000);
        QCOMPARE(rig.rowOf(asset).data(DownloadNoteRole).toString(), QStringLiteral("MD5 check failed"));
        QCOMPARE(log.count("DownloadController:ERROR: MD5 check failed for package_3100.zip. The file was emptied; "
                           "queue it again to download it anew\n"),
                 1);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().first().toString(), QStringLiteral("MD5 check failed: Package 3100"));
        QCOMPARE(asset->getProgress(), 0u);
        QCOMPARE(rig.downloads.servedRanges().size(), 1);
        QVERIFY(!asset->getSingleFileMd5CheckedStatus());
        QVERIFY(!asset->getSingleFileDownloadedStatus());
        QCOMPARE(asset->getBytesRead(), quint64(0));
        QVERIFY(asset->getLocalFileMd5().isEmpty());
        QCOMPARE(sizeOnDisk(asset), qint64(0));
        QVERIFY(!asset->getSingleFileExtractedStatus());
        QVERIFY(!QDir(asset->getFileExtractPath()).exists()
                || QDir(asset->getFileExtractPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

        QVERIFY(rig.model.setData(rig.rowOf(asset), true, Qt::EditRole)); // the download button
        QVERIFY(asset->getFileQueedStatus());
        QCOMPARE(asset->getProgress(), 0u);
        QVERIFY(asset->getDownloadNote().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(asset->getSingleFileMd5CheckedStatus(), 20000);
        QCOMPARE(rig.downloads.servedRanges().size(), 2);
        QCOMPARE(rig.downloads.servedRanges().last().start, qint64(0));
    }
};

QTEST_MAIN(TestDownloadFaults)
#include "tst_downloadfaults.moc"
