#include "UpdaterWindow.h"

#include "RegistryHelperClass.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

namespace {

const QString kNoUpdates = QStringLiteral("No updates available");

// Nobody reads the tool's output: left in a pipe it would block the tool or pile
// up in the dialog's read buffer.
void discardOutput(QProcess* tool)
{
    tool->setStandardOutputFile(QProcess::nullDevice());
    tool->setStandardErrorFile(QProcess::nullDevice());
}

} // namespace

UpdaterWindow::StartOptions UpdaterWindow::readCommandLine(const QStringList& arguments)
{
    StartOptions options;
    for (const QString& argument : arguments) {
        if (argument.compare(QLatin1String("--no-check"), Qt::CaseInsensitive) == 0)
            options.checkForUpdates = false;
        else if (argument.compare(QLatin1String("--debug"), Qt::CaseInsensitive) == 0)
            options.debug = true;
    }
    return options;
}

UpdaterWindow::UpdaterWindow(QWidget* parent)
    : QDialog(parent)
{
    // The settings store is chosen by these names, even before main sets them.
    QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));

    form.setupUi(this);
    form.okButton->hide();
    form.okButton->setEnabled(false);
    setWindowFlags(Qt::CustomizeWindowHint);
    connect(form.okButton, &QPushButton::released, this, &UpdaterWindow::onOkButtonReleased);
}

UpdaterWindow::~UpdaterWindow()
{
    // A check still running ends with the dialog; its last signals must not reach
    // a dialog that is half gone.
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

int UpdaterWindow::theAutoUppdater(const QStringList& arguments)
{
    Q_UNUSED(arguments)
    form.progressBar->setValue(5);
    const QStringList checkArguments{QStringLiteral("--checkupdates")};
    form.progressBar->setValue(10);
    form.STATUS->setText(QStringLiteral("Starting the updater"));

    process = new QProcess(this);
    form.progressBar->setValue(15);
    discardOutput(process);
    // A tool that cannot start never finishes: waiting for the give-up would cost
    // every start of the application 28 s.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process)
            endWithoutUpdates(kNoUpdates, QStringLiteral("the maintenance tool %1 could not be started: %2")
                                              .arg(process->program(), process->errorString()));
    });
    process->start(HelperClass::getInstallMaintenance(), checkArguments, QIODevice::ReadWrite);

    if (!checkEndedBeforeExec) {
        timer = new QTimer(this);
        form.progressBar->setValue(20);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &UpdaterWindow::timeoutProgress);
        timer->start(400);
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                &UpdaterWindow::processFinished);
    }
    if (checkEndedBeforeExec)
        return 0;
    return exec();
}

void UpdaterWindow::endWithoutUpdates(const QString& status, const QString& reason)
{
    qWarning("Update check: %s", qPrintable(reason));
    if (timer)
        timer->stop();
    if (process) {
        process->deleteLater();
        process = nullptr;
    }
    form.progressBar->setValue(100);
    form.STATUS->setText(status);
    if (isVisible())
        done(0);
    else
        checkEndedBeforeExec = true;
}

void UpdaterWindow::timeoutProgress()
{
    const int value = form.progressBar->value();
    if (value < 90) {
        form.progressBar->setValue(value + 1);
        return;
    }
    // Given up: the check process is left running; it ends with the dialog.
    if (timer) {
        timer->stop();
        timer = nullptr;
    }
    form.STATUS->setText(QStringLiteral("Updater timeout error. Ignoring."));
    form.progressBar->setValue(100);
    done(0);
}

void UpdaterWindow::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    if (timer)
        timer->stop();
    if (process) {
        process->deleteLater();
        process = nullptr;
    }
    form.progressBar->setValue(100);
    if (exitCode != 0) {
        form.STATUS->setText(kNoUpdates);
        done(0);
        return;
    }
    form.STATUS->setText(QStringLiteral("Updates avalible!"));
    form.label_2->setText(QStringLiteral("Start The MaintenanceTool"));
    form.okButton->setEnabled(true);
    form.okButton->show();
    form.progressBar->hide();
}

void UpdaterWindow::onOkButtonReleased()
{
    QProcess updater;
    updater.setProgram(HelperClass::getInstallMaintenance());
    updater.setArguments({QStringLiteral("--updater")});
    discardOutput(&updater);
    if (!updater.startDetached()) {
        // The application goes on as if there were no updates.
        qWarning("Update: the maintenance tool %s could not be started: %s", qPrintable(updater.program()),
                 qPrintable(updater.errorString()));
        form.STATUS->setText(QStringLiteral("Updater start failed. Ignoring."));
        done(0);
        return;
    }
    done(1);
}
