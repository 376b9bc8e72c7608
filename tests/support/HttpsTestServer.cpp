/*
 * Takes encrypted connections from m_tls, cuts their byte stream into requests and answers each
 * one from a registered body, the resolver or an error status. A request is recorded and signalled
 * before its behaviour is looked up, so a directly connected slot of requestReceived can still
 * change how that same request is treated. Stalled requests are parked with their socket until
 * releaseStalled sends them through the same answer step.
 */
#include "HttpsTestServer.h"

#include <QSslSocket>

namespace
{
// Names the socket property that holds the start of a request whose blank line has not arrived
// yet, so partial input stays with its own connection.
const QByteArray kBufferProperty = "httpsTestBuffer";
}

HttpsTestServer::HttpsTestServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_tls, &TlsTestServer::encryptedConnection, this, &HttpsTestServer::serve);
}

bool HttpsTestServer::listen(quint16 port)
{
    return m_tls.listenLoopback(port);
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(port());
}

void HttpsTestServer::setFile(const QString &path, const QByteArray &body)
{
    m_files.insert(path, body);
}

void HttpsTestServer::setBehaviour(const QString &path, Behaviour behaviour)
{
    m_behaviours.insert(path, behaviour);
}

int HttpsTestServer::requestCount(const QString &path) const
{
    int count = 0;
    for (const Request &request : m_requests)
        count += request.path == path ? 1 : 0;
    return count;
}

void HttpsTestServer::releaseStalled()
{
    // The list is copied and emptied first, so a request that stalls while these are being
    // answered waits for the next release.
    const auto stalled = m_stalled;
    m_stalled.clear();
    for (const auto &entry : stalled) {
        // The QPointer turns null when its socket is deleted, so requests of clients that have
        // left are dropped.
        if (entry.first)
            answer(entry.first, entry.second);
    }
}

void HttpsTestServer::serve(QSslSocket *socket)
{
    auto readRequests = [this, socket] {
        QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
        // Requests without a body (GET): each ends at its blank line. Keep-alive
        // connections may carry several.
        for (int end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
            // Splitting at '\n' leaves a '\r' on the lines, which the trimmed() calls below
            // remove.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            buffer.remove(0, end + 4);
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            Request request;
            request.method = requestLine.value(0);
            request.path = QString::fromUtf8(requestLine.value(1));
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                // Lines without a header name are skipped; a repeated header keeps its last value.
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                           lines.at(i).mid(colon + 1).trimmed());
            }
            m_requests.append(request);
            emit requestReceived(request.path);
            if (m_behaviours.value(request.path, Behaviour::Serve) == Behaviour::Stall)
                m_stalled.append({QPointer<QSslSocket>(socket), request.path});
            else
                answer(socket, request.path);
        }
        socket->setProperty(kBufferProperty, buffer);
    };
    connect(socket, &QSslSocket::readyRead, this, readRequests);
    // Data may already be waiting when the handshake ends, and readyRead would not be emitted
    // again for it.
    readRequests();
}

void HttpsTestServer::answer(QSslSocket *socket, const QString &path)
{
    QByteArray status = "200 OK";
    QByteArray body;
    // Only Fail matters here: a released path still set to Stall is answered like Serve. A
    // registered file goes before the resolver, and an empty registered body still gives 200.
    const Behaviour behaviour = m_behaviours.value(path, Behaviour::Serve);
    if (behaviour == Behaviour::Fail)
        status = "500 Internal Server Error";
    else if (m_files.contains(path))
        body = m_files.value(path);
    else if (!m_resolver || !m_resolver(path, &body))
        status = "404 Not Found";
    // The connection stays open, so Content-Length is what tells the client where the body ends.
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\n" + body);
}
