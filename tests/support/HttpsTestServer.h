#ifndef HTTPSTESTSERVER_H
#define HTTPSTESTSERVER_H

#include "TlsTestServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QSslSocket;

// A small HTTPS/1.1 file server for tests: GET requests for registered paths are
// answered with their bodies, every request is recorded, and a path can be made
// to fail (500) or to stall (no answer until released). Unknown paths give 404.
class HttpsTestServer : public QObject
{
    Q_OBJECT
public:
    enum class Behaviour { Serve, Fail, Stall };

    struct Request
    {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit HttpsTestServer(QObject *parent = nullptr);

    TlsTestServer &tls() { return m_tls; }

    bool listen(quint16 port = 0);
    quint16 port() const { return m_tls.serverPort(); }
    // "https://127.0.0.1:<port>/"
    QString baseUrl() const;

    void setFile(const QString &path, const QByteArray &body);
    // Asked for a path that no setFile registered: true and the body to serve it.
    using Resolver = std::function<bool(const QString &path, QByteArray *body)>;
    void setResolver(Resolver resolver) { m_resolver = std::move(resolver); }
    void setBehaviour(const QString &path, Behaviour behaviour);
    // Answers every stalled request as its path is set up now.
    void releaseStalled();

    QList<Request> requests() const { return m_requests; }
    int requestCount(const QString &path) const;
    int stalledCount() const { return m_stalled.size(); }

signals:
    void requestReceived(const QString &path);

private:
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const QString &path);

    TlsTestServer m_tls;
    QHash<QString, QByteArray> m_files;
    Resolver m_resolver;
    QHash<QString, Behaviour> m_behaviours;
    QList<Request> m_requests;
    QList<QPair<QPointer<QSslSocket>, QString>> m_stalled;
};

#endif // HTTPSTESTSERVER_H
