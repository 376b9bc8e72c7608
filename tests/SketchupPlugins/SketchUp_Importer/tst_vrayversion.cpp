#include "VRayVersionQuery.h"

#include <QtTest>

#include <cstdlib>

// Runs twice: with the host's "sketchup" library stand-in on RUBYLIB (the extension list
// decides) and without it (the interpreter error gives the current version).
class TestVRayVersion : public QObject
{
    Q_OBJECT

private slots:
    void fromExtensionList_data();
    void fromExtensionList();
    void withoutSketchupLibrary();
};

void TestVRayVersion::fromExtensionList_data()
{
    QTest::addColumn<QByteArray>("extensions");
    QTest::addColumn<double>("version");
    QTest::newRow("none installed") << QByteArray() << 42002.0;
    QTest::newRow("3.6") << QByteArray("V-Ray for SketchUp=3.60.03") << 36000.0;
    QTest::newRow("exactly 3.6") << QByteArray("V-Ray for SketchUp=3.6") << 36000.0;
    QTest::newRow("older, among others") << QByteArray("Sandbox Tools=2.2.0;V-Ray for SketchUp=2.0") << 36000.0;
    QTest::newRow("4.2") << QByteArray("V-Ray for SketchUp=4.20.02") << 42002.0;
    QTest::newRow("3.61") << QByteArray("V-Ray for SketchUp=3.61") << 42002.0;
    QTest::newRow("another renderer") << QByteArray("V-Ray=3.0") << 42002.0;
    QTest::newRow("name case counts") << QByteArray("v-ray for sketchup=3.0") << 42002.0;
}

void TestVRayVersion::fromExtensionList()
{
    QFETCH(QByteArray, extensions);
    QFETCH(double, version);
    if (!qEnvironmentVariableIsSet("RUBYLIB"))
        QSKIP("runs with the sketchup stand-in on RUBYLIB");
    qputenv("SKETCHUP_EXTENSIONS", extensions);
    QCOMPARE(queryVRayVersion(), version);
}

void TestVRayVersion::withoutSketchupLibrary()
{
    if (qEnvironmentVariableIsSet("RUBYLIB"))
        QSKIP("runs without the sketchup stand-in");
    qputenv("SKETCHUP_EXTENSIONS", "V-Ray for SketchUp=3.60.03");
    QCOMPARE(queryVRayVersion(), kVRayVersionCurrent);
    QCOMPARE(queryVRayVersion(), kVRayVersionCurrent); // the interpreter stays usable
}

QTEST_GUILESS_MAIN(TestVRayVersion)
#include "tst_vrayversion.moc"
