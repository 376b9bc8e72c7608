// One download connection against the test shop on loopback: the request it
// sends, where it resumes, how it ends, its timers (shortened through the test
// seam), and the faults it must survive.
#include "DownloadFixture.h"

#include "KivRemoteBinarySocket.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace DownloadFixture;

namespace
{
// The download requests the shop received, as sent (the login is not one).
QList<QByteArray> downloadRequests(const Rig& rig)
{
    QList<QByteArray> requests;
    // Bytes that are not a JSON object parse to an empty object without a "cmd", so they are
    // skipped instead of failing the test. The requests keep the order in which the shop lists
    // them.
    for (const QByteArray& raw : rig.shop.rawRequests())
        if (QJsonDocument::fromJson(raw).object().value("cmd") == QLatin1String("dlFile"))
            requests.append(raw);
    return requests;
}

// One KivEmitComplete as it arrived. The asset is read from the index while the signal is
// delivered, because a plain QModelIndex must not be used after its model has changed; an invalid
// index gives a null asset.
struct Completion
{
    ushort callerNumber;
    QModelIndex index;
    AssetClass* asset;
    // True for a row that could not start. A paused transfer also completes with false, so a
    // finished download has to be checked on the asset or the file as well.
    bool errors;
};

// A connection wired as the controller wires it: its changes go to the queue filter.
struct Connection
{
    KivRemoteBinarySocket socket{nullptr, 0, QStringLiteral("DownloadSocket_0")};
    QStringList log;
    QList<Completion> completions;

    // Timings, target and key are all in place before a test calls KivStart. Port 0 stands for the
    // port of the rig's own shop; tests that need a dead or foreign server pass another one.
    Connection(Rig& rig, const KivRemoteSocket::Timings& timings = fastTimings(), quint16 port = 0)
    {
        socket.setTimingsForTesting(timings);
        socket.SetTargetServer(QStringLiteral("127.0.0.1"), port ? port : rig.shop.serverPort());
        socket.KivSetSocketToken(rig.key);
        QObject::connect(&socket, &KivRemoteSocket::KivEmitSetData, &rig.queue, &DataFilterPeriphery::setData);
        QObject::connect(&socket, &KivRemoteSocket::KivDebugText, [this](const QString& t) { log.append(t); });
        // With no context object the lambda runs directly inside the emit. A completion emitted
        // within KivStart or a catalogue reset is therefore in the list when that call returns,
        // and some tests count it there without waiting.
        QObject::connect(&socket, &KivRemoteSocket::KivEmitComplete,
                         [this](ushort n, const QModelIndex& i, bool e) {
                             completions.append({n, i, i.data(AssetRole).value<AssetClass*>(), e});
                         });
    }
    // Runs the event loop in steps of 5 ms, since the socket makes no progress without it, and
    // returns false when the time is up. The list is never cleared, so a call after the first
    // completion returns true at once.
    bool waitForCompletion(int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (completions.isEmpty() && clock.elapsed() < ms)
            QTest::qWait(5);
        return !completions.isEmpty();
    }
    // Matches a part of a line, where log.contains() on the list needs the whole entry including
    // its line break.
    bool logged(const QString& part) const
    {
        for (const QString& t : log)
            if (t.contains(part))
                return true;
        return false;
    }
};
} // namespace

// Transfer tests create their Rig before the Connection, so the socket, which sends its changes to
// the rig's queue, is destroyed before that queue.
class TestKivRemoteBinarySocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ServerLinkFixture::setUpProcess(); }

    void setTargetServer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("accepted");
        // The limit lies between these two rows: 1024 is still refused, 1025 is the first port
        // accepted.
        QTest::newRow("port 1024") << "127.0.0.1" << 1024 << false;
        QTest::newRow("port 1025") << "127.0.0.1" << 1025 << true;
        QTest::newRow("port 8888") << "::1" << 8888 << true;
        QTest::newRow("empty host") << "" << 8888 << false;
        // A null QString and an empty one are different values in Qt, though isEmpty() is true for
        // both; either must be refused.
        QTest::newRow("null host") << QString() << 8888 << false;
    }
    void setTargetServer()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, accepted);
        KivRemoteBinarySocket socket(nullptr, 2, QStringLiteral("DownloadSocket_2"));
        QCOMPARE(socket.SetTargetServer(host, quint16(port)), accepted);
        QCOMPARE(socket.objectName(), QStringLiteral("DownloadSocket_2"));
        // Naming the server opens no connection; the socket stays unconnected until a row is
        // started.
        QCOMPARE(socket.KivGetSocketState(), KivRemoteSocket::KivUnconnectedState);
    }

    void percentAndSpeed_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing yet") << qint64(0) << qint64(1000) << 0;
        // 999 * 100 / 1000 is 99.9 and is cut to 99, so rounding cannot show 100 before the last
        // byte is there.
        QTest::newRow("integer division") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("complete") << qint64(1000) << qint64(1000) << 100;
        // A total of zero or less counts as complete, which also keeps the division away from a
        // zero divisor.
        QTest::newRow("total 0") << qint64(0) << qint64(0) << 100;
        QTest::newRow("total negative") << qint64(5) << qint64(-1) << 100;
        // The quotient is just above 7/8, so 87.5 is cut to 87. The received count times 100 does
        // not fit in 64 bits, so a plain multiplication before the division would give a wrong
        // percentage.
        QTest::newRow("beyond 64 bits when multiplied")
            << qint64(Q_INT64_C(0x7000000000000000)) << qint64(Q_INT64_C(0x7fffffffffffffff)) << 87;
    }
    void percentAndSpeed()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(KivRemoteSocket::percentOf(received, total), percent);
    }

    void speedClampsInsteadOfWrapping()
    {
        QCOMPARE(KivRemoteSocket::speedOf(1234), 1234);
        // Cut to 32 bits this value would become 1, a believable but wrong speed. The next one,
        // 2147483648, is just one above the largest qint32 and would turn negative.
        QCOMPARE(KivRemoteSocket::speedOf(Q_INT64_C(0x100000001)), std::numeric_limits<qint32>::max());
        QCOMPARE(KivRemoteSocket::speedOf(Q_INT64_C(0x80000000)), std::numeric_limits<qint32>::max());
    }

    // The request names the range from the file's size on disk to the catalogue
    // size, and the bytes land after what was there.
    void requestAndResume_data()
    {
        // -1 means that no file is created at all, 0 that an empty one exists. Both must lead to a
        // request from byte 0, which is why start is the larger of 0 and this value.
        QTest::addColumn<int>("bytesOnDisk");
        QTest::newRow("missing file") << -1;
        QTest::newRow("empty file") << 0;
        QTest::newRow("interrupted at byte 70001") << 70001;
    }
    void requestAndResume()
    {
        QFETCH(int, bytesOnDisk);
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("chair_oak", 300000);
        AssetClass* asset = rig.addAsset(1001, content);
        const QString path = asset->getAssetFilePath();
        if (bytesOnDisk >= 0)
            QVERIFY(writeFile(path, content.left(bytesOnDisk)));
        const qint64 start = qMax(0, bytesOnDisk);

        Connection c(rig);
        c.socket.KivStart(rig.rowOf(asset));
        QVERIFY(c.waitForCompletion());
        QCOMPARE(c.completions.size(), 1);
        QCOMPARE(c.completions[0].asset, asset);
        QVERIFY(!c.completions[0].errors);
        QCOMPARE(readFile(path), content);
        QVERIFY(asset->getSingleFileDownloadedStatus());
        QVERIFY(!asset->getFileQueedStatus());
        QVERIFY(!asset->getFileInProgressStatus());
        QCOMPARE(c.socket.KivGetSocketState(), KivRemoteSocket::KivUnconnectedState);

        QCOMPARE(downloadRequests(rig).size(), 1);
        // The comparison is byte for byte, so the keys stand in alphabetical order, as QJsonObject
        // writes them, without spaces. "end" is the catalogue size itself, one past the last byte:
        // with 70001 bytes on disk the range is 70001 up to that size.
        const QByteArray expected = QStringLiteral("{\"asset_id\":\"doc1001\",\"asset_name\":\"Package 1001\",\"auth\":\"%1\","
                                                   "\"cmd\":\"dlFile\",\"end\":%2,\"file_id\":\"doc1001\","
                                                   "\"file_name\":\"package_1001.zip\",\"post_id\":1001,\"start\":%3}")
                                        .arg(rig.key)
                                        .arg(content.size())
                                        .arg(start)
                                        .toUtf8();
        QCOMPARE(downloadRequests(rig).first(), expected);
        // The log's copy leaves the key out altogether.
        QByteArray logged = expected;
        // Removes the member together with its comma, so what is left is the exact text the log
        // entry must hold.
        logged.replace(QByteArray("\"auth\":\"") + rig.key.toUtf8() + "\",", "");
        QVERIFY2(c.log.contains(QStringLiteral("DownloadSocket_0:KivDownloadSocket:: %1.\n").arg(QString::fromUtf8(logged))),
                 qPrintable(c.log.join("")));
        // The check above covers one entry only; this one searches the whole log, so no other line
        // may carry the key either.
        QVERIFY(!c.log.join("").contains(rig.key));
    }

    // The server's file name passes through the safe path component: a name with
    // separators lands inside the download folder; the request keeps the name.
    void serverFileNameStaysInTheDownloadFolder()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("escape", 3000);
        AssetClass* asset = rig.addAsset(1014, content, true, QStringLiteral("../../outside/escape.zip"));
        Connection c(rig);
        c.socket.KivStart(rig.rowOf(asset));
        QVERIFY(c.waitForCompletion());
        QVERIFY(!c.completions[0].errors);
        // Each slash becomes an underscore while the dots stay: "../../outside/escape.zip" turns
        // into ".._.._outside_escape.zip". Without separators the dots are ordinary characters of
        // a single file name.
        const QString inside = HelperClass::getDownloadDir() + QStringLiteral("/.._.._outside_escape.zip");
        QCOMPARE(asset->getAssetFilePath(), inside);
        QCOMPARE(readFile(inside), content);
        QVERIFY(!QFile::exists(rig.folder.path() + QStringLiteral("/outside/escape.zip")));
        // The request must carry the catalogue's spelling, not the local one, because that is the
        // name the server gave the file.
        QCOMPARE(QJsonDocument::fromJson(downloadRequests(rig).first()).object().value("file_name").toString(),
                 QStringLiteral("../../outside/escape.zip"));
    }

    // A file as long as (or longer than) its catalogue size is complete: no request.
    void completeFileSendsNoRequest_data()
    {
        QTest::addColumn<int>("extra");
        QTest::newRow("as long") << 0;
        QTest::newRow("longer") << 10;
    }
    void completeFileSendsNoRequest()
    {
        QFETCH(int, extra);
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("lamp", 5000);
        AssetClass* asset = rig.addAsset(1002, content);
        // The longer file ends in ten bytes that are not part of the package and still counts as
        // downloaded. At this point the length alone decides; the content is not compared.
        QVERIFY(writeFile(asset->getAssetFilePath(), content + QByteArray(extra, 'z')));
        Connection c(rig);
        c.socket.KivStart(rig.rowOf(asset));
        QVERIFY(c.waitForCompletion());
        QVERIFY(!c.completions[0].errors);
        QCOMPARE(c.completions[0].asset, asset);
        QVERIFY(asset->getSingleFileDownloadedStatus());
        QVERIFY(downloadRequests(rig).isEmpty());
    }

    // Rows that cannot start end at once, inside the start, without a connection.
    void rowThatCannotStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("invalid index") << "invalid";
        QTest::newRow("catalogue size 0") << "size0";
        QTest::newRow("file name refused") << "name";
        QTest::newRow("file cannot be opened") << "unopenable";
    }
    void rowThatCannotStart()
    {
        QFETCH(QString, kind);
        Rig rig;
        QVERIFY(rig.ready());
        // Unlike a name with separators, which is rewritten, ".." on its own is refused and the
        // row ends with an error.
        AssetClass* asset = rig.addAsset(1003, "abc", true, kind == "name" ? QStringLiteral("..") : QString());
        QModelIndex row = rig.rowOf(asset);
        if (kind == "invalid")
            row = QModelIndex();
        if (kind == "size0")
            asset->setFileSize(0);
        if (kind == "unopenable")
            QVERIFY(QDir().mkpath(asset->getAssetFilePath())); // a folder where the file should be
        // Connections made while the rig was set up are already in this count, so the later
        // comparison sees only what KivStart added.
        const int loginConnections = rig.shop.acceptedConnections();
        Connection c(rig);
        c.socket.KivStart(row);
        QCOMPARE(c.completions.size(), 1); // inside the start
        QVERIFY(c.completions[0].errors);
        QCOMPARE(c.completions[0].index, row);
        // Gives a connection that was wrongly started the time to reach the shop before the count
        // is compared.
        QTest::qWait(100);
        QCOMPARE(rig.shop.acceptedConnections(), loginConnections);
        QVERIFY(!c.socket.isTransferring());
    }

    // Stalls restart the row from the file's size; a pause shorter than the
    // watch does not.
    void stallsRestartFromTheFileSize_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("faultBytes");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("firstByteMs");
        QTest::addColumn<int>("betweenReadsMs");
        QTest::addColumn<int>("requests");
        using F = ShopDownloads::Fault;
        // The last column is the number of requests the shop must see: 2 when the watch ran out
        // and the row was restarted, 1 when the transfer went on over the same request.
        QTest::newRow("nothing after the request") << int(F::StallBeforeFirstByte) << 0 << 0 << 600 << 600 << 2;
        QTest::newRow("nothing after 100000 bytes") << int(F::StallAfter) << 100000 << 0 << 600 << 600 << 2;
        QTest::newRow("a pause shorter than the watch") << int(F::PauseAfter) << 100000 << 150 << 600 << 600 << 1;
        // Each watch has its own length: the first bytes may take longer than
        // the gap between two reads, and the other way round.
        QTest::newRow("a first byte late, within its watch") << int(F::PauseAfter) << 0 << 800 << 3000 << 300 << 1;
        // In this row and the one before, the 800 ms pause fits the watch that applies but exceeds
        // the 300 ms of the other. If the two watches were mixed up, a second request would
        // appear. Here the bytes have begun to flow, so the 3000 ms between reads count.
        QTest::newRow("a gap between reads, within its watch") << int(F::PauseAfter) << 100000 << 800 << 300 << 3000 << 1;
    }
    void stallsRestartFromTheFileSize()
    {
        QFETCH(int, fault);
        QFETCH(int, faultBytes);
        QFETCH(int, pauseMs);
        QFETCH(int, firstByteMs);
        QFETCH(int, betweenReadsMs);
        QFETCH(int, requests);
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("sofa", 400000);
        AssetClass* asset = rig.addAsset(1004, content);
        // The fault is scripted for one request only, so the restarted request is served normally
        // and the file can be completed.
        rig.downloads.scriptFault(ShopDownloads::Fault(fault), faultBytes, 1, pauseMs);
        Connection c(rig, fastTimings(400, firstByteMs, betweenReadsMs));
        c.socket.KivStart(rig.rowOf(asset));
        QVERIFY(c.waitForCompletion());
        QVERIFY(!c.completions[0].errors);
        QCOMPARE(readFile(asset->getAssetFilePath()), content);
        const QList<ShopDownloads::ServedRange> ranges = rig.downloads.servedRanges();
        QCOMPARE(ranges.size(), requests);
        if (requests == 2) {
            // Comparing with sentBytes works because the shop goes quiet and the client has the
            // whole watch to take in what was sent. Where a client stops by itself, the shop may
            // have sent more than reached the disk.
            QCOMPARE(ranges[1].start, ranges[0].sentBytes);
            QVERIFY(c.logged("DownloadSocket_0:WARNING: No data from the server in time. Restarting from byte"));
        }
    }

    // The file never grows past its catalogue size.
    void bytesBeyondTheEndAreDropped()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("vase", 20000);
        AssetClass* asset = rig.addAsset(1005, content);
        rig.downloads.scriptFault(ShopDownloads::Fault::ExtraBytes, 5000);
        Connection c(rig);
        c.socket.KivStart(rig.rowOf(asset));
        QVERIFY(c.waitForCompletion());
        // Surplus bytes may still be on their way when the completion is reported; the wait gives
        // them the chance to reach the file if anything would still write them.
        QTest::qWait(50);
        QCOMPARE(QFileInfo(asset->getAssetFilePath()).size(), qint64(content.size()));
        QCOMPARE(readFile(asset->getAssetFilePath()), content);
        // The counter must stop at the catalogue size too, otherwise the percentage derived from
        // it would pass 100.
        QCOMPARE(c.socket.getTransfer().receivedBytes, qint64(content.size()));
    }

    // Pausing: the next read keeps its bytes and then stops; the row stays queued.
    void pauseDuringTransfer()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("door", 600000);
        AssetClass* asset = rig.addAsset(1006, content);
        // The 300 ms gap leaves room to set the pause flag while more than half of the file is
        // still to come or be read. Both watches are 2000 ms, so the gap itself does not cause a
        // restart.
        rig.downloads.scriptFault(ShopDownloads::Fault::PauseAfter, 200000, 1, 300);
        Connection c(rig, fastTimings(400, 2000, 2000));
        c.socket.KivStart(rig.rowOf(asset));
        QTRY_VERIFY_WITH_TIMEOUT(c.socket.getTransfer().receivedBytes >= 200000, 5000);
        // Setting QueuedRole to true on a row that is already queued and running pauses it; it
        // does not take the row out of the queue, as the checks below show.
        QVERIFY(rig.model.setData(rig.rowOf(asset), true, QueuedRole)); // the pause button
        QVERIFY(c.waitForCompletion());
        QVERIFY(!c.completions[0].errors);
        QVERIFY(asset->getFileQueedStatus());
        QVERIFY(asset->getFilePausedStatus());
        QVERIFY(!asset->getSingleFileDownloadedStatus());
        const qint64 kept = QFileInfo(asset->getAssetFilePath()).size();
        // The lower bound shows that nothing already received was thrown away, the upper one that
        // the transfer really stopped early.
        QVERIFY(kept >= 200000 && kept < content.size());
        QCOMPARE(readFile(asset->getAssetFilePath()), content.left(int(kept)));
    }

    // A peer that closes every request before a byte: the wait between attempts
    // doubles from the retry interval up to its longest, the row says why it
    // waits, and retryNow ends the wait at once.
    void peerClosingEveryRequestIsAskedLessAndLess()
    {
        Rig rig;
        QVERIFY(rig.ready());
        AssetClass* asset = rig.addAsset(1008, packageZip("rock", 1000));
        // Repeated 1000 times, the fault outlasts every attempt of this test until clearFaults()
        // is called.
        rig.downloads.scriptFault(ShopDownloads::Fault::DropAfter, 0, 1000);
        KivRemoteSocket::Timings timings = fastTimings(100, 5000, 5000);
        timings.longestWaitMs = 800;
        Connection c(rig, timings);
        c.socket.KivStart(rig.rowOf(asset));
        const QString next = QStringLiteral("DownloadSocket_0:INFO: Nothing arrived on that connection. Next attempt in %1 ms\n");
        // The second line with 800 comes after waits of 100 + 200 + 400 + 800 = 1500 ms plus the
        // attempts themselves, well inside the limit. Waiting for the second one shows that the
        // wait stays at its longest value.
        QTRY_VERIFY_WITH_TIMEOUT(c.log.count(next.arg(800)) >= 2, 8000);
        QStringList waits;
        // The line ends in "in 800 ms" and a line break, so the second field from the end, split
        // at spaces, is the number.
        for (const QString& line : c.log)
            if (line.contains("Next attempt in"))
                waits << line.section(' ', -2, -2);
        QCOMPARE(waits.mid(0, 5), (QStringList{"100", "200", "400", "800", "800"}));
        QVERIFY(c.logged("DownloadSocket_0:WARNING: Remote host closed connection. Reseting\n"));
        // The note speaks in whole seconds, so the wait of 800 ms appears as 1 s and not as 0.
        QCOMPARE(asset->getDownloadNote(), QStringLiteral("The server sent nothing; next try in 1 s"));
        QVERIFY(c.completions.isEmpty());

        rig.downloads.clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(c.socket.isWaitingToRetry(), 2000);
        // Taken while the socket waits and no request is running, so the final count of one more
        // belongs to retryNow alone. A leftover timer that started another attempt would raise it
        // further.
        const int requests = rig.downloads.servedRanges().size();
        c.socket.retryNow();
        QVERIFY(!c.socket.isWaitingToRetry());
        QCoreApplication::processEvents(); // the attempt is asked for, not held
        QVERIFY(c.socket.state() != QAbstractSocket::UnconnectedState);
        QVERIFY(c.waitForCompletion());
        QCOMPARE(rig.downloads.servedRanges().size(), requests + 1);
        QVERIFY(asset->getDownloadNote().isEmpty());
    }

    // A drop after some bytes: the next request starts at the bytes on disk, at once.
    void dropMidTransferResumes()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("tree", 500000);
        AssetClass* asset = rig.addAsset(1009, content);
        rig.downloads.scriptFault(ShopDownloads::Fault::DropAfter, 123457);
        Connection c(rig, fastTimings(5000, 5000, 5000));
        c.socket.KivStart(rig.rowOf(asset));
        QVERIFY(c.waitForCompletion(4000)); // well before any timer could have helped
        QCOMPARE(readFile(asset->getAssetFilePath()), content);
        const QList<ShopDownloads::ServedRange> ranges = rig.downloads.servedRanges();
        QCOMPARE(ranges.size(), 2);
        // Every byte that arrived before the close must be on disk by the time of the next
        // request. Had some been discarded with the connection, the second range would start
        // lower.
        QCOMPARE(ranges[1].start, qint64(123457));
    }

    // The transfer follows its asset: a catalogue reset that puts another asset
    // on its row ends it, and the other asset is not touched.
    void catalogueResetEndsTheTransfer()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("window", 400000);
        AssetClass* asset = rig.addAsset(1010, content);
        // The stall holds the transfer open at 50000 bytes, with a watch of 3000 ms, so that the
        // reset meets a running transfer.
        rig.downloads.scriptFault(ShopDownloads::Fault::StallAfter, 50000);
        Connection c(rig, fastTimings(400, 3000, 3000));
        c.socket.KivStart(rig.rowOf(asset));
        QTRY_VERIFY_WITH_TIMEOUT(c.socket.getTransfer().receivedBytes >= 50000, 5000);

        // The other asset is queued and has the same size, so a transfer that followed the row
        // instead of the asset would find nothing to stop it.
        AssetClass* other = fixture::addAsset(2000, QStringLiteral("Another asset"));
        other->setFileSize(content.size());
        other->setFileQueedStatus(true);
        rig.resetCatalogue({other});
        // No event loop runs in between: the reset itself must end the transfer before it returns.
        // The index handed over is invalid, because the row no longer belongs to the asset that
        // was loading.
        QCOMPARE(c.completions.size(), 1);
        QVERIFY(!c.completions[0].index.isValid());
        QVERIFY(!c.socket.isTransferring());
        QVERIFY(!other->getSingleFileDownloadedStatus());
        QVERIFY(!other->getFileInProgressStatus());
        QCOMPARE(other->getSingleProgress(), 0u);
        c.socket.KivUpdateSpeedData();
        QCOMPARE(other->getSingleProgress(), 0u); // the tick reports nothing to a row that lost its asset
    }

    // The one-second tick reports the counters to the asset through TransferRole.
    void tickReportsTheTransfer()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("shelf", 200000);
        AssetClass* asset = rig.addAsset(1011, content);
        // With the shop silent after 100000 bytes the counters stand still, so the two ticks below
        // can be compared with exact values.
        rig.downloads.scriptFault(ShopDownloads::Fault::StallAfter, 100000);
        Connection c(rig, fastTimings(400, 5000, 5000));
        c.socket.KivStart(rig.rowOf(asset));
        QTRY_VERIFY_WITH_TIMEOUT(c.socket.getTransfer().receivedBytes >= 100000, 5000);
        const int percent = c.socket.KivUpdateSpeedData();
        QCOMPARE(percent, int(c.socket.getTransfer().receivedBytes * 100 / content.size()));
        QCOMPARE(asset->getSingleProgress(), quint32(percent));
        QCOMPARE(asset->getBytesRead(), quint64(c.socket.getTransfer().receivedBytes));
        // The speed is the number of bytes since the previous tick. This is the first tick of a
        // transfer that began at byte 0, so it equals everything received; the second tick finds
        // no new bytes and reports 0.
        QCOMPARE(asset->getDlSpeed(), quint32(c.socket.getTransfer().receivedBytes));
        QCOMPARE(c.socket.KivUpdateSpeedData(), percent);
        QCOMPARE(asset->getDlSpeed(), 0u); // nothing came since the last tick
    }

    // While a row waits for its connection (a restart after a stall, a resumed
    // row), the tick shows the bytes already on disk, not a progress of 0.
    void tickBeforeTheRequestShowsTheBytesOnDisk()
    {
        Rig rig;
        QVERIFY(rig.ready());
        const QByteArray content = packageZip("bench", 100000);
        AssetClass* asset = rig.addAsset(1015, content);
        const int onDisk = content.size() / 4;
        QVERIFY(writeFile(asset->getAssetFilePath(), content.left(onDisk)));
        // Listening on port 0 lets the system pick a free port, and closing at once leaves it
        // without a listener. The row is in progress but cannot get as far as a request.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        Connection c(rig, fastTimings(5000, 5000, 5000), port);
        c.socket.KivStart(rig.rowOf(asset));
        QVERIFY(c.socket.isTransferring());
        // Calculated rather than written as 25, because both divisions cut: of 100003 bytes a
        // quarter is 25000, and 25000 * 100 / 100003 gives 24.
        const int percent = int(qint64(onDisk) * 100 / content.size());
        QCOMPARE(c.socket.KivUpdateSpeedData(), percent);
        QCOMPARE(asset->getSingleProgress(), quint32(percent));
        QCOMPARE(asset->getBytesRead(), quint64(onDisk));
        // Bytes from an earlier run count towards the progress but not towards the speed, which
        // covers only what arrives now.
        QCOMPARE(asset->getDlSpeed(), 0u);
    }

    // A server the connection can never use: each attempt fails in its own way,
    // is logged with the socket's name and retried; no request goes out and the
    // row stays in progress.
    void unusableServerIsRetried_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("logged");
        // The 300 ms in the text come from the timings passed to the Connection in the test body;
        // the two have to be changed together.
        QTest::newRow("TCP accepted, TLS never answered")
            << "silent" << "DownloadSocket_0:WARNING: The connection attempt was not encrypted within 300 ms. Retrying\n";
        QTest::newRow("nobody listens")
            << "closed" << "DownloadSocket_0:ERROR: Connection refused by the peer!. Check that the host name and port "
                           "settings are correct.\n";
        // The verification errors come first (SSL_ERR), then the failed handshake.
        QTest::newRow("certificate of another CA") << "rogue" << "DownloadSocket_0:SOC_ERR:13: ";
        QTest::newRow("a host name, not an address")
            << "name" << "DownloadSocket_0:ERROR: The host was not found. Please check the host name and port settings.\n";
    }
    void unusableServerIsRetried()
    {
        QFETCH(QString, server);
        QFETCH(QString, logged);
        Rig rig;
        QVERIFY(rig.ready());
        QTcpServer silent;
        // Accepted connections are kept open and never answered, so the client sees a working TCP
        // connection on which the TLS handshake makes no headway. QTcpServer owns these sockets;
        // the list only counts them.
        QList<QTcpSocket*> held;
        ShopServer rogue;
        ShopDownloads rogueDownloads(&rogue);
        quint16 port = rig.shop.serverPort();
        if (server == "silent") {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            connect(&silent, &QTcpServer::newConnection, [&] {
                while (QTcpSocket* s = silent.nextPendingConnection())
                    held.append(s);
            });
            port = silent.serverPort();
        } else if (server == "closed") {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            port = silent.serverPort();
            silent.close();
        } else if (server == "rogue") {
            QVERIFY(ServerLinkFixture::startShop(rogue, QStringLiteral("rogue-server")));
            port = rogue.serverPort();
        }
        AssetClass* asset = rig.addAsset(1012, "0123456789");
        Connection c(rig, fastTimings(300, 300, 300), port);
        // Replaces the address set by the Connection's constructor before the row starts. The name
        // is accepted here and fails only when the connection is attempted.
        if (server == "name")
            QVERIFY(c.socket.SetTargetServer(QStringLiteral("localhost"), port));
        // Attempts, as the one who sees them counts them.
        auto attempts = [&] {
            // The silent server counts from its own side, one socket for each attempt. The other
            // cases count log lines that begin with the expected text, each match adding 1.
            if (server == "silent")
                return int(held.size());
            int lines = 0;
            for (const QString& line : c.log)
                lines += line.startsWith(logged);
            return lines;
        };
        c.socket.KivStart(rig.rowOf(asset));
        // A second attempt is the proof of a retry; the first alone would also happen if the row
        // were given up afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 2, 5000);
        QVERIFY2(c.logged(logged), qPrintable(c.log.join("")));
        // Checked in both directions: certificate errors must be logged for the rogue shop and
        // must not turn up in the other cases.
        QCOMPARE(c.logged("DownloadSocket_0:SSL_ERR:"), server == "rogue");
        QVERIFY(c.completions.isEmpty());
        QVERIFY(c.socket.isTransferring());
        // The download request contains the key, so nothing may be sent before the connection is
        // encrypted and the certificate accepted. The rogue shop must not have received a request
        // of any kind.
        QVERIFY(downloadRequests(rig).isEmpty());
        QVERIFY(rogue.rawRequests().isEmpty());
    }
};

// QTEST_MAIN supplies main() with an application object, which the sockets and timers need for
// their event loop. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestKivRemoteBinarySocket)
#include "tst_kivremotebinarysocket.moc"
