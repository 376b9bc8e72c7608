// The program as a user starts it: the update check with the maintenance-tool
// stand-in in each of its answers, and the option that skips it in any letter
// case and position. The main window has been built once its debug log exists.
// A request to end (SIGTERM, SIGINT, SIGHUP) ends it as a close of its window does.
#include "RegistryHelperClass.h"
#include "TestFiles.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class CorvaneMainTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    QString m_debugLog;

    QString toolLog() const { return m_install.filePath(QStringLiteral("maintenancetool.log")); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
        QVERIFY(m_install.isValid());
        const QString tool = m_install.filePath(QStringLiteral("maintenancetool"));
        QVERIFY(QFile::copy(QStringLiteral(CORVANE_MAINTENANCE_TOOL), tool));
        // Must come before the QSettings object below, since a changed path does not affect
        // objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH"));
        QSettings system(QSettings::SystemScope, QStringLiteral("Pravik"), QStringLiteral("Corvane"));
        system.setValue(QStringLiteral("install/path"), m_install.path());
        // Another process reads these values, so they have to be on disk before the first start.
        system.sync();
        QCOMPARE(HelperClass::getInstallMaintenance(), tool);
        m_debugLog = HelperClass::getDebugDir() + QStringLiteral("/_Quessel_Loggs.log");
    }

    void init()
    {
        // Both logs are awaited by existence, so one left by an earlier row would satisfy the wait
        // at once.
        QFile::remove(toolLog());
        QFile::remove(m_debugLog);
    }

    void start_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("windowBuilt");
        // The mode is "updates" although no check is expected: if the option were ignored, the
        // dialog would hold the window back and the row would fail.
        QTest::newRow("--no-check") << QStringList{"--no-check"} << "updates" << false << true;
        QTest::newRow("upper case, after another option") << QStringList{"--debug", "--NO-CHECK"} << "updates" << false
                                                          << true;
        QTest::newRow("no updates") << QStringList{} << "none" << true << true;
        QTest::newRow("a tool that floods its pipes") << QStringList{"--Debug"} << "flood" << true << true;
        // the dialog waits for its button: no window meanwhile
        QTest::newRow("updates available") << QStringList{} << "updates" << true << false;
    }
    void start()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mode);
        QFETCH(bool, checked);
        QFETCH(bool, windowBuilt);
        QVERIFY(testfiles::writeFile(m_install.filePath(QStringLiteral("maintenancetool.mode")), mode.toUtf8()));

        // A failed check returns from this function early; the destructor then kills a program
        // still running.
        QProcess corvane;
        corvane.setProcessChannelMode(QProcess::ForwardedChannels);
        corvane.start(QStringLiteral(CORVANE_PROGRAM), arguments);
        QVERIFY(corvane.waitForStarted(5000));
        if (windowBuilt) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_debugLog), 20000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(toolLog()), 10000);
            // The tool log only proves that the tool ran, so a window built wrongly afterwards
            // gets time to show itself.
            QTest::qWait(1500);
            QVERIFY(!QFile::exists(m_debugLog));
        }
        QVERIFY(corvane.state() == QProcess::Running);
        corvane.kill();
        corvane.waitForFinished(5000);

        // A missing log reads as empty, which is what the skipped rows expect.
        QCOMPARE(testfiles::readFile(toolLog()), checked ? QByteArray("--checkupdates\n") : QByteArray());
        if (windowBuilt)
            QVERIFY(testfiles::readFile(m_debugLog).startsWith("SSL_Library_Compiled::Version::"));
    }

    void endsInOrderOnARequestToEnd_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endsInOrderOnARequestToEnd()
    {
        QFETCH(int, signalNumber);
        const QString localSocket = QStringLiteral("/tmp/kivLocalServer_082019");
        QProcess corvane;
        corvane.setProcessChannelMode(QProcess::ForwardedChannels);
        corvane.start(QStringLiteral(CORVANE_PROGRAM), {QStringLiteral("--no-check")});
        QVERIFY(corvane.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_debugLog), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(localSocket), 10000);
        QTest::qWait(300); // the event loop runs

        QCOMPARE(::kill(pid_t(corvane.processId()), signalNumber), 0);
        QVERIFY(corvane.waitForFinished(15000));
        QCOMPARE(corvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(corvane.exitCode(), 0);
        // Its local server was closed, as at the end of a run: the socket file is gone.
        QVERIFY(!QFile::exists(localSocket));
    }
};

QTEST_MAIN(CorvaneMainTest)
#include "tst_corvanemain.moc"
