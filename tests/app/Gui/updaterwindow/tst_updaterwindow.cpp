// The update dialog: each answer of the maintenance tool, the give-up at 90, a tool
// that cannot start or cannot be started detached, and the command-line options.
#include "GuiFixture.h"
#include "Screenshot.h"
#include "TestFiles.h"
#include "UpdaterWindow.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Longer than the tool ever needs, far shorter than the dialog's own give-up (28 s).
const int kWatchdogMs = 10000;

// Holds one window and finds its parts by object name on each call. A lookup returns null when no
// child of that class has the name, and the tests use the result unchecked, so a renamed part
// crashes them.
struct Dialog
{
    UpdaterWindow window;
    QLabel* status() { return window.findChild<QLabel*>("STATUS"); }
    QLabel* heading() { return window.findChild<QLabel*>("label_2"); }
    QProgressBar* progress() { return window.findChild<QProgressBar*>("progressBar"); }
    QPushButton* okButton() { return window.findChild<QPushButton*>("okButton"); }

    // Runs the check; `step` is called every 20 ms while the dialog runs, until it
    // returns true. A dialog still open after the watchdog is rejected.
    int run(std::function<bool()> step = [] { return true; })
    {
        // Both timers are armed before the dialog starts, because theAutoUppdater returns only
        // with the answer; until then they fire from the event loop that runs meanwhile.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The visibility test comes first, so a step is not called before the dialog is on
            // screen. Stopping at the first true keeps a click or a tick loop from being repeated.
            if (window.isVisible() && step())
                poll.stop();
        });
        poll.start(20);
        // With the window as context the shot is dropped if the window is destroyed first. If the
        // dialog has closed but still exists, the inner check makes a late shot do nothing.
        QTimer::singleShot(kWatchdogMs, &window, [this] {
            if (window.isVisible())
                window.reject();
        });
        return window.theAutoUppdater({});
    }
};

} // namespace

class TestUpdaterWindow : public QObject
{
    Q_OBJECT

    QString folder() const { return HelperClass::getAbsoluteInstallDir(); }
    QString tool() const { return folder() + "/maintenancetool"; }
    QByteArray toolLog() const { return testfiles::readFile(folder() + "/maintenancetool.log"); }
    // Has to be called before the dialog runs, as the tool is started from there. QVERIFY returns
    // from this helper alone; the calling test goes on.
    void setMode(const QByteArray& mode) { QVERIFY(testfiles::writeFile(folder() + "/maintenancetool.mode", mode)); }

private slots:
    // A fresh development installation: the stand-in answers "no updates".
    void init()
    {
        // Runs before every test and every data row, since some of them delete the tool or take
        // away its execute permission.
        QVERIFY(GuiFixture::installForTesting());
        // Lines left by an earlier run would otherwise stand in front of the ones a test compares.
        QFile::remove(folder() + "/maintenancetool.log");
        QVERIFY(QFileInfo(HelperClass::getInstallMaintenance()).isExecutable());
        // Ties the path used here to the one the application asks for; if they differed, removing
        // tool() would not touch what the dialog starts.
        QCOMPARE(HelperClass::getInstallMaintenance(), tool());
    }

    void formAsBuilt()
    {
        Dialog d;
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(d.window.size(), QSize(300, 100));
        QCOMPARE(d.window.minimumSize(), QSize(300, 100));
        QCOMPARE(d.window.maximumSize(), QSize(300, 100));
        QCOMPARE(d.window.windowTitle(), QStringLiteral("Quessel 3D"));
        // The window type bits are masked out, so only the hints are compared.
        QCOMPARE(d.window.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::CustomizeWindowHint));
        QCOMPARE(d.window.windowOpacity(), 0.8);
        QCOMPARE(d.heading()->text(), QStringLiteral("Checking for updates..."));
        QCOMPARE(d.status()->text(), QStringLiteral("...starting..."));
        QCOMPARE(d.okButton()->text(), QStringLiteral("Begin Autoupdate"));
        QVERIFY(!d.okButton()->isEnabled());
        // isHidden is asked because the window has not been shown: isVisible would be false for
        // every child here, hidden on purpose or not.
        QVERIFY(d.okButton()->isHidden());
        QCOMPARE(d.progress()->value(), 0);
        // Button and progress bar start at the same point, (60, 40), and are equally wide, so just
        // one of them may be shown at a time.
        QCOMPARE(d.okButton()->geometry(), QRect(60, 40, 181, 23));
        QCOMPARE(d.progress()->geometry(), QRect(60, 40, 181, 20));
        // Wider than drawn for 72 dpi, so that the longest texts fit at 96 dpi: the
        // heading keeps its left edge, the status line its centre.
        QCOMPARE(d.heading()->geometry(), QRect(90, 10, 200, 21));
        // The line ends at 30 + 251 = 281 and the heading at 90 + 200 = 290, both inside the 300
        // pixels of the window.
        QCOMPARE(d.status()->geometry(), QRect(30, 70, 251, 21));
        // A QSettings made without arguments picks its storage by these two names, so changing
        // them would lose sight of stored settings.
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Pravik"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Corvane"));
    }

    void answersOfTheTool_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("log");
        // The log holds one line per start of the tool: first the check, then the detached
        // updater, which runs only after the click.
        QTest::newRow("updates, user starts the update")
            << QByteArray("updates") << 1 << "Updates avalible!" << QByteArray("--checkupdates\n--updater\n");
        QTest::newRow("none") << QByteArray("none") << 0 << "No updates available" << QByteArray("--checkupdates\n");
        // Megabytes on both channels, and still the answer comes.
        QTest::newRow("flood of output, then none")
            << QByteArray("flood") << 0 << "No updates available" << QByteArray("--checkupdates\n");
    }
    void answersOfTheTool()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, result);
        QFETCH(QString, status);
        QFETCH(QByteArray, log);
        setMode(mode);
        Dialog d;
        bool buttonOffered = false;
        bool offerAsShown = false;
        // In the rows without updates the button does not appear, so the step keeps returning
        // false until the dialog closes by itself.
        const int answer = d.run([&] {
            if (!d.okButton()->isVisible())
                return false;
            buttonOffered = true;
            // State is sampled while the offer is open and compared after the run, because
            // QCOMPARE contains a plain return and does not compile in a lambda that returns bool.
            offerAsShown = d.okButton()->isEnabled() && d.progress()->isHidden()
                        && d.heading()->text() == QStringLiteral("Start The MaintenanceTool");
            // The picture comes before the click, since the click ends the offer.
            saveScreenshot(&d.window, "updaterwindow_updates");
            QTest::mouseClick(d.okButton(), Qt::LeftButton);
            return true;
        });
        QCOMPARE(answer, result);
        QCOMPARE(d.status()->text(), status);
        QCOMPARE(d.progress()->value(), 100);
        QCOMPARE(buttonOffered, mode == "updates");
        // Without an offer both flags stay false, so this line holds for every row.
        QCOMPARE(offerAsShown, buttonOffered);
        // The detached run logs a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(toolLog(), log, 5000);
    }

    void givesUpAt90()
    {
        setMode("hang");
        Dialog d;
        QString statusAtStart;
        int progressAtStart = 0;
        int progressAt90 = 0;
        bool openAt90 = false;
        QStringList outputs;
        const int answer = d.run([&] {
            // Relies on the process being a child of the window. Waiting for Running matters
            // because the process id below is valid only then.
            auto* check = d.window.findChild<QProcess*>();
            if (!check || check->state() != QProcess::Running)
                return false;
            // Nobody reads the tool's output: both channels must go nowhere, or a
            // talkative tool fills a pipe or the dialog's memory.
            for (int fd : {1, 2})
                outputs << QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(check->processId()).arg(fd));
            statusAtStart = d.status()->text();
            progressAtStart = d.progress()->value();
            saveScreenshot(&d.window, "updaterwindow_checking");
            // 70 ticks climb to 90; the 71st gives up.
            for (int tick = 0; tick < 70; ++tick)
                QMetaObject::invokeMethod(&d.window, "timeoutProgress");
            // One step per tick: 20 at the start plus 70 ticks makes 90. Calling the slot by hand
            // avoids waiting for the dialog's own pace, which would outlast the watchdog.
            progressAt90 = d.progress()->value();
            openAt90 = d.window.isVisible();
            // The window lives in this thread, so the slot runs before the call returns. It is
            // found by its name as text; a rename still compiles and fails here only at run time.
            QMetaObject::invokeMethod(&d.window, "timeoutProgress");
            return true;
        });
        // Descriptors 1 and 2 are standard output and error. Exactly two entries also show that
        // the step got past its guard once.
        QCOMPARE(outputs, (QStringList{"/dev/null", "/dev/null"}));
        QCOMPARE(statusAtStart, QStringLiteral("Starting the updater"));
        QCOMPARE(progressAtStart, 20);
        QCOMPARE(progressAt90, 90);
        QVERIFY(openAt90);
        QCOMPARE(answer, 0);
        // The result 0 is the same as for "no updates"; only the text tells the two apart.
        QCOMPARE(d.status()->text(), QStringLiteral("Updater timeout error. Ignoring."));
        QCOMPARE(d.progress()->value(), 100);
        // The dialog is closed by now, so saveScreenshot shows it again; that is why this comes
        // after the comparisons.
        saveScreenshot(&d.window, "updaterwindow_gave_up");
    }

    void failedDetachedStartMeansNoUpdate()
    {
        setMode("updates");
        Dialog d;
        const int answer = d.run([&] {
            if (!d.okButton()->isVisible())
                return false;
            // The tool goes away after it has answered the check and before the click, so just the
            // detached start fails.
            QFile::remove(tool());
            // Must be set before the click that causes the warning. QtTest also fails the test if
            // the announced message does not come.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: the maintenance tool .* could not be started"));
            QTest::mouseClick(d.okButton(), Qt::LeftButton);
            return true;
        });
        QCOMPARE(answer, 0);
        QCOMPARE(d.status()->text(), QStringLiteral("Updater start failed. Ignoring."));
        QCOMPARE(toolLog(), QByteArray("--checkupdates\n"));
    }

    void toolThatCannotStartMeansNoUpdatesAtOnce_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }
    void toolThatCannotStartMeansNoUpdatesAtOnce()
    {
        QFETCH(bool, present);
        if (present)
            QVERIFY(QFile::setPermissions(tool(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        else
            QVERIFY(QFile::remove(tool()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update check: the maintenance tool .* could not be started"));
        Dialog d;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(d.run(), 0);
        // Tells an immediate answer from a dialog that stayed open until the watchdog closed it
        // after 10000 ms.
        QVERIFY2(clock.elapsed() < kWatchdogMs, "the dialog waited for a tool that never started");
        QCOMPARE(d.status()->text(), QStringLiteral("No updates available"));
        QCOMPARE(d.progress()->value(), 100);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("debug");
        const QString program = "/opt/corvane/Corvane";
        QTest::newRow("none") << QStringList{program} << true << false;
        QTest::newRow("no-check") << QStringList{program, "--no-check"} << false << false;
        QTest::newRow("NO-CHECK") << QStringList{program, "--NO-CHECK"} << false << false;
        QTest::newRow("No-Check first, then debug") << QStringList{program, "--No-Check", "--debug"} << false << true;
        QTest::newRow("DEBUG between others") << QStringList{program, "x", "--DEBUG", "y"} << true << true;
        // Options count only as whole arguments: a value, a single dash, a longer word or missing
        // dashes leave the defaults, check on and debug off.
        QTest::newRow("look-alikes") << QStringList{program, "--no-check=1", "-no-check", "--debugging", "no-check"}
                                     << true << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, check);
        QFETCH(bool, debug);
        const UpdaterWindow::StartOptions options = UpdaterWindow::readCommandLine(arguments);
        QCOMPARE(options.checkForUpdates, check);
        QCOMPARE(options.debug, debug);
    }
};

QTEST_MAIN(TestUpdaterWindow)
#include "tst_updaterwindow.moc"
