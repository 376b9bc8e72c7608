// The entry list is read from the archive itself, before unzip runs; archives
// made by the real zip tool and archives that try to leave their folder.
#include "TestZipWriter.h"
#include "ZipListing.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Checks that readZipListing() reports what an archive holds and that zipRefusalReason() gives a
// reason for each archive that must not be unpacked, or an empty string if it may be. Archives
// come from the installed zip tool, run on a small tree in a temporary folder, and from the
// helpers of TestZipWriter.h, whose bytes some tests then patch. initTestCase() has to build the
// tree before the zip tool can pack it. Reading and judging are separate steps: a listing can be
// ok while the archive is still refused for one of its entries.
class TestZipListing : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and deleted with its contents when the test object goes away.
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The archive's own directory lists a.txt alone; its comment holds a second
    // directory, listing a.txt and a link, with an end record of its own. unzip
    // reads the second one and makes the link.
    static QByteArray directoryHiddenInComment()
    {
        // Mode 0120777 marks a symbolic link, whose content "/etc" is its target; 0100644 is a
        // regular file.
        const QByteArray both = testZipBytes({{"a.txt", "x", 0100644}, {"link", "/etc", 0120777}});
        // The end record is the last 22 bytes, and its directory size field starts at offset 12,
        // hence size - 10. The two low bytes, lowest first, are enough for a directory this small.
        const int bothDirSize = int(uchar(both.at(both.size() - 10))) | int(uchar(both.at(both.size() - 9))) << 8;
        // What remains before the directory and the end record are the local entries, which both
        // directories share.
        const int localsSize = both.size() - 22 - bothDirSize;
        const QByteArray locals = both.left(localsSize);
        const QByteArray bothDir = both.mid(localsSize, bothDirSize);
        // A directory record has 46 fixed bytes followed by the name, here 5 characters.
        const QByteArray firstRecord = bothDir.left(46 + 5); // "a.txt"

        QByteArray hiddenEnd = both.right(22);
        // The hidden directory starts where the comment starts: after the local entries, the one
        // visible record and the 22 bytes of the visible end record.
        const quint32 hiddenDirOffset = quint32(localsSize + firstRecord.size() + 22);
        // Writes the new directory offset, lowest byte first, into the field at offset 16 of the
        // end record.
        for (int i = 0; i < 4; ++i)
            hiddenEnd[16 + i] = char((hiddenDirOffset >> (8 * i)) & 0xFF);
        hiddenEnd[20] = 5; // a comment length that does not reach the end of the file
        const QByteArray comment = bothDir + hiddenEnd;

        QByteArray out = locals + firstRecord;
        testZipPut32(out, 0x06054b50);
        testZipPut16(out, 0);
        testZipPut16(out, 0);
        // Both entry counts, for this disk and in total, say 1, in agreement with the single
        // visible record.
        testZipPut16(out, 1);
        testZipPut16(out, 1);
        testZipPut32(out, quint32(firstRecord.size()));
        testZipPut32(out, quint32(localsSize));
        // This length reaches exactly to the end of the file, so the visible end record is
        // consistent in itself.
        testZipPut16(out, quint16(comment.size()));
        return out + comment;
    }

    // Runs the zip tool in the work folder.
    void zip(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral("zip"), arguments);
        // A failed check leaves just this helper, not the calling test, which then goes on and
        // fails at its own checks. The wait also fails if the zip tool cannot be started.
        QVERIFY2(process.waitForFinished(20000), "zip did not finish");
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }

    // Three files in two folders; zip stores the folders as entries too, which makes five.
    void makeTree()
    {
        QVERIFY(QDir(m_dir.path()).mkpath("pkg/maps_1"));
        for (const char* name : {"pkg/chair.fbx", "pkg/chair.xml", "pkg/maps_1/wood.png"}) {
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(name).repeated(50));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        makeTree();
    }

    void archiveOfTheZipTool()
    {
        zip({"-qr", "plain.zip", "pkg"});
        const ZipListing listing = readZipListing(path("plain.zip"));
        QVERIFY2(listing.ok, qPrintable(listing.error));
        QList<QByteArray> names;
        for (const ZipEntry& entry : listing.entries) {
            names << entry.name;
            // An ordinary tree must not produce false link reports.
            QVERIFY(!entry.isSymlink);
        }
        QVERIFY2(names.contains("pkg/maps_1/wood.png"), names.join(' ').constData());
        QVERIFY(names.contains("pkg/chair.fbx"));
        QCOMPARE(zipRefusalReason(path("plain.zip")), QString());
    }

    void zip64ArchiveOfTheZipTool()
    {
        // -fz writes the zip64 end records even for a small archive.
        zip({"-qr", "-fz", "big.zip", "pkg"});
        const ZipListing listing = readZipListing(path("big.zip"));
        QVERIFY2(listing.ok, qPrintable(listing.error));
        // The folders pkg/ and pkg/maps_1/ plus the three files of makeTree().
        QCOMPARE(listing.entries.size(), 5);
    }

    void symlinkOfTheZipTool()
    {
        QVERIFY(QFile::link("/etc", path("pkg/outside")));
        // With --symlinks zip stores the link itself; without it, it would follow the link and
        // pack what lies behind it.
        zip({"-qr", "--symlinks", "links.zip", "pkg"});
        // Removed before the first check that could end the test early, so the shared tree is
        // clean again. This deletes the link and not its target.
        QFile::remove(path("pkg/outside"));
        const ZipListing listing = readZipListing(path("links.zip"));
        QVERIFY2(listing.ok, qPrintable(listing.error));
        bool foundLink = false;
        for (const ZipEntry& entry : listing.entries)
            foundLink = foundLink || (entry.isSymlink && entry.name == "pkg/outside");
        QVERIFY(foundLink);
        QVERIFY(zipRefusalReason(path("links.zip")).startsWith("symbolic link"));
    }

    void entriesAreJudged_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain file") << QByteArray("pkg/chair.fbx") << quint32(0100644) << false;
        QTest::newRow("dot component") << QByteArray("./pkg/chair.fbx") << quint32(0100644) << false;
        // Two dots matter only as a whole path component, not as part of a longer name.
        QTest::newRow("dots inside a name") << QByteArray("pkg/..chair..fbx") << quint32(0100644) << false;
        QTest::newRow("folder entry") << QByteArray("pkg/maps_1/") << quint32(040755) << false;
        QTest::newRow("absolute") << QByteArray("/tmp/evil.txt") << quint32(0100644) << true;
        QTest::newRow("parent") << QByteArray("../evil.txt") << quint32(0100644) << true;
        // Goes into pkg, back out, and then one level above the target folder.
        QTest::newRow("parent inside") << QByteArray("pkg/../../evil.txt") << quint32(0100644) << true;
        QTest::newRow("trailing parent") << QByteArray("pkg/..") << quint32(0100644) << true;
        // Backslashes count as separators as well, so these two rows are judged like their forms
        // with slashes.
        QTest::newRow("backslash parent") << QByteArray("pkg\\..\\..\\evil.txt") << quint32(0100644) << true;
        QTest::newRow("backslash absolute") << QByteArray("\\evil.txt") << quint32(0100644) << true;
        QTest::newRow("drive") << QByteArray("C:evil.txt") << quint32(0100644) << true;
        // The length of 5 keeps the NUL in the name. Compared as a whole, the first component is
        // not "..", but cut at the NUL it would be.
        QTest::newRow("NUL") << QByteArray("..\0/x", 5) << quint32(0100644) << true;
        QTest::newRow("symbolic link") << QByteArray("pkg/link") << quint32(0120777) << true;
    }
    void entriesAreJudged()
    {
        QFETCH(QByteArray, name);
        QFETCH(quint32, mode);
        QFETCH(bool, refused);
        const QString archive = path("judged.zip");
        // The harmless first entry makes sure that judging does not stop after one record. The
        // content "/etc" serves as the target in the symbolic link row.
        QVERIFY(writeTestZip(archive, {{"pkg/readme.txt", "fine", 0100644}, {name, "/etc", mode}}));
        const ZipListing listing = readZipListing(archive);
        // Even names that will be refused must be listed, unchanged.
        QVERIFY2(listing.ok, qPrintable(listing.error));
        QCOMPARE(listing.entries.size(), 2);
        QCOMPARE(listing.entries.at(1).name, name);
        const QString reason = zipRefusalReason(archive);
        // An empty reason means accepted, so the two values have to differ in each row.
        QVERIFY2(reason.isEmpty() != refused, qPrintable("reason: " + reason));
    }

    void unicodePathIsJudgedToo_data()
    {
        QTest::addColumn<QByteArray>("unicodePath");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << QByteArray("pkg/M\xc3\xbcller.fbx") << false;
        QTest::newRow("parent") << QByteArray("../../evil.txt") << true;
        QTest::newRow("absolute") << QByteArray("/tmp/evil.txt") << true;
    }
    void unicodePathIsJudgedToo()
    {
        // unzip names the file by the Unicode Path field, not by the stored name.
        QFETCH(QByteArray, unicodePath);
        QFETCH(bool, refused);
        const QString archive = path("unicode.zip");
        // The stored name pkg/benign.txt is harmless, so a refusal can come only from the Unicode
        // Path field.
        QVERIFY(writeTestZip(archive,
                             {{"pkg/readme.txt", "fine", 0100644}, {"pkg/benign.txt", "x", 0100644, unicodePath}}));
        const QString reason = zipRefusalReason(archive);
        QVERIFY2(reason.isEmpty() != refused, qPrintable("reason: " + reason));
    }

    void prefixAndCommentAreTolerated()
    {
        const QString archive = path("sfx.zip");
        // The signature in the comment has only 11 bytes from its start to the end of the file,
        // too few for a 22-byte end record, so it has to be passed over. The 3000 bytes in front
        // shift the whole archive, as in a self-extracting file.
        QVERIFY(writeTestZip(archive, {{"a.txt", "x", 0100644}}, QByteArray(3000, '\x7f'),
                             QByteArray("comment with PK\x05\x06 inside")));
        const ZipListing listing = readZipListing(archive);
        QVERIFY2(listing.ok, qPrintable(listing.error));
        QCOMPARE(listing.entries.size(), 1);
    }

    void unreadableArchivesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("just some text that is long enough to look at");
        // The first 40 bytes end before the central directory, so there is no end record to find.
        QTest::newRow("cut short") << testZipBytes({{"a.txt", "hello", 0100644}}).left(40);
        QByteArray lying = testZipBytes({{"a.txt", "hello", 0100644}});
        // The end record starts 22 bytes before the end; the total count is at offset 10 and the
        // count for this disk at 8. Both are changed alike, so the refusal cannot come from a
        // difference between them.
        lying[lying.size() - 22 + 10] = 9; // says 9 entries, holds 1
        lying[lying.size() - 22 + 8] = 9;
        QTest::newRow("entry count too high") << lying;
        // unzip walks every record of the central directory, whatever the count
        // says: a link hidden behind a count of 1 would still be unpacked.
        QByteArray hiding = testZipBytes({{"a.txt", "hello", 0100644}, {"pkg/link", "/etc", 0120777}});
        hiding[hiding.size() - 22 + 10] = 1;
        hiding[hiding.size() - 22 + 8] = 1;
        QTest::newRow("entry count too low, hiding a link") << hiding;
        // unzip takes the last end record signature that leaves room for a whole
        // record, even one whose comment does not fit; it must not be passed over.
        QTest::newRow("end record signature in the comment")
            << testZipBytes({{"a.txt", "x", 0100644}}, QByteArray(),
                            QByteArray("comment with PK\x05\x06 inside and a record's worth after it"));
        QTest::newRow("second directory in the comment, listing a link") << directoryHiddenInComment();
        QByteArray farZip64 = testZipBytes({{"a.txt", "hello", 0100644}});
        QByteArray locator;
        testZipPut32(locator, 0x07064b50);
        testZipPut32(locator, 0);
        // The 64-bit offset is written low half first. It still fits a signed number, but adding
        // the 56 bytes of a zip64 end record to it would overflow.
        testZipPut32(locator, 0xFFFFFFF0u); // the zip64 end record "at" 2^63 - 16
        testZipPut32(locator, 0x7FFFFFFFu);
        testZipPut32(locator, 1);
        // The locator belongs directly before the end record, which stays the last 22 bytes, so
        // the offsets counted from the end still hold.
        farZip64.insert(farZip64.size() - 22, locator);
        // Counts of 0xFFFF tell the reader to look for the real values in the zip64 end record,
        // which leads it to the locator.
        farZip64[farZip64.size() - 22 + 8] = farZip64[farZip64.size() - 22 + 9] = '\xff';
        farZip64[farZip64.size() - 22 + 10] = farZip64[farZip64.size() - 22 + 11] = '\xff';
        QTest::newRow("zip64 end record beyond any file") << farZip64;
    }
    void unreadableArchivesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        const QString archive = path("broken.zip");
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing writes out buffered bytes before the two functions open the file themselves.
        file.close();
        QVERIFY(!readZipListing(archive).ok);
        QVERIFY(!zipRefusalReason(archive).isEmpty());
    }

    void missingArchiveIsRefused()
    {
        // A file that cannot be opened must give a reason, because an empty string would mean that
        // it may be unpacked.
        QVERIFY(!zipRefusalReason(path("absent.zip")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestZipListing)
#include "tst_ziplisting.moc"
