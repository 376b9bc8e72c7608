/*
 * Checks the hand-off helpers that need no window: the binary drop payload, the package and bundle
 * list paths, the list file, the drag threshold and the filled drop record. The payload is built
 * twice, once by AllocateDropdata through layOut and once by expectedPayload, and the two are
 * compared byte by byte. A slot with a _data partner runs once per row of that table. initTestCase
 * has to succeed first, since the slots that touch the disk use the folders it prepares.
 */
#include "HandOffFixture.h"
#include "HelperFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The documented layout, written out byte by byte without the code under test.
void appendLe64(QByteArray &out, qint64 value)
{
    // The unsigned copy makes the right shift well defined for negative values too. A value of 3
    // comes out as 03 followed by seven 00 bytes.
    const quint64 v = quint64(value);
    for (int shift = 0; shift < 64; shift += 8)
        out.append(char((v >> shift) & 0xff));
}

// Writes one 32-bit little-endian unit per code point, then fills the field. fieldChars includes
// the terminator, so a text may hold at most fieldChars - 1 code points: "chair" in a field of 90
// gives 5 units and 85 zero units, 360 bytes in all.
void appendUtf32Le(QByteArray &out, const QString &text, int fieldChars)
{
    int written = 0;
    for (int i = 0; i < text.size(); ++i) {
        uint code = text.at(i).unicode();
        // The bound check keeps a high surrogate at the very end from reading past the text; it is
        // then written as a unit of its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            // The pair was consumed as one code point, so its second half must not be written
            // again.
            ++i;
        }
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((code >> shift) & 0xff));
        ++written;
    }
    // NUL terminator and zero fill; a field of -1 characters is a script: one NUL.
    const int pad = fieldChars < 0 ? 1 : fieldChars - written;
    out.append(QByteArray(pad * 4, '\0'));
}

// Counts code points, not QChars: a surrogate pair is 1 here but 2 in text.size(). The terminator
// is not included.
int wideLength(const QString &text)
{
    return text.toUcs4().size();
}

// Six 64-bit words, 48 bytes, form the header; the fifth is the record count. The records follow
// without gaps, each as long as its own script requires.
QByteArray expectedPayload(qint64 kind, const QVector<NimraDropRecord> &records)
{
    QByteArray out;
    appendLe64(out, kind);
    appendLe64(out, 1);
    appendLe64(out, 0);
    appendLe64(out, 0);
    appendLe64(out, records.size());
    appendLe64(out, 0);
    for (const NimraDropRecord &r : records) {
        appendUtf32Le(out, r.packageName, 90);
        appendUtf32Le(out, r.extension, 6);
        appendUtf32Le(out, r.fbxPath, 256);
        // The length leaves out the NUL that the script field still carries: an empty script has
        // length 0 and takes 4 bytes.
        appendLe64(out, wideLength(r.script));
        appendLe64(out, 0);
        appendUtf32Le(out, r.script, -1);
    }
    return out;
}

// Returns the payload as a byte array and frees the buffer, which belongs to the caller. An empty
// result means a refusal that also set the buffer to null.
QByteArray layOut(tagNIMRA_DROPDATA &data, qint64 *sizeOut = nullptr)
{
    // Starts at a value that is not null, so a refusal that leaves the pointer untouched shows up
    // as "not null" below.
    char *buffer = reinterpret_cast<char *>(1);
    const qint64 size = HelperFunctions::AllocateDropdata(&data, &buffer);
    if (sizeOut)
        *sizeOut = size;
    if (size == 0)
        return buffer ? QByteArray("not null") : QByteArray();
    QByteArray bytes(buffer, int(size));
    delete[] buffer;
    return bytes;
}

} // namespace

// QTest keeps table cells in QVariants, so both types must be known to the meta-type system. The
// macro has to stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(NimraDropRecord)
Q_DECLARE_METATYPE(QVector<NimraDropRecord>)

class TestHelperFunctions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void payloadLayout_data();
    void payloadLayout();
    void payloadRefusesOversizeTexts_data();
    void payloadRefusesOversizeTexts();

    void packagePath_data();
    void packagePath();
    void bundleListPath_data();
    void bundleListPath();
    void bundleListFile();
    void bundleListFileUnwritable();

    void dragStart_data();
    void dragStart();

    void dropRecord_data();
    void dropRecord();

private:
    HandOffFixture m_fixture;
};

void TestHelperFunctions::initTestCase()
{
    // When this fails, QtTest skips the remaining slots, so none of them runs without its folders.
    QVERIFY(m_fixture.setUp());
}

void TestHelperFunctions::payloadLayout_data()
{
    QTest::addColumn<qint64>("kind");
    QTest::addColumn<QVector<NimraDropRecord>>("records");

    QTest::newRow("model") << qint64(HelperFunctions::DropGeometry)
                           << QVector<NimraDropRecord>{{"chair", "zip", "/x/chair\\chair.fbx", "print 1\n"}};
    // The name has 8 code points but 9 QChars, because its last character is a surrogate pair.
    // Counting QChars would pad the field with 81 units instead of 82.
    QTest::newRow("material, wide characters")
        << qint64(HelperFunctions::DropMaterial)
        << QVector<NimraDropRecord>{{QString::fromUtf8("Stuhl_\xc3\xa4\xf0\x9f\xaa\x91"), "ZIP",
                                     QString::fromUtf8("/x/\xe6\xa4\x85\\a.fbx"),
                                     QString::fromUtf8("-- \xf0\x9f\xaa\x91 \"q\"\n")}};
    // The empty script in the middle shows that the next record starts right after a lone NUL. The
    // size is 48 + 3 * 1424 + 4 * (3 + 1 + 13) = 4388 bytes.
    QTest::newRow("bundle of three")
        << qint64(HelperFunctions::DropBundle)
        << QVector<NimraDropRecord>{{"a", "zip", "/e/a\\a.fbx", "s1"},
                                    {"bb", "zip", "/e/bb\\bb.fbx", ""},
                                    {"ccc", "zip", "/e/ccc\\ccc.fbx", "third script"}};
    // 89, 5 and 255 characters each leave exactly one unit for the NUL in fields of 90, 6 and 256.
    // The script has no fixed field, so 3000 characters are fine.
    QTest::newRow("longest texts that fit")
        << qint64(HelperFunctions::DropGeometry)
        << QVector<NimraDropRecord>{{QString(89, 'n'), QString(5, 'e'), QString(255, 'p'), QString(3000, 's')}};
}

void TestHelperFunctions::payloadLayout()
{
    QFETCH(qint64, kind);
    QFETCH(QVector<NimraDropRecord>, records);
    tagNIMRA_DROPDATA data;
    data.kind = kind;
    data.records = records;
    qint64 size = 0;
    const QByteArray bytes = layOut(data, &size);

    qint64 expectedSize = 48;
    // The fixed part of a record is 4 * (90 + 6 + 256) + 2 * 8 = 1424 bytes. With the 8 characters
    // of "print 1\n" the first row comes to 48 + 1424 + 36 = 1508.
    for (const NimraDropRecord &r : records)
        expectedSize += 1424 + 4 * (wideLength(r.script) + 1);
    // Must come before the byte loop, which indexes both arrays up to the expected size.
    QCOMPARE(size, expectedSize);

    const QByteArray expected = expectedPayload(kind, records);
    // Holds the test's own builder to the same arithmetic, so a slip there is not blamed on the
    // helper.
    QCOMPARE(expected.size(), int(expectedSize));
    // Compared one by one so that a failure names the offset: byte 48, for example, is the start
    // of the first record's name.
    for (int i = 0; i < expected.size(); ++i) {
        if (bytes.at(i) != expected.at(i))
            QFAIL(qPrintable(QStringLiteral("byte %1 is 0x%2, want 0x%3")
                                 .arg(i).arg(quint8(bytes.at(i)), 2, 16, QLatin1Char('0'))
                                 .arg(quint8(expected.at(i)), 2, 16, QLatin1Char('0'))));
    }
}

void TestHelperFunctions::payloadRefusesOversizeTexts_data()
{
    QTest::addColumn<NimraDropRecord>("record");
    QTest::newRow("name of 90") << NimraDropRecord{QString(90, 'n'), "zip", "p", "s"};
    // 89 characters and one surrogate pair make 90 code points, which leaves no room for the
    // terminator.
    QTest::newRow("name of 89 plus one wide character")
        << NimraDropRecord{QString(89, 'n') + QString::fromUtf8("\xf0\x9f\xaa\x91"), "zip", "p", "s"};
    QTest::newRow("extension of 6") << NimraDropRecord{"n", "zipzip", "p", "s"};
    QTest::newRow("path of 256") << NimraDropRecord{"n", "zip", QString(256, 'p'), "s"};
    // A reader that stops at the first NUL would see only "a", so such a text is refused and not
    // cut short.
    QTest::newRow("NUL in the name") << NimraDropRecord{QString("a") + QChar(0) + "b", "zip", "p", "s"};
    QTest::newRow("NUL in the script") << NimraDropRecord{"n", "zip", "p", QString("x") + QChar(0)};
}

void TestHelperFunctions::payloadRefusesOversizeTexts()
{
    QFETCH(NimraDropRecord, record);
    tagNIMRA_DROPDATA data;
    data.kind = HelperFunctions::DropGeometry;
    // The bad record comes second: one unfit text refuses the whole payload, even after a good
    // record.
    data.records = {{"ok", "zip", "p", "s"}, record};
    // Neither a valid size nor 0, so the 0 checked below must come from the call.
    qint64 size = -1;
    QCOMPARE(layOut(data, &size), QByteArray());
    QCOMPARE(size, qint64(0));
    // Null data gives 0 as well. size only lends its storage as the out pointer here, so its own
    // check has to come first.
    QCOMPARE(HelperFunctions::AllocateDropdata(nullptr, reinterpret_cast<char **>(&size)), qint64(0));
}

void TestHelperFunctions::packagePath_data()
{
    QTest::addColumn<QString>("extractPath");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<int>("spelling");
    QTest::addColumn<QString>("path");
    // The two spellings differ only in the case of the extension's first letter, which names two
    // different files on a case-sensitive file system.
    QTest::newRow("drag") << "/e/chair" << "chair" << int(HelperFunctions::DragSpelling) << "/e/chair/chair.Kelpakthorn";
    QTest::newRow("merge") << "/e/chair" << "chair" << int(HelperFunctions::MergeSpelling) << "/e/chair/chair.kelpakthorn";
    // On Linux a backslash is a character of a folder's name; Windows would give "C:/e/chair/...".
    QTest::newRow("backslashes") << "/e/back\\slash" << "chair" << int(HelperFunctions::DragSpelling)
                                 << "/e/back\\slash/chair.Kelpakthorn";
}

void TestHelperFunctions::packagePath()
{
    QFETCH(QString, extractPath);
    QFETCH(QString, baseName);
    QFETCH(int, spelling);
    QFETCH(QString, path);
    QCOMPARE(HelperFunctions::packageFilePath(extractPath, baseName, HelperFunctions::PackageSpelling(spelling)), path);
}

void TestHelperFunctions::bundleListPath_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "Kitchen set" << "Kitchen set.Orvundhaven";
    // Separators and control characters turn into "_", so a title cannot lead into another folder.
    QTest::newRow("slash") << "Tables/Chairs" << "Tables_Chairs.Orvundhaven";
    QTest::newRow("backslash") << "..\\up" << ".._up.Orvundhaven";
    QTest::newRow("line break and NUL") << QString("a\nb") + QChar(0) << "a_b_.Orvundhaven";
    // These titles name no file of their own, and an empty fileName stands for the empty path
    // expected in return.
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("dot") << "." << "";
    QTest::newRow("empty") << "" << "";
}

void TestHelperFunctions::bundleListPath()
{
    QFETCH(QString, title);
    QFETCH(QString, fileName);
    const QString path = HelperFunctions::bundleListFilePath(QStringLiteral("/e"), title);
    QCOMPARE(path, fileName.isEmpty() ? QString() : QStringLiteral("/e/") + fileName);
}

void TestHelperFunctions::bundleListFile()
{
    const QString path = HelperFunctions::bundleListFilePath(HelperClass::getExtractDir(), QStringLiteral("Set/One"));
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(HelperClass::getExtractDir()).absoluteFilePath());
    {
        // The new list is 19 + 21 + 19 = 59 bytes long, so without truncation 441 of these 500
        // bytes would trail it. The inner scope closes the file before it is rewritten.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(500, 'x'));
    }
    // The list holds one path per line, so the third member would break into two. It is left out
    // and the write still succeeds.
    const QStringList members = {
        QStringLiteral("/e/a/a.Kelpakthorn"), QString::fromUtf8("/e/\xc3\xa4/\xc3\xa4.Kelpakthorn"),
        QStringLiteral("/e/bad\n/x.Kelpakthorn"), QStringLiteral("/e/c/c.Kelpakthorn")};
    QString why;
    QVERIFY(HelperFunctions::writeBundleListFile(path, members, &why));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("/e/a/a.Kelpakthorn\n/e/\xc3\xa4/\xc3\xa4.Kelpakthorn\n/e/c/c.Kelpakthorn\n"));
}

void TestHelperFunctions::bundleListFileUnwritable()
{
    QString why;
    QVERIFY(!HelperFunctions::writeBundleListFile(QString(), {QStringLiteral("/e/a.Kelpakthorn")}, &why));
    QVERIFY(!why.isEmpty());
    // Cleared so that the first failure's reason cannot satisfy the last check.
    why.clear();
    const QString folder = m_fixture.rootPath(QStringLiteral("folder.Orvundhaven"));
    // A directory at that path makes opening it for writing fail, whatever the user's rights.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!HelperFunctions::writeBundleListFile(folder, {}, &why));
    QVERIFY(why.contains(folder));
}

void TestHelperFunctions::dragStart_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("start");
    // The distance is the sum of both axes: 5 + 4 = 9 is too short, 5 + 5 = 10 in the next row
    // starts the drag.
    QTest::newRow("distance 9") << int(Qt::LeftButton) << QPoint(105, 104) << QPoint(100, 100) << false;
    QTest::newRow("distance 10") << int(Qt::LeftButton) << QPoint(105, 105) << QPoint(100, 100) << true;
    QTest::newRow("backwards") << int(Qt::LeftButton) << QPoint(90, 100) << QPoint(100, 100) << true;
    // An x of 0 counts as no press, although the distance would be 300 + 200.
    QTest::newRow("no press recorded") << int(Qt::LeftButton) << QPoint(300, 300) << QPoint(0, 100) << false;
    QTest::newRow("right button") << int(Qt::RightButton) << QPoint(200, 200) << QPoint(100, 100) << false;
    // The left button is looked for among the held ones; it need not be the only one.
    QTest::newRow("left with right") << int(Qt::LeftButton | Qt::RightButton) << QPoint(200, 200) << QPoint(100, 100) << true;
}

void TestHelperFunctions::dragStart()
{
    QFETCH(int, buttons);
    QFETCH(QPoint, position);
    QFETCH(QPoint, press);
    QFETCH(bool, start);
    QCOMPARE(HelperFunctions::isDragStart(Qt::MouseButtons(buttons), position, &press), start);
    QVERIFY(!HelperFunctions::isDragStart(Qt::MouseButtons(buttons), position, nullptr));
}

void TestHelperFunctions::dropRecord_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("filled");
    const QByteArray good("<a type=\"model\"><Material><map type=\"diffuse\" name=\"d.png\"/></Material></a>");
    QTest::newRow("zip") << "zip" << good << true;
    QTest::newRow("ZIP") << "ZIP" << good << true;
    QTest::newRow("rar") << "rar" << good << false;
    // The element is never closed, so the XML cannot be parsed.
    QTest::newRow("unreadable description") << "zip" << QByteArray("<a>") << false;
}

void TestHelperFunctions::dropRecord()
{
    QFETCH(QString, extension);
    QFETCH(QByteArray, xml);
    QFETCH(bool, filled);
    const QString folder = HelperClass::getExtractDir() + QStringLiteral("/chair_pkg");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/chair.xml"));
    // The rows share this file, so the short "<a>" must not keep the tail of a longer description.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml);
    // Closing flushes the text, which the helper reads from disk next.
    file.close();

    NimraDropRecord record;
    QObject parent;
    QCOMPARE(HelperFunctions::fillDropRecord(&parent, folder, QStringLiteral("chair"), extension, record), filled);
    // The parent must end up without children, on success and on refusal alike.
    QVERIFY(parent.children().isEmpty());
    if (!filled)
        return;
    QCOMPARE(record.packageName, QStringLiteral("chair"));
    // The extension keeps the caller's case: "ZIP" is accepted and stays "ZIP".
    QCOMPARE(record.extension, extension);
    // The last separator is a backslash even on Linux, as in the payload rows above.
    QCOMPARE(record.fbxPath, folder + QStringLiteral("\\chair.fbx"));
    QVERIFY(record.script.contains(QStringLiteral("kivDiffuseMapNode = @\"%1/maps_1/d.png\"").arg(folder)));
    QVERIFY(record.script.endsWith(QLatin1String("id:#kivGlobalError\n")));
}

QTEST_GUILESS_MAIN(TestHelperFunctions)
#include "tst_helperFunctions.moc"
