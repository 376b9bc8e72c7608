// scripts/install-dev writes the development installation that Corvane and
// the tests read as the system scope; this pins that both agree on the file.
#include "RegistryHelperClass.h"
#include "TestFilePermissions.h"

#include <QDomDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

// Runs the install-dev script through bash as a child process and reads its result back through
// HelperClass, the way the application would. Qt Test runs the slots in the order they are
// declared, and they share what lies on disk: the first installs into m_dir and stores a login,
// the second reruns the script over that state and expects the key, the demo password and the
// login to survive. The second slot therefore relies on the first.
class TestInstallDev : public QObject
{
    Q_OBJECT
private:
    QString m_dir = qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH");

    // Returns what the script printed, or an empty string when it does not start, takes longer
    // than 20 seconds, crashes or exits with a code other than 0; its error text then goes to the
    // test log.
    QString runInstallDev()
    {
        QProcess script;
        // Starts from a copy of the current environment because setProcessEnvironment() replaces
        // the whole set, PATH included.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_BUILD_DIR", QStringLiteral(CORVANE_BUILD_DIR));
        script.setProcessEnvironment(environment);
        script.start("bash", {QStringLiteral(CORVANE_SOURCE_DIR "/scripts/install-dev"), m_dir});
        if (!script.waitForFinished(20000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
            qWarning("%s", script.readAllStandardError().constData());
            return QString();
        }
        return QString::fromUtf8(script.readAllStandardOutput());
    }

private slots:
    void writesWhatCorvaneReads()
    {
        const QString output = runInstallDev();
        QVERIFY2(output.contains("CORVANE_SYSTEM_SETTINGS_PATH=" + m_dir), qPrintable(output));

        const QString file = m_dir + "/Pravik/Corvane.conf";
        QVERIFY(QFileInfo::exists(file));
        QVERIFY2(isOwnerOnly(file), qPrintable(file + " is open to others"));
        HelperClass::getInstallDir(); // points the system scope at the folder
        QCOMPARE(QSettings(QSettings::SystemScope, "Pravik", "Corvane").fileName(), file);

        // 0 is also the answer when no usable key is installed, so any other value shows that the
        // script wrote one that parses.
        QVERIFY(HelperClass::getMyMagicKey() != 0);
        QCOMPARE(HelperClass::getDemoUserName(), QStringLiteral("zembraFreePreview"));
        QVERIFY2(QRegularExpression("^[A-Za-z0-9]{15}$").match(HelperClass::getDemoPassword()).hasMatch(),
                 qPrintable(HelperClass::getDemoPassword()));
        QVERIFY(HelperClass::getClientKeyFile().endsWith("/build/pki/client.key"));
        QVERIFY(QDir::isAbsolutePath(HelperClass::getClientKeyFile()));
        QCOMPARE(HelperClass::getInstallDir(), m_dir + "/installation");
        QCOMPARE(HelperClass::getVersionInfo(), (QStringList{"0.1.0", "0.1.0", "0.1.0"}));
        QVERIFY(QFileInfo(HelperClass::getInstallDir() + "/InstallationLog.txt").size() > 0);
        QDomDocument components;
        QFile componentsFile(HelperClass::getInstallDir() + "/components.xml");
        QVERIFY(componentsFile.open(QIODevice::ReadOnly) && components.setContent(&componentsFile));
        QCOMPARE(components.documentElement().tagName(), QStringLiteral("Packages"));

        // The stand-in answers "no updates" and logs beside itself.
        QProcess tool;
        tool.start(HelperClass::getInstallMaintenance(), {"--checkupdates"});
        QVERIFY(tool.waitForFinished(5000));
        QCOMPARE(tool.exitCode(), 1);
        QFile log(HelperClass::getInstallDir() + "/maintenancetool.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The whole log is compared, so entries from an earlier run of the tool would fail here.
        QCOMPARE(log.readAll(), QByteArray("--checkupdates\n"));

        // The login round trip works with the installed key.
        HelperClass::setLoginDetails("ann@example.com", "pw", "1");
        QCOMPARE(HelperClass::getLoginDetails(), (QStringList{"ann@example.com", "pw", "1"}));
    }

    void rerunKeepsTheKeyAndTheDemoPassword()
    {
        // Both values are taken before the rerun; a new key would leave the login stored by the
        // slot above undecipherable.
        const quint64 key = HelperClass::getMyMagicKey();
        const QString password = HelperClass::getDemoPassword();
        // Without this check a script that failed and changed nothing would pass the comparisons
        // below.
        QVERIFY(!runInstallDev().isEmpty());
        QCOMPARE(HelperClass::getMyMagicKey(), key);
        QCOMPARE(HelperClass::getDemoPassword(), password);
        QCOMPARE(HelperClass::getLoginDetails().value(0), QStringLiteral("ann@example.com"));
    }
};

QTEST_GUILESS_MAIN(TestInstallDev)
#include "tst_installdev.moc"
