/*
 * Starts the desktop program: reads its switches, runs the update check, then shows the main
 * window and stays in the event loop. The debug switch is set before the window is built, so code
 * run by its constructor already sees it. A signal and a normal close share one path, the window's
 * close().
 */
#include "Corvane.h"
#include "CorvaneFonts.h"
#include "ExitSignals.h"
#include "FirstPaintReport.h"
#include "UpdaterWindow.h"
#include "xmlToMaxscriptMap.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    UpdaterWindow updater(nullptr);
    QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    registerCorvaneFonts();

    bool check = true;
    bool debug = false;
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.compare(QLatin1String("--no-check"), Qt::CaseInsensitive) == 0)
            check = false;
        else if (argument.compare(QLatin1String("--debug"), Qt::CaseInsensitive) == 0)
            debug = true;
    }

    // A non-zero result ends the process with exit code 0 before the main window exists. With
    // --no-check, in any letter case, the call is skipped.
    if (check && updater.theAutoUppdater(QStringList()) != 0)
        return 0;

    XmlToMaxscriptMap::isDebug(true, debug);

    Corvane window(nullptr);
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    FirstPaintReport::installWhenAsked();
    window.show();
    // A request to end (SIGTERM, SIGINT, SIGHUP) ends the program as a close of the
    // window does: the cache file is written, the children and sockets are closed.
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::received, &window, [&window] {
        window.close();
        QCoreApplication::quit();
    });
    return application.exec();
}
