#include "KivTlsConfiguration.h"

#include <QFile>

namespace KivTls
{
QList<QSslCertificate> shopCertificates()
{
    QFile file(QStringLiteral(":/CERTIFICATES/Resources/Certificates/client.crt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QSslConfiguration configuration(Trust trust)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities;
    if (trust == Trust::SystemAndShop) {
        authorities = config.caCertificates();
        // Where the platform loads its roots on demand the default list is empty,
        // and an explicit list switches that loading off: name the roots here.
        if (authorities.isEmpty())
            authorities = QSslConfiguration::systemCaCertificates();
    }
    for (const QSslCertificate &certificate : shopCertificates()) {
        if (!authorities.contains(certificate))
            authorities.append(certificate);
    }
    config.setCaCertificates(authorities);
    config.setProtocol(QSsl::TlsV1_2);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

void installProcessDefaults()
{
    QSslConfiguration::setDefaultConfiguration(configuration(Trust::SystemAndShop));
}
} // namespace KivTls
