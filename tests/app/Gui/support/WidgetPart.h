#pragma once
// A widget of a form by its object name; a missing one ends the test program
// with the name, since every check that follows would read through it.

#include <QWidget>
#include <QtGlobal>

template <typename T> T* widgetPart(const QWidget* root, const char* name)
{
    T* widget = root->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("the form has no %s of that class", name);
    return widget;
}
