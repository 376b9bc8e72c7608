#ifndef UPDATERWINDOW_H
#define UPDATERWINDOW_H

#include "ui_UpdaterWindow.h"

#include <QDialog>
#include <QProcess>
#include <QStringList>

class QTimer;

// The update check before any other window: asks the installer's maintenance tool
// ("--checkupdates") whether updates exist, shows the progress meanwhile, and offers
// to start the update ("--updater") when there are some. A tool that cannot be
// started, that fails to start detached or that does not answer within about 28 s
// means "no updates": the application starts normally.
class UpdaterWindow : public QDialog
{
    Q_OBJECT
public:
    // What the command line asks of the start (each option in any letter case, at
    // any position; other arguments are ignored).
    struct StartOptions
    {
        bool checkForUpdates = true; // "--no-check" switches it off
        bool debug = false;          // "--debug"
    };
    static StartOptions readCommandLine(const QStringList& arguments);

    explicit UpdaterWindow(QWidget* parent = nullptr);
    ~UpdaterWindow() override;

    // Runs the check modally; 1 when the user started the update, else 0. The
    // list has no effect.
    int theAutoUppdater(const QStringList& arguments);

private slots:
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onOkButtonReleased();
    void timeoutProgress();

private:
    // The check ends as "no updates" for a reason the user is shown and the log gets.
    void endWithoutUpdates(const QString& status, const QString& reason);

    Ui_UpdaterWindow form;
    QProcess* process = nullptr;
    QTimer* timer = nullptr;
    bool checkEndedBeforeExec = false;
};

#endif // UPDATERWINDOW_H
