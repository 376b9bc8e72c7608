#include "FirstPaintReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

FirstPaintReport::FirstPaintReport(QObject* parent)
    : QObject(parent)
{
}

void FirstPaintReport::installWhenAsked()
{
    if (qEnvironmentVariableIsEmpty("CORVANE_REPORT_FIRST_PAINT"))
        return;
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new FirstPaintReport(application));
}

bool FirstPaintReport::eventFilter(QObject* watched, QEvent* event)
{
    // The tiles are painted on the viewport of ICON_VIEW; the filter sees the
    // paint event before it is handled, so the report waits for the event loop.
    if (!m_seen && event->type() == QEvent::Paint && watched->parent()
        && watched->parent()->objectName() == QLatin1String("ICON_VIEW")) {
        m_seen = true;
        QTimer::singleShot(0, this, [this] {
            std::fputs("first page painted\n", stdout);
            std::fflush(stdout);
            QCoreApplication::instance()->removeEventFilter(this);
        });
    }
    return QObject::eventFilter(watched, event);
}
