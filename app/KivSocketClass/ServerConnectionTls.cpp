/*
 * Builds the TLS configuration a socket gets before it connects and judges the errors its
 * handshake reports; a key problem travels up as text while the rest of the setup goes ahead.
 */
#include "ServerConnectionTls.h"

#include "KivTlsConfiguration.h"
#include "RegistryHelperClass.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>

namespace ServerConnectionTls
{
namespace
{
// Writes *problem only on failure, so prepare() can take an empty text as success.
QSslKey installationKey(QString* problem)
{
    const QString path = HelperClass::getClientKeyFile();
    if (path.isEmpty()) {
        *problem = QStringLiteral("No client key file is installed (install/clientKeyFile).");
        return QSslKey();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("The client key file %1 cannot be read.").arg(path);
        return QSslKey();
    }
    // No pass phrase is given, so an encrypted key also comes out null.
    QSslKey key(file.readAll(), QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        *problem = QStringLiteral("The client key file %1 holds no RSA private key in PEM form.").arg(path);
    return key;
}
} // namespace

bool prepare(QSslSocket* socket, QString* problem)
{
    QSslConfiguration config = KivTls::configuration(KivTls::Trust::ShopOnly);
    const QList<QSslCertificate> shop = KivTls::shopCertificates();
    if (!shop.isEmpty())
        config.setLocalCertificate(shop.first());
    QString keyProblem;
    const QSslKey key = installationKey(&keyProblem);
    if (!key.isNull())
        config.setPrivateKey(key);
    // The socket takes a copy: certificate and key must be set in config before this.
    socket->setSslConfiguration(config);

    // ignoreSslErrors() has to be called while sslErrors is being delivered, so the handler must
    // not be queued.
    QObject::connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
                     [socket](const QList<QSslError>& errors) {
                         if (onlyHostNameMismatch(errors))
                             socket->ignoreSslErrors();
                     });
    if (problem)
        *problem = keyProblem;
    return keyProblem.isEmpty();
}

bool onlyHostNameMismatch(const QList<QSslError>& errors)
{
    // Without this check an empty list would pass the loop and return true.
    if (errors.isEmpty())
        return false;
    // A mismatch together with an expired certificate gives false.
    for (const QSslError& error : errors)
        if (error.error() != QSslError::HostNameMismatch)
            return false;
    return true;
}
} // namespace ServerConnectionTls
