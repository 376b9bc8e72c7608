#include "LocalClientClass.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>

namespace {

constexpr int terminatorLength = 4;
constexpr int writeWaitMs = 1000;

QString socketErrorText(QLocalSocket::LocalSocketError socketError)
{
    switch (socketError) {
    case QLocalSocket::ConnectionRefusedError:
        return QStringLiteral("Server: ERROR: ConnectionRefusedError");
    case QLocalSocket::PeerClosedError:
        return QStringLiteral("Server: ERROR: PeerClosedError");
    case QLocalSocket::ServerNotFoundError:
        return QStringLiteral("Server: ERROR: ServerNotFoundError");
    default:
        return QStringLiteral("Server: ERROR: default");
    }
}

} // namespace

KivLocalServerListener::KivLocalServerListener()
    : server(this)
{
    getClientType(true, SketchUpClient);
    connect(&server, &QLocalServer::newConnection, this, &KivLocalServerListener::newPendingConnection);
}

KivLocalServerListener::~KivLocalServerListener()
{
    if (client) {
        client->disconnect(this);
        client->abort();
    }
    server.close();
}

KivLocalServerListener *KivLocalServerListener::getInstance()
{
    static KivLocalServerListener instance;
    return &instance;
}

KivLocalClientType KivLocalServerListener::getClientType(bool store, KivLocalClientType type)
{
    static KivLocalClientType theType = SketchUpClient;
    if (store)
        theType = type;
    return theType;
}

QByteArray KivLocalServerListener::localMessage(const QString &cmd, const QJsonValue &data,
                                                const QJsonValue &script)
{
    // QJsonObject keeps its keys sorted, and "cmd" < "data" < "script" is exactly
    // the member order of the protocol.
    QJsonObject object;
    object.insert(QStringLiteral("cmd"), cmd);
    object.insert(QStringLiteral("data"), data);
    if (!script.isUndefined())
        object.insert(QStringLiteral("script"), script);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void KivLocalServerListener::startServer()
{
    // Once is enough: removing the socket file under a listening server would
    // leave it deaf to every new client.
    if (server.isListening())
        return;
    const QString path = QString::fromLatin1(serverPath);
    QLocalServer::removeServer(path);
    server.setMaxPendingConnections(1);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    // The full path, not the bare name: Qt would put a bare name under TMPDIR,
    // where the extension does not look.
    if (!server.listen(path))
        emit debugText(QStringLiteral("LocalPipe:ERROR :: Could not listen on %1: %2\n")
                           .arg(path, server.errorString()));
}

bool KivLocalServerListener::isConnected() const
{
    return client != nullptr;
}

void KivLocalServerListener::send(const QString &message)
{
    send(message.toUtf8());
}

void KivLocalServerListener::send(const QByteArray &message)
{
    if (!client) {
        emit debugText(QStringLiteral("LocalPipe:WARNING :: Socket not writable, try later!\n"));
        return;
    }
    // A write error drops the client from inside write() or flush() (through
    // stateChanged), so the socket is only touched while it is still ours.
    QPointer<QLocalSocket> socket = client;
    const QByteArray framed = message + terminator;
    const qint64 written = socket->write(framed);
    if (socket && written == framed.size()) {
        socket->flush();
        if (socket && socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(writeWaitMs);
    }
    if (!socket || socket != client || written != framed.size()
        || socket->state() != QLocalSocket::ConnectedState) {
        emit debugText(QStringLiteral("LocalPipe:WARNING :: Message not sent, the client is gone!\n"));
        return;
    }
    if (socket->bytesToWrite() > 0) {
        emit debugText(QStringLiteral("LocalPipe:WARNING :: Message not written within %1 ms, still queued!\n")
                           .arg(writeWaitMs));
        return;
    }
    emit debugText(QStringLiteral("LocalPipe:INFO:: Message sent to max client\n"));
    emit debugText(QString::fromUtf8(message) + QLatin1Char('\n'));
}

void KivLocalServerListener::addToImport(const QString &script, const QString &path)
{
    const QJsonValue data = path.isEmpty() ? QJsonValue(0) : QJsonValue(path);
    send(localMessage(QStringLiteral("kivFile"), data, script));
}

void KivLocalServerListener::newPendingConnection()
{
    emit debugText(QStringLiteral("LocalPipe:INFO :: New pending connection.\n"));
    QLocalSocket *next = server.nextPendingConnection();
    if (!next)
        return;
    if (client) {
        QLocalSocket *previous = client;
        dropClient();
        previous->abort();
    }
    getClientType(true, SketchUpClient);
    client = next;
    client->setObjectName(QStringLiteral("qt_local_socket_%1").arg(connectionCount));
    ++connectionCount;
    connect(client, &QLocalSocket::stateChanged, this, &KivLocalServerListener::stateChanged);
    connect(client, &QLocalSocket::readyRead, this, &KivLocalServerListener::readyToRead);
    connect(client, &QLocalSocket::errorOccurred, this, &KivLocalServerListener::displayError);
    emit changedState();
    // Bytes may have arrived before readyRead was connected.
    if (client->bytesAvailable() > 0)
        readyToRead();
}

void KivLocalServerListener::stateChanged(QLocalSocket::LocalSocketState socketState)
{
    if (socketState == QLocalSocket::UnconnectedState && client)
        dropClient();
    emit changedState();
}

// Releases the held client later (we may be inside one of its signals) and
// forgets what it left unfinished, so that its bytes never precede the next
// client's hello.
void KivLocalServerListener::dropClient()
{
    client->disconnect(this);
    client->deleteLater();
    client = nullptr;
    inboundBuffer.clear();
}

void KivLocalServerListener::readyToRead()
{
    if (!client)
        return;
    inboundBuffer.append(client->readAll());
    // Every complete message is handled on its own: two hellos in one read are
    // two hellos, not one document that fails to parse.
    int end;
    while (client && (end = inboundBuffer.indexOf(terminator)) >= 0) {
        const QByteArray message = inboundBuffer.left(end);
        inboundBuffer.remove(0, end + terminatorLength);
        handleMessage(message);
    }
    if (client && inboundBuffer.size() > maxInboundBytes) {
        emit debugText(QStringLiteral("LocalPipe:WARNING :: Inbound message longer than %1 bytes, client dropped!\n")
                           .arg(maxInboundBytes));
        QLocalSocket *tooLong = client;
        dropClient();
        tooLong->abort();
        emit changedState();
    }
}

void KivLocalServerListener::handleMessage(const QByteArray &message)
{
    const QString text = QString::fromUtf8(message);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    emit debugText(QStringLiteral("LocalPipe:INFO::Data: ") + text + QLatin1Char('\n'));

    const QJsonObject object = document.object();
    const bool isHello = parseError.error == QJsonParseError::NoError && document.isObject()
        && object.value(QStringLiteral("cmd")).toString().compare(QLatin1String("plugin_id"), Qt::CaseInsensitive) == 0;
    if (!isHello) {
        getClientType(true, MaxClient);
        return;
    }
    if (!object.contains(QStringLiteral("data")))
        return;
    const bool sketchUp = object.value(QStringLiteral("data")).toString().compare(QLatin1String("sketchup"), Qt::CaseInsensitive) == 0;
    getClientType(true, sketchUp ? SketchUpClient : MaxClient);
}

void KivLocalServerListener::displayError(QLocalSocket::LocalSocketError socketError)
{
    emit debugText(QStringLiteral("LocalPipe:") + socketErrorText(socketError) + QLatin1Char('\n'));
}
