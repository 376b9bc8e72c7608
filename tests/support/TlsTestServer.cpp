/*
 * Turns each accepted TCP connection into a server-side QSslSocket, then either announces it as
 * encrypted or counts one handshake failure. The socket gets m_configuration when it is accepted,
 * so a new certificate or configuration affects later connections only.
 */
#include "TlsTestServer.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>

TlsTestServer::TlsTestServer(QObject *parent)
    : QTcpServer(parent)
    , m_configuration(QSslConfiguration::defaultConfiguration())
{
    // Clients are not asked for a certificate unless a test sets another configuration.
    m_configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_configuration.setProtocol(QSsl::TlsV1_2OrLater);
    setCertificateFiles(pkiFile(QStringLiteral("server.crt")), pkiFile(QStringLiteral("server.key")));
}

QString TlsTestServer::pkiFile(const QString &name)
{
    return QStringLiteral(CORVANE_PKI_DIR "/") + name;
}

bool TlsTestServer::setCertificateFiles(const QString &certificateFile, const QString &keyFile)
{
    QFile certificate(certificateFile);
    QFile key(keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificate.readAll(), QSsl::Pem);
    // The key has to be RSA in PEM form; any other kind gives a null key and the call returns
    // false.
    const QSslKey privateKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || privateKey.isNull())
        return false;
    // Reached only when both files parsed, so a failed call leaves the previous chain and key in
    // place.
    m_configuration.setLocalCertificateChain(chain);
    m_configuration.setPrivateKey(privateKey);
    return true;
}

bool TlsTestServer::listenLoopback(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

void TlsTestServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Has to come before startServerEncryption, which uses this configuration for the handshake.
    socket->setSslConfiguration(m_configuration);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { emit encryptedConnection(socket); });
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket] {
        // A refused handshake may report more than one error: count the connection once.
        if (!socket->isEncrypted() && !socket->property("handshakeFailed").toBool()) {
            socket->setProperty("handshakeFailed", true);
            ++m_handshakeFailures;
            emit handshakeFailed();
        }
    });
    // The socket is still emitting its own signal here, so its deletion is left to the event loop.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}
