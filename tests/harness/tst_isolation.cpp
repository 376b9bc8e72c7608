// Every test runs in a throw-away HOME/XDG/system-settings folder (tests/run-isolated).
// This pins that: a test that could see the real home would read or damage a user's
// settings, downloads and cached catalogue.
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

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

    void timeZoneIsFixed()
    {
        QCOMPARE(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Berlin"));
    }
};

QTEST_GUILESS_MAIN(TestIsolation)
#include "tst_isolation.moc"
