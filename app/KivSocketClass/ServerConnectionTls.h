#ifndef SERVERCONNECTIONTLS_H
#define SERVERCONNECTIONTLS_H

#include <QList>
#include <QSslError>
#include <QString>

class QSslSocket;

// The TLS side of a connection to the shop's own server, told once for the command
// connection and every download connection:
//  - trust only the shop certificate of the resources (a publicly trusted
//    certificate must not pass for the shop), TLS 1.2 and peer verification, as
//    KivTls::configuration(ShopOnly) gives them;
//  - present the shop certificate of the resources with the installation's private
//    key (the PEM file named by "install/clientKeyFile"; it is never compiled in);
//  - let a host-name mismatch pass, and only when it is the one error reported.
//    A pre-set ignore list cannot say that in Qt 5 (an ignored error also compares
//    its certificate), so the decision is made where the errors are reported.
namespace ServerConnectionTls
{
// Prepares the socket before it connects. Returns false, with a text for the log
// in *problem, when the client key cannot be used; the socket is still prepared
// otherwise and a server that asks for the client's certificate will refuse it.
bool prepare(QSslSocket* socket, QString* problem);

// True when the errors are only host-name mismatches (and there is at least one).
bool onlyHostNameMismatch(const QList<QSslError>& errors);
} // namespace ServerConnectionTls

#endif // SERVERCONNECTIONTLS_H
