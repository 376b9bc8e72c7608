/*
 * Holds a TLS link open with a repeating timer: start() and each tick run tryConnect(),
 * encryptedConnection() stops the timer and disconnected() starts it again. A plain TCP connection
 * does not stop it, so TCP and handshake together have one interval to finish. Requests go out
 * through writeTo(), which refuses them until the link is encrypted and keeps none for later.
 */
#include "RemoteSocketClass.h"

#include "ServerConnectionTls.h"
#include "SocketLogText.h"

#include <QJsonDocument>
#include <QJsonObject>

RemoteSocketClass::RemoteSocketClass(QObject* parent, const QString& host, const quint16& port,
                                     const QString& objectName)
    : QObject(parent)
    , m_objectName(objectName)
    , m_socket(this)
    , m_reconnectTimer(this)
{
    setObjectName(objectName);
    m_socket.setObjectName(QStringLiteral("socket"));
    m_reconnectTimer.setObjectName(QStringLiteral("reconnectTimer"));
    m_reconnectTimer.setInterval(m_reconnectIntervalMs);

    SetServerAddress(host);
    SetServerPort(port);

    ServerConnectionTls::prepare(&m_socket, &m_tlsProblem);

    connect(&m_socket, &QSslSocket::connected, this, &RemoteSocketClass::connected);
    // This slot and readyRead() are virtual, and calling them through this at signal time reaches
    // the derived client's override.
    connect(&m_socket, &QSslSocket::encrypted, this, [this] { encryptedConnection(); });
    connect(&m_socket, &QSslSocket::disconnected, this, &RemoteSocketClass::disconnected);
    connect(&m_socket, &QSslSocket::readyRead, this, [this] { readyRead(); });
    connect(&m_socket, &QSslSocket::bytesWritten, this, &RemoteSocketClass::bytesWritten);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &RemoteSocketClass::socketError);
    // sslErrors is also the name of a getter in QSslSocket, so the signal has to be picked by its
    // argument type.
    connect(&m_socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            &RemoteSocketClass::sslError);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RemoteSocketClass::tryConnect);
}

RemoteSocketClass::~RemoteSocketClass()
{
    // No signal of a dying object may reach a subclass that is already gone.
    m_socket.disconnect(this);
    // abort() can emit disconnected(), whose slot would start the timer again. With the signals
    // cut first, it closes the link silently.
    m_socket.abort();
}

QString RemoteSocketClass::logText(const char* text) const
{
    return socketLogText(m_objectName, text);
}

QString RemoteSocketClass::logText(const char* text, const QString& second) const
{
    return socketLogText(m_objectName, text, second);
}

QString RemoteSocketClass::logText(const char* text, const QString& second, const QString& third) const
{
    return socketLogText(m_objectName, text, second, third);
}

void RemoteSocketClass::start()
{
    // Nobody listens during construction; the owner has connected the log by now.
    if (!m_tlsProblem.isEmpty())
        emit debugText(logText("%1:WARNING: %2\n", m_tlsProblem));
    // The interval is passed again because it may have been changed since the constructor set it.
    m_reconnectTimer.start(m_reconnectIntervalMs);
    tryConnect();
}

// Takes numeric addresses only, as QHostAddress does no name lookup. A text that fails to parse
// leaves the earlier address in use.
bool RemoteSocketClass::SetServerAddress(const QString& address)
{
    QHostAddress parsed;
    if (!parsed.setAddress(address)) {
        emit debugText(logText("<br /><b>%1:WARNING:</b> Invalid svr address, try again.\n"));
        return false;
    }
    m_serverAddress = parsed;
    return true;
}

// Ports up to and including 1024 are refused, so 1025 is the lowest accepted. A new port takes
// effect at the next connection attempt, not on the open link.
bool RemoteSocketClass::SetServerPort(const quint16& port)
{
    if (port <= 1024) {
        emit debugText(logText("<br /><b>%1:WARNING:</b> Invalid svr port, try again.\n"));
        return false;
    }
    m_serverPort = port;
    return true;
}

// The signal is also sent when the key is emptied, so receivers must ask isUserLoggedIn() to tell
// login from logout.
void RemoteSocketClass::setSessionKey(const QString& key)
{
    m_sessionKey = key.isEmpty() ? QString() : key;
    emit encryptedLoggedIn();
}

QString RemoteSocketClass::getSessionKey() const
{
    return m_sessionKey;
}

bool RemoteSocketClass::isUserLoggedIn()
{
    return !m_sessionKey.isEmpty();
}

bool RemoteSocketClass::IsConnected(QAbstractSocket::SocketState state)
{
    return m_socket.state() == state;
}

bool RemoteSocketClass::IsEncrypted()
{
    return m_socket.isEncrypted();
}

// Leaves an encrypted link alone. In any other state, even halfway through connecting, it drops
// the attempt and starts a new one.
void RemoteSocketClass::tryConnect()
{
    emit changedState();
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        if (m_socket.isEncrypted()) {
            emit debugText(logText("%1:INFO: Socket already connected!\n"));
            return;
        }
        // A peer that takes the TCP connection but never completes the handshake
        // would otherwise hold the link for good.
        emit debugText(logText("%1:WARNING: The connection was not encrypted within %2 ms. Retrying\n",
                               QString::number(m_reconnectIntervalMs)));
    }
    emit debugText(logText("%1:INFO: Try to connect! IP::Port  %2::%3\n", m_serverAddress.toString(),
                           QString::number(m_serverPort)));
    // connectToHostEncrypted() needs an unconnected socket, and abort() gets there at once without
    // waiting for pending data.
    m_socket.abort();
    m_socket.connectToHostEncrypted(m_serverAddress.toString(), m_serverPort, QIODevice::ReadWrite,
                                    QAbstractSocket::AnyIPProtocol);
}

void RemoteSocketClass::connected()
{
    // The reconnect timer runs on until TLS stands: its next tick retries a
    // handshake that has not completed by then.
    emit changedState();
    emit debugText(logText("%1: Connected\n"));
}

// Stops the retries. An override has to call this, or the ticks go on and log "already connected"
// each time.
void RemoteSocketClass::encryptedConnection()
{
    m_reconnectTimer.stop();
    emit debugText(logText("%1: Encrypted connection established\n"));
}

// Waits a full interval before the next attempt instead of reconnecting at once, which spares a
// server that keeps closing the link.
void RemoteSocketClass::disconnected()
{
    m_reconnectTimer.start(m_reconnectIntervalMs);
}

// Reads nothing, so incoming bytes stay in the socket's buffer until an override takes them.
void RemoteSocketClass::readyRead()
{
}

void RemoteSocketClass::bytesWritten(qlonglong bytes)
{
    emit debugText(QStringLiteral("%2: Wrote %1 bytes\n").arg(QString::number(bytes), m_objectName));
}

void RemoteSocketClass::socketError(QAbstractSocket::SocketError socketError)
{
    // A closed connection is not logged here: the reconnect timer answers it.
    const QString text = socketErrorLogText(m_objectName, socketError, m_socket.errorString());
    // An empty text is the helper's sign that this error is not worth a log entry.
    if (!text.isEmpty())
        emit debugText(text);
}

// Only logs. Since ignoreSslErrors() is not called, Qt gives up the connection and the timer tries
// again.
void RemoteSocketClass::sslError(QList<QSslError> sslErrors)
{
    for (const QString& text : sslErrorLogTexts(m_objectName, sslErrors))
        emit debugText(text);
}

// What does not parse as a non-empty object is replaced by a fixed text and never logged raw.
// QJsonObject sorts its keys, so {"cmd":"x","auth":"k"} is logged as {"auth":"","cmd":"x"}.
QByteArray RemoteSocketClass::requestForLog(const QByteArray& request)
{
    QJsonObject object = QJsonDocument::fromJson(request).object();
    if (object.isEmpty())
        return QByteArrayLiteral("[request not shown]");
    // Blanked only when present, so the log does not show a member the request never had.
    if (object.contains(QLatin1String("auth")))
        object.insert(QLatin1String("auth"), QString());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// True means handed to the socket, not received by the server. After false the request is gone and
// the caller has to send it again.
bool RemoteSocketClass::writeTo(const QByteArray& data)
{
    // Checked before anything is written, so no request leaves in plain text during the handshake.
    if (!m_socket.isEncrypted()) {
        emit debugText(logText("%1: Write() failed. Socket not encrypted!\n"));
        return false;
    }
    if (!m_socket.isWritable()) {
        emit debugText(logText("%1: Write() failed. Socket is not writable!\n"));
        return false;
    }
    // A login request is logged without its body. The lower-case copy serves the comparison only,
    // and the bytes sent stay as given.
    if (data.toLower().contains("\"cmd\":\"login\""))
        emit debugText(logText("%1: Sending login request\n"));
    else
        emit debugText(logText("%1: Sending %2 \n", QString::fromUtf8(requestForLog(data))));
    m_socket.write(data);
    // Starts sending now instead of waiting for the event loop.
    m_socket.flush();
    return true;
}
