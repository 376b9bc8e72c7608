#ifndef SOCKETLOGTEXT_H
#define SOCKETLOGTEXT_H

#include <QAbstractSocket>
#include <QList>
#include <QSslError>
#include <QString>
#include <QStringList>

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

// The log line of a socket error, the same for every server connection; empty
// for a peer that closed the connection, which each connection words (or keeps
// quiet about) as its own handling of it requires.
inline QString socketErrorLogText(const QString& name, QAbstractSocket::SocketError error, const QString& errorString)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return socketLogText(name, "%1:ERROR: Connection refused by the peer!. Check that the host name and port "
                                   "settings are correct.\n");
    case QAbstractSocket::RemoteHostClosedError:
        return QString();
    case QAbstractSocket::HostNotFoundError:
        return socketLogText(name,
                             "%1:ERROR: The host was not found. Please check the host name and port settings.\n");
    default:
        return socketLogText(name, "%1:SOC_ERR:%3: %2.\n", errorString, QString::number(int(error)));
    }
}

// One log line per TLS error, with its number and text.
inline QStringList sslErrorLogTexts(const QString& name, const QList<QSslError>& errors)
{
    QStringList lines;
    for (const QSslError& error : errors)
        lines << socketLogText(name, "%1:SSL_ERR:%2: %3.\n", QString::number(int(error.error())), error.errorString());
    return lines;
}

#endif // SOCKETLOGTEXT_H
