#pragma once
// Saves a picture of a widget as the user would see it, under the build folder's
// screenshots folder (CORVANE_SCREENSHOT_DIR), named after the test and the state.

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtTest/QtTest>

inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->isVisible())
        widget->show();
    QCoreApplication::processEvents();
    const QPixmap shot = widget->grab();
    if (shot.isNull() || !shot.save(path))
        qWarning("screenshot %s could not be saved", qPrintable(path));
    return path;
}
