// The asset record against the disk: presence, MD5, unpacking with the real
// unzip (and with a failing one and none at all), archives that try to leave
// their folder, and server file names that try to leave theirs.
#include "AssetClass.h"
#include "DataClass.h"
#include "RegistryHelperClass.h"
#include "TestFileSizeLimit.h"
#include "TestFiles.h"
#include "TestZipWriter.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using testfiles::md5Hex;
using testfiles::readFile;
using testfiles::writeFile;

// Counts the unzip runs by the QProcess objects the asset owns as children. The number falls to 0
// when the object is deleted, which can be later than the process ends, so tests wait for it with
// QTRY_COMPARE.
int unzipProcesses(const QObject& asset)
{
    return asset.findChildren<QProcess*>().size();
}

// 13 bytes times 3000 make 39,000 bytes, that is four full blocks and a part, so a digest over
// just the first block would not match.
const QByteArray kContent = QByteArray("wooden chair ").repeated(3000); // more than one 8192-byte block

} // namespace

// Each test gets its own temporary root holding a download and an extract folder, and the global
// settings in HelperClass are pointed there. Those settings, PATH and the working folder belong to
// the whole process, so whoever changes one must see that it is set again.
class TestAssetFileChecks : public QObject
{
    Q_OBJECT
private:
    // Resetting this pointer in init() deletes the previous test's folder with all its contents.
    QScopedPointer<QTemporaryDir> m_root;
    QString m_downloads;
    QString m_extracted;
    QByteArray m_path;

    QString root(const QString& relative) const { return m_root->filePath(relative); }

    // An archive made by the zip tool holding one package with its texture folder.
    QString makePackageArchive(const QString& name)
    {
        // The files are called "chair" whatever the archive's name is. "lamp.zip" therefore
        // unpacks into a folder "lamp" whose package base name is "chair", which keeps the two
        // names apart in the tests.
        const QString source = root("source/" + name);
        writeFile(source + "/chair.fbx", "fbx");
        writeFile(source + "/chair.xml", "<material/>");
        writeFile(source + "/maps_1/wood.png", "png");
        // QVERIFY cannot be used here, since it returns without a value and this function returns
        // a path, so a failure ends the program instead.
        if (!testfiles::zipFolder(source, m_downloads + "/" + name + ".zip"))
            qFatal("zip failed");
        return m_downloads + "/" + name + ".zip";
    }

    void downloadedArchive(AssetClass& asset, const QString& name)
    {
        const QString archive = makePackageArchive(name);
        // With true, the base name and the extension are derived from the full name. Tests that
        // pass false set the parts themselves.
        asset.setFileFullName(name + ".zip", true);
        // Size and digest are read from the archive just made, so both the presence and the MD5
        // check can pass. The downloaded flag is left alone; tests that need it set it themselves.
        asset.setFileSize(QFileInfo(archive).size());
        asset.setFileMd5(md5Hex(readFile(archive)));
    }

    // The asset "Chair" whose downloaded, whole file is the archive at this path.
    void downloadedArchiveFile(AssetClass& asset, const QString& archive)
    {
        // The title is set because the status messages name the asset by it, as in "Unpacking
        // failed: Chair: ...".
        asset.setPostTitle("Chair");
        asset.setFileFullName(QFileInfo(archive).fileName(), true);
        asset.setFileSize(QFileInfo(archive).size());
        asset.setFileMd5(md5Hex(readFile(archive)));
        asset.setFileDownloadedStatus(true);
    }

    // Puts a script in the place of unzip by changing PATH, which affects processes started from
    // then on. cleanup() restores the value.
    void useFakeUnzip(const QByteArray& script)
    {
        const QString bin = root("fakebin");
        QDir().mkpath(bin);
        if (!script.isEmpty()) {
            // The script folder goes in front of the real PATH, so the fake is found first while
            // sh, mkdir and sleep remain available to it. Without the execute permission the
            // search would pass it over.
            writeFile(bin + "/unzip", script);
            QFile::setPermissions(bin + "/unzip", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner);
        }
        // An empty script means: no unzip anywhere on the path.
        qputenv("PATH", script.isEmpty() ? bin.toLocal8Bit() : (bin + ":").toLocal8Bit() + m_path);
    }

private slots:
    void initTestCase()
    {
        m_path = qgetenv("PATH");
    }

    void init()
    {
        // The order matters: a fresh root first, then the settings that point into it, then a
        // HelperClass object, which creates the folders from those settings.
        m_root.reset(new QTemporaryDir);
        QVERIFY(m_root->isValid());
        m_downloads = root("downloads");
        m_extracted = root("extracted");
        // The trailing slash is deliberate: the presence test checks that a record's folder comes
        // back without it.
        HelperClass::setDownloadDir(m_downloads + "/");
        HelperClass::setExtractDir(m_extracted);
        HelperClass helper; // creates the folders
        QVERIFY(QFileInfo(m_downloads).isDir());
    }

    void cleanup()
    {
        // cleanup() also runs after a failed test, so a fake or missing unzip does not reach the
        // tests that follow.
        qputenv("PATH", m_path);
    }

    // --- presence ---

    void presenceNeedsTheExactSize_data()
    {
        QTest::addColumn<qint64>("expectedSize");
        QTest::addColumn<bool>("present");
        QTest::newRow("exact") << qint64(kContent.size()) << true;
        // 39,001 bytes are expected and 39,000 are there, so the file counts as unfinished. The
        // row below expects 38,999, and the file is rejected for being one byte too long.
        QTest::newRow("one byte short") << qint64(kContent.size() + 1) << false;
        QTest::newRow("one byte long") << qint64(kContent.size() - 1) << false;
    }
    void presenceNeedsTheExactSize()
    {
        QFETCH(qint64, expectedSize);
        QFETCH(bool, present);
        QVERIFY(writeFile(m_downloads + "/chair.rar", kContent));
        AssetClass asset(nullptr);
        asset.setFileFullName("chair.rar", true);
        asset.setFileSize(expectedSize);
        asset.setFileQueedStatus(true);
        QCOMPARE(asset.checkDownloadedState(false), present);
        QCOMPARE(asset.getSingleFileDownloadedStatus(), present);
        // A file found whole leaves the queue, while an absent or partial one stays queued to be
        // fetched.
        QCOMPARE(asset.getFileQueedStatus(), !present);
        // Being present is not the same as being checked: the size alone must not set the MD5
        // flag.
        QVERIFY(!asset.getSingleFileMd5CheckedStatus());
        // The empty folder was set to the download folder, without its trailing slash.
        QCOMPARE(asset.getFilePath(), m_downloads);
    }

    void missingFileIsNotPresent()
    {
        AssetClass asset(nullptr);
        asset.setFileFullName("absent.zip", true);
        QVERIFY(!asset.checkDownloadedState(false));
        // A record without any file name answers "not present" as well.
        AssetClass nameless(nullptr);
        QVERIFY(!nameless.checkDownloadedState(false));
    }

    void rederivationFollowsTheExtractFolder_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("baseName");
        QTest::newRow("package") << "chair.zip" << QStringList{"chair.fbx", "chair.xml", "maps_1/wood.png"} << "chair";
        // The extension is matched in either letter case, but the base name is returned as it is
        // on disk: "Lamp", not "lamp".
        QTest::newRow("capital ZIP, capital FBX") << "lamp.ZIP" << QStringList{"Lamp.FBX"} << "Lamp";
        QTest::newRow("other files only") << "table.zip" << QStringList{"readme.txt", "maps_1/a.png"} << "";
        QTest::newRow("no folder") << "sofa.zip" << QStringList{} << "";
    }
    void rederivationFollowsTheExtractFolder()
    {
        QFETCH(QString, fullName);
        QFETCH(QStringList, files);
        QFETCH(QString, baseName);
        AssetClass asset(nullptr);
        asset.setFileFullName(fullName, true);
        for (const QString& file : files)
            QVERIFY(writeFile(m_extracted + "/" + asset.getFileName() + "/" + file, "x"));
        // The flag starts as the opposite of the expected answer, so the check has to change it; a
        // check that leaves flags alone would fail every row.
        asset.setFileDownloadedStatus(!baseName.isEmpty() ? false : true);
        asset.setFileQueedStatus(true); // a queue kept from before the download
        const bool expected = !baseName.isEmpty();
        // No archive is in the download folder in any row. With true, the unpacked package alone
        // decides, and its presence sets the downloaded, MD5 and extracted flags together.
        QCOMPARE(asset.checkDownloadedState(true), expected);
        QCOMPARE(asset.getSingleFileDownloadedStatus(), expected);
        QCOMPARE(asset.getSingleFileMd5CheckedStatus(), expected);
        QCOMPARE(asset.getSingleFileExtractedStatus(), expected);
        QCOMPARE(asset.getFileExtractCorrectName(true), baseName);
        // What is there leaves the queue; what is not stays in it.
        QCOMPARE(asset.getFileQueedStatus(), !expected);
    }

    // The file list reply checks its records inside a scan of the extract
    // folder; each answer must be the one the rule gives without it.
    void scanOfTheExtractFolderKeepsTheRule_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("onDisk"); // under the extract folder
        QTest::addColumn<QString>("linkTo"); // "": onDisk is a package file; else a link to this folder
        QTest::newRow("package") << "chair.zip" << "chair/chair.fbx" << "";
        QTest::newRow("hidden package folder") << ".chair.zip" << ".chair/chair.xml" << "";
        QTest::newRow("folder of another letter case") << "chair.zip" << "Chair/chair.fbx" << "";
        QTest::newRow("not unpacked") << "chair.zip" << "table/table.fbx" << "";
        QTest::newRow("a file in place of the folder") << "chair.zip" << "chair" << "";
        QTest::newRow("folder linked elsewhere") << "chair.zip" << "chair" << "elsewhere";
        QTest::newRow("unnamed archive") << ".zip" << "chair/chair.fbx" << "";
    }
    void scanOfTheExtractFolderKeepsTheRule()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, onDisk);
        QFETCH(QString, linkTo);
        if (linkTo.isEmpty()) {
            QVERIFY(writeFile(m_extracted + "/" + onDisk, "x"));
        } else {
            QVERIFY(writeFile(root(linkTo) + "/chair.fbx", "x"));
            QVERIFY(QFile::link(root(linkTo), m_extracted + "/" + onDisk));
        }
        AssetClass asset(nullptr);
        asset.setFileFullName(fullName, true);
        // The rows name no expected result. The answers are taken first without a scan and serve
        // as the standard, because some depend on the file system: whether "Chair" is found as
        // "chair" differs between case-sensitive and case-insensitive disks.
        const QString byTheRule = asset.getFileExtractCorrectName(false);
        const bool stateByTheRule = asset.checkDownloadedState(true);
        // The scan works for as long as this object lives, so the calls below are answered within
        // it.
        const AssetFile::ExtractFolderScan scan;
        QCOMPARE(asset.getFileExtractCorrectName(false), byTheRule);
        QCOMPARE(asset.checkDownloadedState(true), stateByTheRule);
        QCOMPARE(asset.getSingleFileExtractedStatus(), stateByTheRule);
    }

    void eachScanListsTheFolderAnew()
    {
        AssetClass asset(nullptr);
        asset.setFileFullName("chair.zip", true);
        QVERIFY(writeFile(m_extracted + "/chair/chair.fbx", "x"));
        {
            const AssetFile::ExtractFolderScan outer;
            // Ending the inner scan or starting it must not disturb the outer one; the package is
            // found while both are alive.
            const AssetFile::ExtractFolderScan inner; // nested: the outer listing stays
            QCOMPARE(asset.getFileExtractCorrectName(false), QStringLiteral("chair"));
        }
        QVERIFY(QDir(m_extracted + "/chair").removeRecursively());
        // Both earlier scans ended with their block, so this one has to read the disk again. A
        // listing kept from before would still report the folder that was just removed.
        const AssetFile::ExtractFolderScan later;
        QCOMPARE(asset.getFileExtractCorrectName(false), QString());
    }

    void baseNameWaitsForTheUnpackedFlag()
    {
        AssetClass asset(nullptr);
        asset.setFileFullName("chair.zip", true);
        QVERIFY(writeFile(m_extracted + "/chair/chair.fbx", "x"));
        QCOMPARE(asset.getFileExtractPath(), m_extracted + "/chair");
        // With true the name is given only once the record is flagged as unpacked; with false the
        // disk alone is asked. The package is already on disk here, so the flag makes the whole
        // difference.
        QCOMPARE(asset.getFileExtractCorrectName(true), QString());
        QCOMPARE(asset.getFileExtractCorrectName(false), QStringLiteral("chair"));
        // Not re-deriving: the package counts only once unpacked.
        QVERIFY(!asset.checkDownloadedState(false));
    }

    void cachedRecordIsRederivedFromDisk()
    {
        QVERIFY(writeFile(m_extracted + "/chair/chair.xml", "x"));
        AssetClass unpacked(nullptr);
        // The stored flags say the opposite of the disk in both halves of this test. Here the
        // package exists but is recorded as missing; below, "sofa" is recorded as complete and has
        // no folder. The disk wins both times, and loading still succeeds.
        QVERIFY(unpacked.setFileFromJson(
            QJsonObject{{"fileFullName", "chair.zip"}, {"fileName", "chair"}, {"fileExtension", "zip"},
                        {"fileDownloaded", false}, {"fileExtractedChecked", false}, {"fileQueed", true}}));
        QVERIFY(unpacked.getSingleFileDownloadedStatus());
        QVERIFY(unpacked.getSingleFileExtractedStatus());
        QVERIFY(!unpacked.getFileQueedStatus()); // it is there: the kept queue's flag is dropped
        AssetClass gone(nullptr);
        QVERIFY(gone.setFileFromJson(QJsonObject{{"fileFullName", "sofa.zip"}, {"fileName", "sofa"},
                                                 {"fileExtension", "zip"}, {"fileDownloaded", true},
                                                 {"fileMd5Checked", true}, {"fileExtractedChecked", true}}));
        QVERIFY(!gone.getSingleFileDownloadedStatus());
        QVERIFY(!gone.getSingleFileMd5CheckedStatus());
        QVERIFY(!gone.getSingleFileExtractedStatus());
    }

    // A file that is not an archive is its own package: it counts as there
    // only while it lies in the download folder, whole; otherwise it can be
    // queued and downloaded like any other.
    void nonArchiveCountsOnlyWhenWholeOnDisk_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<int>("bytesOnDisk"); // -1: no file
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("owned model, whole") << "bench.skp" << int(kContent.size()) << true;
        QTest::newRow("owned model, not on disk") << "bench.skp" << -1 << false;
        // Half of the content is 19,500 of 39,000 bytes, so the size comparison rejects it.
        QTest::newRow("owned model, half on disk") << "bench.skp" << int(kContent.size() / 2) << false;
        QTest::newRow("made-up name, not on disk") << "unknownFileName_3.fbx" << -1 << false;
    }
    void nonArchiveCountsOnlyWhenWholeOnDisk()
    {
        QFETCH(QString, fullName);
        QFETCH(int, bytesOnDisk);
        QFETCH(bool, downloaded);
        if (bytesOnDisk >= 0)
            QVERIFY(writeFile(m_downloads + "/" + fullName, kContent.left(bytesOnDisk)));
        AssetClass asset(nullptr);
        asset.setFileOwnedStatus(true);
        asset.setFileFullName(fullName, true);
        asset.setFileSize(kContent.size());
        // What an earlier login or the cache may have left set.
        asset.setFileDownloadedStatus(!downloaded);
        asset.setFileMd5CheckedStatus(!downloaded);
        asset.setFileExtractedStatus(!downloaded);

        QCOMPARE(asset.checkDownloadedState(true), downloaded);
        QCOMPARE(asset.getSingleFileDownloadedStatus(), downloaded);
        QCOMPARE(asset.getSingleFileMd5CheckedStatus(), downloaded);
        QCOMPARE(asset.getSingleFileExtractedStatus(), downloaded);
        // The queue takes the asset exactly when the file is not whole on disk, so a finished
        // download is not fetched twice.
        QCOMPARE(DataClass::getSingleInstance()->tryAddingAssetToQuee(&asset), !downloaded);
        QCOMPARE(asset.getFileQueedStatus(), !downloaded);
        // Neither the check nor the queueing may touch the partial file, so its 19,500 bytes must
        // still be there.
        if (bytesOnDisk >= 0)
            QCOMPARE(QFileInfo(m_downloads + "/" + fullName).size(), qint64(bytesOnDisk));
    }

    // --- MD5 ---

    void md5Check_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<bool>("noDigest"); // the log says the file is kept unchecked
        const QString digest = md5Hex(kContent);
        QTest::newRow("match") << digest << true << true << false << false;
        QTest::newRow("upper-case expected") << digest.toUpper() << true << true << false << false;
        // A valid digest that differs is the one case that empties the file. A missing file has
        // nothing to empty, and without a usable digest there is no proof against the file, so it
        // is kept but not passed.
        QTest::newRow("mismatch") << md5Hex("something else") << true << false << true << false;
        QTest::newRow("file missing") << digest << false << false << false << false;
        QTest::newRow("no digest") << QString() << true << false << false << true;
        QTest::newRow("absent md5 read as 0") << "0" << true << false << false << true;
        QTest::newRow("31 digits") << digest.left(31) << true << false << false << true;
        QTest::newRow("33 digits") << digest + "0" << true << false << false << true;
        // Still 32 characters, so a test of the length alone would accept it. The next row does
        // the same with spaces: 30 digits and two blanks.
        QTest::newRow("not hexadecimal") << "g" + digest.mid(1) << true << false << false << true;
        QTest::newRow("digest with spaces") << " " + digest.left(30) + " " << true << false << false << true;
    }
    void md5Check()
    {
        QFETCH(QString, expected);
        QFETCH(bool, onDisk);
        QFETCH(bool, passes);
        QFETCH(bool, emptied);
        QFETCH(bool, noDigest);
        const QString file = m_downloads + "/chair.rar";
        if (onDisk)
            QVERIFY(writeFile(file, kContent));
        AssetClass asset(nullptr);
        asset.setFileFullName("chair.rar", true);
        asset.setFileSize(kContent.size());
        asset.setFileMd5(expected);
        asset.setFileDownloadedStatus(true);
        asset.setBytesRead(kContent.size());
        // The expected warning must be announced before the call that logs it, and Qt Test fails
        // the test if it does not come. That also makes sure the other rows are not the ones being
        // described as unchecked.
        if (noDigest)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No MD5 check of .*chair\\.rar: .*kept unchecked$"));
        QCOMPARE(asset.checkDownloadedMd5(), passes);
        QCOMPARE(asset.getSingleFileMd5CheckedStatus(), passes);
        if (passes) {
            QCOMPARE(asset.getLocalFileMd5(), md5Hex(kContent));
            // Asking again after a pass gives the same answer.
            QVERIFY(asset.checkDownloadedMd5());
        }
        if (emptied) {
            // Emptied, so the next transfer starts again from the first byte.
            QCOMPARE(QFileInfo(file).size(), qint64(0));
            QVERIFY(!asset.getSingleFileDownloadedStatus());
            QCOMPARE(asset.getBytesRead(), quint64(0));
            QCOMPARE(asset.getLocalFileMd5(), QString());
            // The checks below describe a file that was kept, which does not hold once it has been
            // emptied.
            return;
        }
        QCOMPARE(readFile(file), onDisk ? kContent : QByteArray());
        QVERIFY(asset.getSingleFileDownloadedStatus());
        // The byte counter is reset only together with the file; while the file stays, the counter
        // stays as well.
        QCOMPARE(asset.getBytesRead(), quint64(kContent.size()));
        QCOMPARE(QFileInfo::exists(file), onDisk);
        if (!passes) {
            // The controller's next step: nothing is unpacked without a passing check.
            if (noDigest)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No MD5 check of "));
            // The call with true repeats the MD5 check by itself, which is why the warning has to
            // be expected a second time for the rows without a digest.
            QVERIFY(!asset.checkFileExtractedStatus(true));
            QVERIFY(!asset.getSingleFileExtractedStatus());
        }
    }

    // A digest read once answers a later check only for the same file: after
    // a check passed and its flag went (cleared elsewhere), a file that was
    // written again is read again, and a digest set from outside is no reading.
    void heldDigestAnswersOnlyForItsFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("passes");
        QTest::newRow("same file") << "none" << true;
        QTest::newRow("rewritten, same size") << "rewritten" << false;
        QTest::newRow("digest given from outside") << "outside" << true;
    }
    void heldDigestAnswersOnlyForItsFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, passes);
        const QString file = m_downloads + "/chair.rar";
        QVERIFY(writeFile(file, kContent));
        AssetClass asset(nullptr);
        asset.setFileFullName("chair.rar", true);
        asset.setFileSize(kContent.size());
        asset.setFileMd5(md5Hex(kContent));
        if (change == QLatin1String("outside")) {
            // The digest given here belongs to another file. The check passes all the same, so it
            // must have read the file and not relied on this value.
            asset.setLocalFileMd5(md5Hex("another file"));
        } else {
            QVERIFY(asset.checkDownloadedMd5());
            // Clearing the flag brings the next call back to the question of whether the digest it
            // read before may still be used.
            asset.setFileMd5CheckedStatus(false);
        }
        if (change == QLatin1String("rewritten")) {
            QByteArray other = kContent;
            // One letter changes from "w" to "W" and the size stays at 39,000, so size alone
            // cannot reveal the rewrite.
            other[0] = 'W';
            QVERIFY(writeFile(file, other));
            QFile touched(file);
            // ReadWrite leaves the content in place, where WriteOnly would truncate it. Moving the
            // time back an hour makes it differ from the first reading even where the two writes
            // fall within one tick of the file system's clock.
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        QCOMPARE(asset.checkDownloadedMd5(), passes);
        QCOMPARE(asset.getSingleFileMd5CheckedStatus(), passes);
        QCOMPARE(QFileInfo(file).size(), passes ? qint64(kContent.size()) : qint64(0));
    }

    // The next login re-derives the flags: an archive whose package is not
    // there counts as not downloaded, is downloaded again and must pass its
    // check and be unpacked like the first time.
    void redownloadAfterRederivationIsCheckedAndUnpacked()
    {
        AssetClass asset(nullptr);
        downloadedArchive(asset, "chair");
        const QString archive = m_downloads + "/chair.zip";
        const QByteArray bytes = readFile(archive);
        asset.setFileDownloadedStatus(true);
        QVERIFY(asset.checkDownloadedMd5());

        // The archive is still in the download folder, but for an archive the unpacked package
        // counts. Since there is none, the MD5 flag must go as well, or the next transfer would
        // pass unchecked.
        QVERIFY(!asset.checkDownloadedState(true));
        QVERIFY(!asset.getSingleFileMd5CheckedStatus());
        QVERIFY(QFile::remove(archive));
        QVERIFY(writeFile(archive, bytes)); // the second transfer
        asset.setFileDownloadedStatus(true);

        QVERIFY(asset.checkDownloadedMd5());
        QVERIFY(asset.checkFileExtractedStatus(true));
        // unzip runs on its own and its end arrives through the event loop, which the QTRY macros
        // keep running while they wait.
        QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);
        QCOMPARE(readFile(m_extracted + "/chair/chair.fbx"), QByteArray("fbx"));
        QVERIFY(asset.checkDownloadedState(true));
    }

    // --- unpacking ---

    void nonArchiveNeedsNoUnpacking()
    {
        AssetClass asset(nullptr);
        asset.setFileFullName("chair.skp", true);
        // A file that is no archive is its own package, so the extracted flag is set at once and
        // no process is started.
        QVERIFY(asset.checkFileExtractedStatus(false));
        QVERIFY(asset.getSingleFileExtractedStatus());
        QCOMPARE(unzipProcesses(asset), 0);
    }

    void unpacksWithTheRealUnzip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("zip") << "chair" << "zip";
        QTest::newRow("ZIP in capitals") << "lamp" << "ZIP";
    }
    void unpacksWithTheRealUnzip()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        AssetClass asset(nullptr);
        downloadedArchive(asset, name);
        // The zip helper makes a lower-case ending, so the archive is renamed before the record
        // gets its new name; otherwise the record would look for a file that is not there.
        if (extension != QLatin1String("zip"))
            QVERIFY(QFile::rename(m_downloads + "/" + name + ".zip", m_downloads + "/" + name + "." + extension));
        asset.setFileFullName(name + "." + extension, true);
        asset.setFileDownloadedStatus(true);

        QVERIFY(asset.checkFileExtractedStatus(true));
        // checkDownloadedMd5() was not called here. The argument true makes the unpacking check
        // the digest first, and this flag shows that it did.
        QVERIFY(asset.getSingleFileMd5CheckedStatus());
        // Started, not finished: the flag waits for unzip.
        QVERIFY(!asset.getSingleFileExtractedStatus());
        QCOMPARE(unzipProcesses(asset), 1);
        QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);
        QTRY_COMPARE(unzipProcesses(asset), 0);

        const QString target = m_extracted + "/" + name;
        QCOMPARE(readFile(target + "/chair.fbx"), QByteArray("fbx"));
        QCOMPARE(readFile(target + "/maps_1/wood.png"), QByteArray("png"));
        // After a successful unpack the archive is deleted. The calls below must therefore answer
        // from the package and the flag, without the archive.
        QVERIFY(!QFileInfo::exists(m_downloads + "/" + name + "." + extension));
        // The base name comes from the files inside the package, so it is "chair" for the archive
        // "lamp.ZIP" too.
        QCOMPARE(asset.getFileExtractCorrectName(true), QStringLiteral("chair"));
        QVERIFY(asset.checkDownloadedState(true));
        QVERIFY(asset.checkFileExtractedStatus(true));
    }

    void secondCallWhileUnzipRunsStartsNoSecondOne()
    {
        // Two unzips into one folder would rewrite the package while the first
        // one's end already marks it unpacked and ready for the hand-off.
        AssetClass asset(nullptr);
        downloadedArchive(asset, "chair");
        QVERIFY(asset.checkFileExtractedStatus(true));
        // The second call also returns true, meaning that unpacking is under way, yet the process
        // count below stays at one.
        QVERIFY(asset.checkFileExtractedStatus(true));
        QCOMPARE(unzipProcesses(asset), 1);
        QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);
        QTRY_COMPARE(unzipProcesses(asset), 0);
        QCOMPARE(readFile(m_extracted + "/chair/chair.fbx"), QByteArray("fbx"));
    }

    void unpacksWithRelativeFolders()
    {
        // unzip runs inside the target folder; relative settings must not move it.
        const QString previous = QDir::currentPath();
        // The working folder is the root, so "downloads" and "extracted" name the same folders as
        // the absolute paths used to check the result.
        QVERIFY(QDir::setCurrent(m_root->path()));
        HelperClass::setDownloadDir("downloads");
        HelperClass::setExtractDir("extracted");
        AssetClass asset(nullptr);
        downloadedArchive(asset, "chair");
        QVERIFY(asset.checkFileExtractedStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);
        // Restored once unzip has finished, since the working folder belongs to the whole process
        // and later tests would inherit it.
        QDir::setCurrent(previous);
        QCOMPARE(readFile(m_extracted + "/chair/chair.xml"), QByteArray("<material/>"));
        QVERIFY(!QFileInfo::exists(m_downloads + "/chair.zip"));
    }

    void failingUnzipStillEndsTheUnpacking()
    {
        useFakeUnzip("#!/bin/sh\nexit 9\n");
        AssetClass asset(nullptr);
        asset.setPostTitle("Chair");
        downloadedArchive(asset, "chair");
        QSignalSpy status(DataClass::getSingleInstance(), &DataClass::statusMessage);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unpacking .*chair\\.zip failed: unzip exit code 9$"));
        // true means just that unzip was started. Its exit code 9 comes later, so the failure
        // reaches the user by a status message and not by the return value.
        QVERIFY(asset.checkFileExtractedStatus(true));
        QTRY_COMPARE_WITH_TIMEOUT(unzipProcesses(asset), 0, 20000);
        // The archive goes although unzip failed, and the downloaded flag with it, so the next
        // attempt starts with a new transfer.
        QVERIFY(!QFileInfo::exists(m_downloads + "/chair.zip"));
        // Nothing came out: the failure is said, and the asset can be downloaded again.
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().first().toString(), QStringLiteral("Unpacking failed: Chair: unzip exit code 9"));
        QVERIFY(!asset.getSingleFileExtractedStatus());
        QVERIFY(!asset.getSingleFileDownloadedStatus());
        QVERIFY(!asset.checkDownloadedState(true));
    }

    // A disk that fills up under the real unzip: unzip asks "Continue? (y/n/^C)"
    // and finds no input to wait on, so it stops; the half package goes, and the
    // user hears of it.
    void fullDiskEndsTheUnpackAsAFailure()
    {
        const QString archive = m_downloads + "/chair.zip";
        // 2 MiB of random bytes against a limit of 512 KiB: random data does not compress, so the
        // texture is too large in any form. The fixed seed makes each run the same, and the shift
        // takes the top byte of each number.
        QByteArray texture(2 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (char& c : texture)
            c = char(random.generate() >> 24);
        // The two small files come first and fit under the limit. When the texture fails, a
        // package that looks usable by its names already exists, and it must be removed.
        QVERIFY(writeTestZip(archive, {{"chair.fbx", "fbx"}, {"chair.xml", "<material/>"}, {"maps_1/wood.png", texture}}));
        AssetClass asset(nullptr);
        downloadedArchiveFile(asset, archive);
        QSignalSpy status(DataClass::getSingleInstance(), &DataClass::statusMessage);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unpacking .*chair\\.zip failed: the disk is full"));
        {
            // The limit is needed only while the process is started, since the child keeps what it
            // inherited. The block lifts it for the test itself before the wait below.
            TestFileSizeLimit limit(512 * 1024); // unzip inherits it: its texture cannot be written whole
            QVERIFY(asset.checkFileExtractedStatus(true));
        }
        QTRY_COMPARE_WITH_TIMEOUT(unzipProcesses(asset), 0, 20000);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().first().toString(),
                 QStringLiteral("Unpacking failed: Chair: the disk is full (unzip exit code 50)"));
        // Hidden entries are listed too, so a leftover working folder with a leading dot would
        // also be found.
        QCOMPARE(QDir(m_extracted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!asset.getSingleFileExtractedStatus());
        QVERIFY(!asset.getSingleFileDownloadedStatus());
    }

    // Judged by the central directory before unzip runs: what does not fit the
    // extract folder's disk, or expands beyond reason, is refused with a message.
    void unpackThatDoesNotFitIsRefused_data()
    {
        QTest::addColumn<quint64>("declared");
        QTest::addColumn<QString>("message");
        // 2 to the power of 50 bytes is 1 PiB, and divided by 2 to the power of 30 that gives the
        // 1048576.0 GiB in the message.
        QTest::newRow("more than the disk holds")
            << (quint64(1) << 50)
            << R"(^Not unpacked: Chair: it unpacks to 1048576\.0 GiB and the extract folder's disk has [0-9.]+ [KMG]iB free$)";
        // 1 GiB out of an archive of under 2 KiB is a ratio of more than 500,000, far above the
        // limit of 100 in the message.
        QTest::newRow("a bomb") << (quint64(1) << 30)
                                << R"(^Not unpacked: Chair: it unpacks to 1\.0 GiB from 1\.[0-9] KiB, more than 100 times its size$)";
    }
    void unpackThatDoesNotFitIsRefused()
    {
        QFETCH(quint64, declared);
        QFETCH(QString, message);
        // The bomb row needs room for twice its 1 GiB, or the refusal for lack of space could come
        // first with the other message. The 1 PiB row lies above 2 to the power of 40 and is not
        // skipped.
        if (declared < (quint64(1) << 40) && QStorageInfo(m_extracted).bytesAvailable() < qint64(declared) * 2)
            QSKIP("too little free space here to tell a bomb from a full disk");
        const QString archive = m_downloads + "/chair.zip";
        TestZipEntry texture{"maps_1/wood.png", QByteArray(1000, 'w')};
        // The entry really holds 1000 bytes and just claims more, so the refusal must come from
        // the declared size and not from unpacking it.
        texture.declaredSize = declared;
        QVERIFY(writeTestZip(archive, {{"chair.fbx", "fbx"}, {"chair.xml", "<material/>"}, texture}));
        AssetClass asset(nullptr);
        downloadedArchiveFile(asset, archive);
        QSignalSpy status(DataClass::getSingleInstance(), &DataClass::statusMessage);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not unpacking .*chair\\.zip: it unpacks to "));
        // Refused before any process starts, so the answer is false at once and the archive is
        // kept, unlike after a failed unzip.
        QVERIFY(!asset.checkFileExtractedStatus(true));
        QCOMPARE(unzipProcesses(asset), 0);
        QCOMPARE(status.count(), 1);
        QVERIFY2(QRegularExpression(message).match(status.first().first().toString()).hasMatch(),
                 qPrintable(status.first().first().toString()));
        QVERIFY2(QFileInfo::exists(archive), "the archive was deleted");
        QCOMPARE(QDir(m_extracted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void unzipThatCannotStartIsReleased()
    {
        AssetClass asset(nullptr);
        downloadedArchive(asset, "chair");
        // PATH is emptied after the archive is made, because making it needs the zip tool.
        useFakeUnzip(QByteArray());
        // The call still returns true; that the program is missing shows up through the process
        // afterwards. What counts is that the process object is released and the archive kept, so
        // a later call is not held back by a run that never began.
        QVERIFY(asset.checkFileExtractedStatus(true));
        QTRY_COMPARE(unzipProcesses(asset), 0);
        QVERIFY(!asset.getSingleFileExtractedStatus());
        QVERIFY(QFileInfo::exists(m_downloads + "/chair.zip"));

        // With unzip back, the next call unpacks.
        qputenv("PATH", m_path);
        QVERIFY(asset.checkFileExtractedStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);
        QCOMPARE(readFile(m_extracted + "/chair/chair.fbx"), QByteArray("fbx"));
    }

    void targetFolderThatCannotBeMadeStartsNothing()
    {
        QVERIFY(QDir(m_extracted).removeRecursively());
        // A plain file in the folder's place makes creating it fail for any user, while missing
        // permissions would not stop root.
        QVERIFY(writeFile(m_extracted, "a file where the folder should be"));
        AssetClass asset(nullptr);
        downloadedArchive(asset, "chair");
        QVERIFY(!asset.checkFileExtractedStatus(true));
        QCOMPARE(unzipProcesses(asset), 0);
        QVERIFY(QFileInfo::exists(m_downloads + "/chair.zip"));
        QVERIFY(!asset.getSingleFileExtractedStatus());
    }

    // unzip reads its archive argument as a pattern. A server name with
    // wildcards must never make it unpack another archive of the folder: here
    // a refused one whose link entry would let a later unpack write outside
    // the package.
    void wildcardsNeverReachUnzip_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("diskName"); // the name the file gets in the download folder
        QTest::newRow("asterisk") << "*.zip" << "_.zip";
        QTest::newRow("question marks") << "????.zip" << "____.zip";
        QTest::newRow("bracket set") << "[e]vil.zip" << "_e_vil.zip";
    }
    void wildcardsNeverReachUnzip()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, diskName);
        const QString folder = m_downloads;
        // What the patterns would match: a refused archive beside the asset's.
        QVERIFY(writeTestZip(folder + "/evil.zip", {{"chair.fbx", "planted", 0100644},
                                                    {"maps_1", m_root->path().toUtf8(), 0120777}}));

        AssetClass asset(nullptr);
        asset.setFileFullName(fullName, true);
        // Where the download connection writes it.
        const QString downloaded = asset.getAssetFilePath();
        // The good package is moved to the path the record itself gives, so the test does not
        // assume the changed name before it is checked at the end.
        QVERIFY(QFile::rename(makePackageArchive("package"), downloaded));
        asset.setFileSize(QFileInfo(downloaded).size());
        asset.setFileMd5(md5Hex(readFile(downloaded)));
        asset.setFileDownloadedStatus(true);

        QVERIFY(asset.checkFileExtractedStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);
        const QString target = asset.getFileExtractPath();
        // A link here would mean that "evil.zip" had been unpacked in place of the asset's own
        // archive.
        QVERIFY2(!QFileInfo(target + "/maps_1").isSymLink(), "a refused archive was unpacked");
        QCOMPARE(readFile(target + "/chair.fbx"), QByteArray("fbx"));
        QCOMPARE(readFile(target + "/maps_1/wood.png"), QByteArray("png"));
        QVERIFY(QFileInfo::exists(folder + "/evil.zip"));
        QCOMPARE(downloaded, folder + "/" + diskName);
        QVERIFY(!QFileInfo::exists(downloaded));
    }

    void unpackedFilesGetOrdinaryModes_data()
    {
        QTest::addColumn<quint32>("storedMode");
        QTest::addColumn<quint32>("mode");
        // The four results equal (mode & 0775) | 0600: write access for others and the special
        // bits are dropped, and the owner gets read and write. 0777 becomes 0775, 06755 becomes
        // 0755, 01664 becomes 0664 and 0004 becomes 0604.
        QTest::newRow("world-writable") << quint32(0100777) << quint32(0775);
        QTest::newRow("setuid, setgid") << quint32(0106755) << quint32(0755);
        QTest::newRow("sticky, group-writable") << quint32(0101664) << quint32(0664);
        QTest::newRow("no access for the owner") << quint32(0100004) << quint32(0604);
    }
    void unpackedFilesGetOrdinaryModes()
    {
        QFETCH(quint32, storedMode);
        QFETCH(quint32, mode);
        const QString archive = m_downloads + "/chair.zip";
        // The folder entry is stored as 0777 and must end as 0775, so the rule covers folders
        // inside the package as well.
        QVERIFY(writeTestZip(archive, {{"maps_1/", QByteArray(), 040777},
                                       {"maps_1/wood.png", "png", storedMode},
                                       {"chair.fbx", "fbx", storedMode}}));
        AssetClass asset(nullptr);
        downloadedArchiveFile(asset, archive);
        QVERIFY(asset.checkFileExtractedStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);

        const QString target = m_extracted + "/chair";
        QCOMPARE(readFile(target + "/maps_1/wood.png"), QByteArray("png"));
        QCOMPARE(testfiles::fileMode(target + "/chair.fbx"), mode);
        QCOMPARE(testfiles::fileMode(target + "/maps_1/wood.png"), mode);
        QCOMPARE(testfiles::fileMode(target + "/maps_1"), quint32(0775));
        // The package folder has no entry of its own in the archive, so its mode is checked
        // separately: others must not be able to write into it.
        QVERIFY((testfiles::fileMode(target) & 0002) == 0);
    }

    // The application quits while unzip writes: the half package must never
    // count as one, and the archive stays for the next attempt.
    void quittingDuringAnUnpackLosesOnlyThatUnpack()
    {
        // An unzip that writes part of the package and then takes its time.
        useFakeUnzip("#!/bin/sh\nmkdir -p \"$4/maps_1\"\necho fbx > \"$4/chair.fbx\"\nexec sleep 60\n");
        QVERIFY(writeFile(m_extracted + "/chair/chair.fbx", "the package of an earlier download"));
        auto* asset = new AssetClass(nullptr);
        downloadedArchive(*asset, "chair");
        QVERIFY(asset->checkFileExtractedStatus(true));
        // Unpacking goes to a folder of its own beside the target. That is why the earlier package
        // can still be read whole while the new files are being written.
        const QString unpacking = AssetFile::unpackingFolderOf(m_extracted + "/chair");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(unpacking + "/chair.fbx"), 20000);
        QCOMPARE(readFile(m_extracted + "/chair/chair.fbx"), QByteArray("the package of an earlier download"));

        // Deleting the record has to end the process and remove its working folder. The archive
        // and the earlier package are untouched by it.
        delete asset; // the store releases its records as the application quits
        QVERIFY(QFileInfo::exists(m_downloads + "/chair.zip"));
        QVERIFY(!QFileInfo::exists(unpacking));
        QCOMPARE(readFile(m_extracted + "/chair/chair.fbx"), QByteArray("the package of an earlier download"));
    }

    void leftoverUnpackIsRemovedAtStart()
    {
        // What a crash during an unpack leaves: its folder, and the archive.
        const QString unpacking = AssetFile::unpackingFolderOf(m_extracted + "/chair");
        QVERIFY(writeFile(unpacking + "/chair.fbx", "fbx"));
        QVERIFY(writeFile(unpacking + "/maps_1/wood.png", "half a textu"));
        // A second asset is really unpacking while the cache is loaded, so the clean-up must tell
        // a leftover from a folder in use.
        AssetClass running(nullptr); // an unpack of this process stays
        downloadedArchive(running, "lamp");
        useFakeUnzip("#!/bin/sh\nmkdir -p \"$4\"\nexec sleep 60\n");
        // The fake creates the folder and then sleeps, which holds this unpack open until the
        // record goes out of scope at the end of the test.
        QVERIFY(running.checkFileExtractedStatus(true));
        const QString runningFolder = AssetFile::unpackingFolderOf(m_extracted + "/lamp");
        QVERIFY(QFileInfo(runningFolder).isDir());

        const QString cache = root("cache.json");
        // The stored record claims to be downloaded, checked and unpacked. Nothing but the
        // half-written working folder exists, so the flags must all be dropped on loading.
        QVERIFY(writeFile(cache, R"({"AssetsList": [{"AssetDecorator": {}, "AssetBasic": {"post_id": 7},
            "AssetFile": {"fileFullName": "chair.zip", "fileName": "chair", "fileExtension": "zip",
                          "fileDownloaded": true, "fileMd5Checked": true, "fileExtractedChecked": true}}]})"));
        DataClass* store = DataClass::getSingleInstance();
        QVERIFY(store->loadWrappedModel(cache));
        AssetClass* loaded = store->getAssetsList()->last();
        QCOMPARE(loaded->getFileName(), QStringLiteral("chair"));
        QVERIFY(!loaded->getSingleFileExtractedStatus());
        QVERIFY(!loaded->getSingleFileDownloadedStatus());
        QVERIFY(!QFileInfo::exists(unpacking));
        QVERIFY(QFileInfo(runningFolder).isDir());
        // The leftover must be deleted and not moved into place, where half a texture would pass
        // for a whole package.
        QVERIFY(!QFileInfo::exists(m_extracted + "/chair"));
    }

    void escapingArchiveIsRefused_data()
    {
        QTest::addColumn<QByteArray>("entryName");
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<QString>("escapeTarget");
        // Counted from the package folder extracted/chair, two steps up lead to the root, so the
        // file would appear as evil.txt there. In the next row one step cancels maps_1 and one
        // leaves the package, which ends in extracted.
        QTest::newRow("parent component") << QByteArray("../../evil.txt") << quint32(0100644) << "evil.txt";
        QTest::newRow("parent inside") << QByteArray("maps_1/../../evil.txt") << quint32(0100644)
                                       << "extracted/evil.txt";
        QTest::newRow("absolute") << QByteArray("/tmp/corvane-evil.txt") << quint32(0100644)
                                  << "/tmp/corvane-evil.txt";
        // The link points to the root folder, so the escaping file would be the later entry
        // maps_1/evil.txt, arriving as evil.txt in the root. The last check of the test looks for
        // it, which is why no target is given here.
        QTest::newRow("symbolic link") << QByteArray("maps_1") << quint32(0120777) << "";
    }
    void escapingArchiveIsRefused()
    {
        QFETCH(QByteArray, entryName);
        QFETCH(quint32, mode);
        QFETCH(QString, escapeTarget);
        const QString archive = m_downloads + "/chair.zip";
        // A link entry first, then a file through it: the classic way out.
        QVERIFY(writeTestZip(archive, {{"chair.fbx", "fbx", 0100644},
                                       {entryName, mode == 0120777 ? QByteArray(m_root->path().toUtf8()) : "evil", mode},
                                       {"maps_1/evil.txt", "evil", 0100644}}));
        AssetClass asset(nullptr);
        asset.setFileFullName("chair.zip", true);
        asset.setFileSize(QFileInfo(archive).size());
        asset.setFileMd5(md5Hex(readFile(archive)));
        asset.setFileDownloadedStatus(true);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not unpacking .*chair\\.zip: "));
        QVERIFY(!asset.checkFileExtractedStatus(true));
        QCOMPARE(unzipProcesses(asset), 0);
        QVERIFY(!asset.getSingleFileExtractedStatus());
        QVERIFY2(QFileInfo::exists(archive), "the archive was deleted");
        // The first entry is harmless, so its absence proves that the whole archive is judged
        // before any file is written.
        QVERIFY2(!QFileInfo::exists(m_extracted + "/chair"), "something was unpacked");
        if (!escapeTarget.isEmpty()) {
            const QString outside = QDir::isAbsolutePath(escapeTarget) ? escapeTarget : root(escapeTarget);
            QVERIFY(!QFileInfo::exists(outside));
        }
        QVERIFY(!QFileInfo::exists(root("evil.txt")));
    }

    // --- server names that try to leave their folder ---

    void fileNamesStayInTheirFolders_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("assetFile");   // relative to the root, "" when refused
        QTest::addColumn<QString>("extractPath"); // relative to the root, "" when refused
        // The slash turns into an underscore, which leaves one plain file name in the download
        // folder. The base name ".." cannot be repaired that way, because as a folder it would
        // mean the parent, so the extract path is refused.
        QTest::newRow("parent walk") << "../victim.zip" << ".." << "downloads/.._victim.zip" << "";
        QTest::newRow("absolute") << "/tmp/x.zip" << "/tmp/x" << "downloads/_tmp_x.zip" << "extracted/_tmp_x";
        // A lone dot means the folder itself, so neither path is given.
        QTest::newRow("dot") << "." << "." << "" << "";
        // Backslashes are replaced too, and the remaining dots are harmless within a longer name.
        QTest::newRow("backslashes") << "..\\..\\v.zip" << "..\\..\\v" << "downloads/.._.._v.zip"
                                     << "extracted/.._.._v";
    }
    void fileNamesStayInTheirFolders()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, fileName);
        QFETCH(QString, assetFile);
        QFETCH(QString, extractPath);
        AssetClass asset(nullptr);
        // Passing false leaves the parts alone, so the awkward names in the next lines reach the
        // record exactly as the row gives them.
        asset.setFileFullName(fullName, false);
        asset.setFileName(fileName);
        asset.setFileExtension("zip");
        QCOMPARE(asset.getAssetFilePath(), assetFile.isEmpty() ? QString() : root(assetFile));
        QCOMPARE(asset.getFileExtractPath(), extractPath.isEmpty() ? QString() : root(extractPath));
    }

    void mismatchNeverTruncatesAFileOutside()
    {
        const QString victim = root("victim.rar");
        // The victim has the very size the record expects and a different digest. If the name led
        // out of the download folder, the check would find a mismatch and empty this file.
        QVERIFY(writeFile(victim, kContent));
        AssetClass asset(nullptr);
        asset.setFileFullName("../victim.rar", false);
        asset.setFileName("../victim");
        asset.setFileExtension("rar");
        asset.setFileSize(kContent.size());
        asset.setFileMd5(md5Hex("other"));
        // The record looks for ".._victim.rar" inside the download folder, where no such file
        // exists, so both checks fail without opening the victim.
        QVERIFY(!asset.checkDownloadedState(false));
        QVERIFY(!asset.checkDownloadedMd5());
        QCOMPARE(readFile(victim), kContent);
        // The hand-off name of a non-archive is a single component too.
        QCOMPARE(asset.getFileExtractCorrectName(false), QStringLiteral(".._victim"));
    }

    void refusedNameUnpacksNothing()
    {
        AssetClass asset(nullptr);
        asset.setFileFullName("..", false);
        asset.setFileName("..");
        asset.setFileExtension("zip");
        // With ".." there is no extract path at all, so unpacking must stop before a process is
        // started, and the name and state checks below must cope with the empty path.
        QVERIFY(!asset.checkFileExtractedStatus(false));
        QCOMPARE(unzipProcesses(asset), 0);
        QCOMPARE(asset.getFileExtractCorrectName(false), QString());
        QVERIFY(!asset.checkDownloadedState(true));
    }
};

// The macro supplies main() with an application object, whose event loop delivers the end of
// unzip. The moc file is included after the class because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestAssetFileChecks)
#include "tst_assetfilechecks.moc"
