#include "VRayVersionQuery.h"

#include <QtTest>

#include <csignal>
#include <cstdlib>

namespace {
void hostHandler(int) {}
} // namespace

// Runs twice: with the host's "sketchup" library stand-in on RUBYLIB (the extension list
// decides) and without it (the interpreter error gives the current version).
class TestVRayVersion : public QObject
{
    Q_OBJECT

private slots:
    void startingTheInterpreterKeepsTheHostsSignalHandlers();
    void fromExtensionList_data();
    void fromExtensionList();
    void withoutSketchupLibrary();
};

// Runs first, so the interpreter starts here. The interpreter takes over signals whose
// handling is the default; a host's own handler it leaves alone anyway.
void TestVRayVersion::startingTheInterpreterKeepsTheHostsSignalHandlers()
{
    const int defaults[] = {SIGINT, SIGPIPE, SIGUSR1, SIGCHLD};
    for (int sig : defaults)
        std::signal(sig, SIG_DFL);
    struct sigaction hangUp = {};
    hangUp.sa_handler = hostHandler;
    sigemptyset(&hangUp.sa_mask);
    QCOMPARE(sigaction(SIGHUP, &hangUp, nullptr), 0);

    queryVRayVersion();

    for (int sig : defaults) {
        struct sigaction after = {};
        sigaction(sig, nullptr, &after);
        QVERIFY2(after.sa_handler == SIG_DFL, qPrintable(QStringLiteral("signal %1 changed").arg(sig)));
    }
    struct sigaction after = {};
    sigaction(SIGHUP, nullptr, &after);
    QVERIFY2(after.sa_handler == hostHandler, "the host's SIGHUP handler was replaced");
}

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
