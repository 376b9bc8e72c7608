#ifndef TLSTESTSERVER_H
#define TLSTESTSERVER_H

#include <QSslConfiguration>
#include <QTcpServer>

class QSslSocket;

// A TLS server on loopback for tests. Each accepted connection becomes a
// QSslSocket (a child of the server) that runs the server side of the handshake
// with the configured certificate; once it is encrypted the server announces it,
// and the test's peer logic takes over.
class TlsTestServer : public QTcpServer
{
    Q_OBJECT
public:
    // Serves the dev PKI's server.crt / server.key (signed by the shop certificate).
    explicit TlsTestServer(QObject *parent = nullptr);

    // A file of the build's development PKI ("server.crt", "rogue-server.key", ...).
    static QString pkiFile(const QString &name);

    // Serve another certificate (a rogue or expired one); false when a file cannot be read.
    bool setCertificateFiles(const QString &certificateFile, const QString &keyFile);

    // The configuration every new connection starts from (protocol, client
    // certificate checks, ...); the certificate and key are part of it.
    QSslConfiguration sslConfiguration() const { return m_configuration; }
    void setSslConfiguration(const QSslConfiguration &configuration) { m_configuration = configuration; }

    // Listens on 127.0.0.1 at the port (0: any free one).
    bool listenLoopback(quint16 port = 0);

    // Connections that ended or failed before they were encrypted.
    int handshakeFailures() const { return m_handshakeFailures; }

signals:
    void encryptedConnection(QSslSocket *socket);
    void handshakeFailed();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslConfiguration m_configuration;
    int m_handshakeFailures = 0;
};

#endif // TLSTESTSERVER_H
