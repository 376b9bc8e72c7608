#include "KivTlsConfiguration.h"

#include <QFile>
#include <QThreadPool>

#include <chrono>
#include <future>
#include <memory>

namespace KivTls
{
namespace
{
// The platform's roots. Where the platform loads them on demand the default list
// is empty, and an explicit list switches that loading off: name the roots here.
// Reading them parses every file of the system's CA store (a tenth of a second).
QList<QSslCertificate> systemAuthorities()
{
    const QList<QSslCertificate> defaults = QSslConfiguration::defaultConfiguration().caCertificates();
    return defaults.isEmpty() ? QSslConfiguration::systemCaCertificates() : defaults;
}

QSslConfiguration configurationWith(QList<QSslCertificate> authorities)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    for (const QSslCertificate &certificate : shopCertificates()) {
        if (!authorities.contains(certificate))
            authorities.append(certificate);
    }
    config.setCaCertificates(authorities);
    config.setProtocol(QSsl::TlsV1_2);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

// The roots being read by prepareProcessDefaults, and whether the defaults stand.
std::future<QList<QSslCertificate>> pendingAuthorities;
bool processDefaultsInstalled = false;
} // namespace

QList<QSslCertificate> shopCertificates()
{
    QFile file(QStringLiteral(":/CERTIFICATES/Resources/Certificates/client.crt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QSslConfiguration configuration(Trust trust)
{
    return configurationWith(trust == Trust::SystemAndShop ? systemAuthorities() : QList<QSslCertificate>());
}

void installProcessDefaults()
{
    if (pendingAuthorities.valid()) {
        ensureProcessDefaults();
        return;
    }
    QSslConfiguration::setDefaultConfiguration(configuration(Trust::SystemAndShop));
    processDefaultsInstalled = true;
}

void prepareProcessDefaults()
{
    if (processDefaultsInstalled || pendingAuthorities.valid())
        return;
    // Read before the worker starts, on the thread that owns the defaults.
    QSslConfiguration::defaultConfiguration();
    auto promise = std::make_shared<std::promise<QList<QSslCertificate>>>();
    pendingAuthorities = promise->get_future();
    // The global pool: the application waits for its work before it goes.
    QThreadPool::globalInstance()->start([promise] { promise->set_value(systemAuthorities()); });
}

bool processDefaultsReady()
{
    return processDefaultsInstalled || !pendingAuthorities.valid()
           || pendingAuthorities.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void ensureProcessDefaults()
{
    if (processDefaultsInstalled)
        return;
    if (!pendingAuthorities.valid()) {
        installProcessDefaults();
        return;
    }
    const QList<QSslCertificate> roots = pendingAuthorities.get();
    QSslConfiguration::setDefaultConfiguration(configurationWith(roots));
    processDefaultsInstalled = true;
}
} // namespace KivTls
