/*
 * Checks the paths, list files and binary drop payload that HelperFunctions produces for unpacked
 * packages and bundles. Each test has the shared fixture write package folders to disk and
 * register matching records in the global store, then calls HelperFunctions and compares the
 * result with names, file contents or bytes at fixed offsets. The store is emptied after each
 * test, but the files stay until the fixture's temporary folder goes, so a test that checks for a
 * file should use a name of its own.
 */
#include "HandOffFixture.h"
#include "HelperFunctions.h"

#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kModelXml = HandOffFixture::modelXml();
const QByteArray kMaterialXml = HandOffFixture::materialXml();

// Any offset will do, aligned or not, but eight bytes must remain from there; nothing here checks
// that.
qint64 le64(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint64>(bytes.constData() + offset);
}

// A NUL-terminated UTF-32LE text of the payload.
QString wideText(const QByteArray &bytes, int offset)
{
    QVector<uint> chars;
    // A text without a terminator ends at the last full group of four bytes, and an offset past
    // the end gives an empty text, so a short payload shows up as a failed comparison instead of a
    // read beyond the buffer.
    for (int at = offset; at + 4 <= bytes.size(); at += 4) {
        const uint c = qFromLittleEndian<quint32>(bytes.constData() + at);
        if (c == 0)
            break;
        chars.append(c);
    }
    return QString::fromUcs4(chars.constData(), chars.size());
}

} // namespace

class TestHandOffAssets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sketchUpSingleAsset();
    void sketchUpBundleList();
    void sketchUpBundleFallsBackToFirstMember();
    void sketchUpEmptyBundleWithoutListOffersNothing();
    void mergeAndDragSpellings();
    void mergePathsKeepBackslashesOfFolderNames();

    void maxPayload_data();
    void maxPayload();
    void maxRefusals_data();
    void maxRefusals();

private:
    HandOffFixture m_fixture;
};

void TestHandOffAssets::initTestCase()
{
    // A failure here makes Qt Test skip all the tests, which depend on these folders and settings.
    QVERIFY(m_fixture.setUp());
}

void TestHandOffAssets::cleanup()
{
    // Deletes the records as well, so a pointer from makeAsset() or makeBundle() is valid only
    // within the test that made it.
    m_fixture.clear();
}

void TestHandOffAssets::sketchUpSingleAsset()
{
    AssetClass *chair = m_fixture.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL);
    QCOMPARE(HelperFunctions::sketchUpUrls(chair),
             (QList<QUrl>{QUrl::fromLocalFile(HelperClass::getExtractDir() + QStringLiteral("/chair_pkg/chair.Kelpakthorn"))}));
}

void TestHandOffAssets::sketchUpBundleList()
{
    QList<AssetClass *> members;
    AssetClass *bundle = m_fixture.makeBundle(QStringLiteral("Kitchen/Set"), 3, &members);
    // The slash in the title would name a subfolder, so the list's file name has an underscore in
    // its place.
    const QString list = HelperClass::getExtractDir() + QStringLiteral("/Kitchen_Set.Orvundhaven");
    QCOMPARE(HelperFunctions::sketchUpUrls(bundle), (QList<QUrl>{QUrl::fromLocalFile(list)}));

    QFile file(list);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (const AssetClass *member : members)
        expected += (member->getFileExtractPath() + QLatin1Char('/') + member->getFileExtractCorrectName(true)
                     + QStringLiteral(".Kelpakthorn\n")).toUtf8();
    QCOMPARE(file.readAll(), expected);
    // One line end per member, the last one included.
    QCOMPARE(expected.count('\n'), 3);
}

void TestHandOffAssets::sketchUpBundleFallsBackToFirstMember()
{
    QList<AssetClass *> members;
    // The title ".." is refused as a file name, so no list is written and the first member's own
    // path is offered instead.
    AssetClass *bundle = m_fixture.makeBundle(QStringLiteral(".."), 2, &members);
    // Must be registered before the call that prints the warning; the test fails if the message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be a file name")));
    QCOMPARE(HelperFunctions::sketchUpUrls(bundle), (QList<QUrl>{QUrl::fromLocalFile(
                               HelperFunctions::packageFilePath(members.first(), HelperFunctions::DragSpelling))}));
    // The name that the title would have given: ".." followed by ".Orvundhaven".
    QVERIFY(!QFile::exists(HelperClass::getExtractDir() + QStringLiteral("/...Orvundhaven")));
}

void TestHandOffAssets::sketchUpEmptyBundleWithoutListOffersNothing()
{
    AssetClass *bundle = m_fixture.makeBundle(QStringLiteral(".."), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no member to hand over instead")));
    QVERIFY(HelperFunctions::sketchUpUrls(bundle).isEmpty());
    // The hand-off reports the same case in its result: an empty path together with a text in
    // problem.
    const HelperFunctions::BundleHandOff handOff = HelperFunctions::bundleHandOff(bundle, HelperFunctions::MergeListFolder);
    QVERIFY(handOff.path.isEmpty());
    QVERIFY(!handOff.problem.isEmpty());
}

void TestHandOffAssets::mergeAndDragSpellings()
{
    AssetClass *chair = m_fixture.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL);
    // The two spellings differ only in the case of the extension's first letter, so these
    // comparisons must stay case-sensitive.
    QVERIFY(HelperFunctions::packageFilePath(chair, HelperFunctions::MergeSpelling).endsWith(QLatin1String("/chair.kelpakthorn")));
    QVERIFY(HelperFunctions::packageFilePath(chair, HelperFunctions::DragSpelling).endsWith(QLatin1String("/chair.Kelpakthorn")));
}

// On Linux "\\" is a character of a folder's name, not a separator: Merge keeps
// it in the list file's folder and in the members' package paths.
void TestHandOffAssets::mergePathsKeepBackslashesOfFolderNames()
{
    const QString saved = HelperClass::getExtractDir();
    HelperClass::setExtractDir(m_fixture.rootPath(QStringLiteral("ex\\tract")));
    QVERIFY(QDir().mkpath(HelperClass::getExtractDir()));
    QList<AssetClass *> members;
    AssetClass *bundle = m_fixture.makeBundle(QStringLiteral("Set"), 1, &members);
    const HelperFunctions::BundleHandOff merge = HelperFunctions::bundleHandOff(bundle, HelperFunctions::MergeListFolder);
    const QString package = HelperFunctions::packageFilePath(members.first(), HelperFunctions::MergeSpelling);
    // Both results were computed while the changed folder was set. The setting is global and a
    // failed check returns at once, so it is restored before the comparisons.
    HelperClass::setExtractDir(saved);
    QCOMPARE(merge.path, m_fixture.rootPath(QStringLiteral("ex\\tract/Set.Orvundhaven")));
    QVERIFY(QFile::exists(merge.path));
    QCOMPARE(package, m_fixture.rootPath(QStringLiteral("ex\\tract/%1/part0.kelpakthorn").arg(members.first()->getFileName())));
    QVERIFY(QFile::exists(QFileInfo(package).path() + QStringLiteral("/part0.fbx")));
    QFile list(merge.path);
    QVERIFY(list.open(QIODevice::ReadOnly));
    // The list's lines use the capital spelling even for a merge, unlike the package path above.
    QCOMPARE(list.readAll(), (QFileInfo(package).path() + QStringLiteral("/part0.Kelpakthorn\n")).toUtf8());
}

void TestHandOffAssets::maxPayload_data()
{
    // The members column is read only for the bundle row; the other rows build a single asset.
    QTest::addColumn<qint64>("type");
    QTest::addColumn<int>("members");
    QTest::addColumn<qint64>("kind");
    QTest::newRow("scan") << qint64(AssetBasic::SCAN) << 0 << qint64(HelperFunctions::DropGeometry);
    QTest::newRow("model") << qint64(AssetBasic::MODEL) << 0 << qint64(HelperFunctions::DropGeometry);
    QTest::newRow("material") << qint64(AssetBasic::MATERIAL) << 0 << qint64(HelperFunctions::DropMaterial);
    QTest::newRow("bundle of three") << qint64(AssetBasic::BUNDLE) << 3 << qint64(HelperFunctions::DropBundle);
}

void TestHandOffAssets::maxPayload()
{
    QFETCH(qint64, type);
    QFETCH(int, members);
    QFETCH(qint64, kind);
    QList<AssetClass *> packages;
    AssetClass *asset = nullptr;
    if (type == AssetBasic::BUNDLE) {
        asset = m_fixture.makeBundle(QStringLiteral("Trio"), members, &packages);
    } else {
        asset = m_fixture.makeAsset(QStringLiteral("thing_pkg"), QStringLiteral("thing"), type,
                          type == AssetBasic::MATERIAL ? kMaterialXml : kModelXml);
        // A single asset counts as its own only package, so one loop checks both shapes.
        packages << asset;
    }
    QObject parent;
    QByteArray payload;
    QVERIFY(HelperFunctions::buildDropPayload(&parent, asset, payload));

    // The fixed part takes 48 bytes, with the kind at 0 and the number of packages at 32; the
    // first package record follows it.
    QCOMPARE(le64(payload, 0), kind);
    QCOMPARE(le64(payload, 8), qint64(1));
    QCOMPARE(le64(payload, 32), qint64(packages.size()));
    qint64 expectedSize = 48;
    int at = 48;
    // Records follow in member order. Within one, the base name is at 0, the extension at 360, the
    // FBX path at 384, the script's length at 1408 and the script at 1424.
    for (AssetClass *package : qAsConst(packages)) {
        const QString extractPath = package->getFileExtractPath();
        const QString base = package->getFileExtractCorrectName(true);
        QCOMPARE(wideText(payload, at), base);
        QCOMPARE(wideText(payload, at + 360), QStringLiteral("zip"));
        QCOMPARE(wideText(payload, at + 384), extractPath + QLatin1Char('\\') + base + QStringLiteral(".fbx"));
        const qint64 length = le64(payload, at + 1408);
        const QString script = wideText(payload, at + 1424);
        // The length counts code points without the terminator. A QString stores characters above
        // U+FFFF as two units, so its own size could differ.
        QCOMPARE(qint64(script.toUcs4().size()), length);
        QVERIFY(script.contains(QStringLiteral("%1/maps_1/").arg(extractPath)) || type == AssetBasic::MATERIAL);
        QVERIFY(script.endsWith(type == AssetBasic::MATERIAL ? QLatin1String("kivImportHandler()\n")
                                                             : QLatin1String("id:#kivGlobalError\n")));
        expectedSize += 1424 + 4 * (length + 1);
        // The extra one is the script's terminator. A script of 10 characters makes a record of
        // 1424 + 44 = 1468 bytes, so the second record would start at 1516.
        at += 1424 + 4 * int(length + 1);
    }
    // An exact match, so nothing may follow the last record.
    QCOMPARE(qint64(payload.size()), expectedSize);
}

void TestHandOffAssets::maxRefusals_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("unpacked");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("printsParserFailure");
    // This row differs from the accepted scan of maxPayload() only in its extension; the rows
    // below likewise change one property each.
    QTest::newRow("scan packed as rar") << "rar" << qint64(AssetBasic::SCAN) << true << kModelXml << false;
    QTest::newRow("unknown type") << "zip" << qint64(AssetBasic::UNKNOWN) << true << kModelXml << false;
    QTest::newRow("not unpacked") << "zip" << qint64(AssetBasic::MODEL) << false << kModelXml << false;
    QTest::newRow("unreadable description") << "zip" << qint64(AssetBasic::MODEL) << true << QByteArray("<a") << true;
}

void TestHandOffAssets::maxRefusals()
{
    QFETCH(QString, extension);
    QFETCH(qint64, type);
    QFETCH(bool, unpacked);
    QFETCH(QByteArray, xml);
    QFETCH(bool, printsParserFailure);
    AssetClass *asset = m_fixture.makeAsset(QStringLiteral("odd_pkg"), QStringLiteral("odd"), type, xml, extension);
    // makeAsset() marks the asset as unpacked and writes its files, so in the "not unpacked" row
    // the refusal has to come from this flag, not from missing files.
    asset->setFileExtractedStatus(unpacked);
    if (printsParserFailure)
        QTest::ignoreMessage(QtDebugMsg, "xmlParser return false");
    QObject parent;
    // Filled beforehand to show that a refused call leaves the caller's buffer as it was.
    QByteArray payload("untouched");
    QVERIFY(!HelperFunctions::buildDropPayload(&parent, asset, payload));
    QCOMPARE(payload, QByteArray("untouched"));
}

QTEST_GUILESS_MAIN(TestHandOffAssets)
#include "tst_handOffAssets.moc"
