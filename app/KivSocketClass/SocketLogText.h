#ifndef SOCKETLOGTEXT_H
#define SOCKETLOGTEXT_H

#include <QString>

// The log lines of the server connections: the connection's name for %1 and the
// values for %2 and %3, put in at once, so that a value holding "%" (a title, an
// error text) cannot take another's place.
inline QString socketLogText(const QString& name, const char* text)
{
    return QString::fromLatin1(text).arg(name);
}

inline QString socketLogText(const QString& name, const char* text, const QString& second)
{
    return QString::fromLatin1(text).arg(name, second);
}

inline QString socketLogText(const QString& name, const char* text, const QString& second, const QString& third)
{
    return QString::fromLatin1(text).arg(name, second, third);
}

#endif // SOCKETLOGTEXT_H
