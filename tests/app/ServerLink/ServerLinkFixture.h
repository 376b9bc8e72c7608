// What the server link tests share: the installation's key setting, the process TLS
// defaults, a shop on loopback, and a record of every log text a client emitted.
#pragma once

#include "KivTlsConfiguration.h"
#include "ShopServer.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

namespace ServerLinkFixture
{
inline QString pkiFile(const char* name)
{
    return QStringLiteral(CORVANE_PKI_DIR "/") + QLatin1String(name);
}

// The installation names the client's private key in the system scope, which
// tests/run-isolated points at a fresh folder per test.
inline void installClientKey(const QString& keyFile)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH"));
    QSettings system(QSettings::SystemScope, QStringLiteral("Pravik"), QStringLiteral("Corvane"));
    system.setValue(QStringLiteral("install/clientKeyFile"), keyFile);
    system.sync();
}

// What the table model does when the window starts: the process-wide TLS defaults.
inline void setUpProcess()
{
    QVERIFY(!qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH").isEmpty());
    installClientKey(pkiFile("client.key"));
    KivTls::installProcessDefaults();
}

inline bool startShop(ShopServer& shop, const QString& certificate = QStringLiteral("server"),
                      const QHostAddress& address = QHostAddress::LocalHost)
{
    if (!shop.configureTls(ShopServer::developmentTls(CORVANE_PKI_DIR, certificate)))
        return false;
    return shop.listen(address, 0);
}

// Every text a client sent to its log signals, in order.
struct LogRecorder
{
    QStringList texts;
    QList<QByteArray> appended;

    template <typename Client>
    explicit LogRecorder(Client* client)
    {
        QObject::connect(client, &Client::debugText, [this](const QString& t) { texts.append(t); });
        QObject::connect(client, &Client::appendText, [this](const QByteArray& t) { appended.append(t); });
    }
    int count(const QString& text) const { return texts.count(text); }
    bool anyContains(const QString& part) const
    {
        for (const QString& t : texts)
            if (t.contains(part))
                return true;
        for (const QByteArray& t : appended)
            if (t.contains(part.toUtf8()))
                return true;
        return false;
    }
};
} // namespace ServerLinkFixture
