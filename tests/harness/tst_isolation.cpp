// Every test runs in a throw-away HOME/XDG/system-settings folder (tests/run-isolated).
// This pins that: a test that could see the real home would read or damage a user's
// settings, downloads and cached catalogue.
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One of run-isolated's machine-wide lock files, open; -1 when it cannot be opened.
int openLock(const QString& name)
{
    return ::open(qPrintable(QStringLiteral("/tmp/corvane-test-lock.") + name), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

class TestIsolation : public QObject
{
    Q_OBJECT
private slots:
    void foldersLieInTheTestRoot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("home") << QDir::homePath();
        QTest::newRow("xdg config") << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QTest::newRow("xdg data") << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QTest::newRow("system settings") << qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH");
        QTest::newRow("temp") << QDir::tempPath();
    }
    void foldersLieInTheTestRoot()
    {
        QFETCH(QString, path);
        const QString root = qEnvironmentVariable("CORVANE_TEST_ROOT");
        QVERIFY2(!root.isEmpty(), "the test was not started through run-isolated");
        QVERIFY2(path.startsWith(root + "/"), qPrintable(path + " is outside " + root));
        QVERIFY2(QFileInfo(path).isDir(), qPrintable(path + " does not exist"));
    }

    void userSettingsAreWrittenUnderTheTestRoot()
    {
        QSettings settings(QSettings::UserScope, "Pravik", "Corvane");
        settings.setValue("probe", 1);
        settings.sync();
        QVERIFY(settings.fileName().startsWith(qEnvironmentVariable("CORVANE_TEST_ROOT") + "/"));
    }

    // Two runs that name the same locks in other orders must not each hold one that
    // the other waits for: the locks go in one order, so a run waiting for the first
    // holds none of the later ones.
    void locksAreTakenInOneOrderWhateverTheyAreNamedIn()
    {
        const QString prefix = QStringLiteral("isolation-%1-").arg(QCoreApplication::applicationPid());
        const QString first = prefix + QLatin1Char('a'), second = prefix + QLatin1Char('b');
        const int firstLock = openLock(first);
        const int secondLock = openLock(second);
        QVERIFY(firstLock >= 0 && secondLock >= 0);
        QCOMPARE(::flock(firstLock, LOCK_EX | LOCK_NB), 0);

        QProcess other; // names them the other way round, and waits for the first
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVANE_TEST_LOCKS"), second + QLatin1Char(',') + first);
        other.setProcessEnvironment(environment);
        other.start(QStringLiteral(CORVANE_RUN_ISOLATED_SCRIPT), {QStringLiteral("true")});
        QVERIFY(other.waitForStarted(5000));
        QTest::qWait(700); // time to take what it would take before it blocks
        const bool secondFree = ::flock(secondLock, LOCK_EX | LOCK_NB) == 0;
        ::flock(secondLock, LOCK_UN);
        ::flock(firstLock, LOCK_UN);
        QVERIFY(other.waitForFinished(10000));
        ::close(firstLock);
        ::close(secondLock);
        QFile::remove(QStringLiteral("/tmp/corvane-test-lock.") + first);
        QFile::remove(QStringLiteral("/tmp/corvane-test-lock.") + second);
        QVERIFY2(secondFree, "a run waiting for its first lock held a later one");
        QCOMPARE(other.exitCode(), 0);
    }

    void timeZoneIsFixed()
    {
        QCOMPARE(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Berlin"));
    }
};

QTEST_GUILESS_MAIN(TestIsolation)
#include "tst_isolation.moc"
