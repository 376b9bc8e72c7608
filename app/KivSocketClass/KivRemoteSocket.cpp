#include "KivRemoteSocket.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "ServerConnectionTls.h"
#include "SocketLogText.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QTimerEvent>

#include <limits>

KivRemoteSocket::KivRemoteSocket(QObject* parent, quint16 callerNumber, const QString& socketName)
    : QSslSocket(parent)
    , m_socketName(socketName)
    , m_callerNumber(callerNumber)
{
    registerKivFileTransferMetaType();
    setObjectName(socketName);
    ServerConnectionTls::prepare(this, &m_tlsProblem);
    // The socket's buffer is the only place file data waits on its way to the
    // disk; bounded, the memory of a transfer does not grow with the file.
    setReadBufferSize(kReadBufferBytes);

    connect(this, &QSslSocket::connected, this, &KivRemoteSocket::KivStateChanged);
    connect(this, &QSslSocket::disconnected, this, &KivRemoteSocket::KivStateChanged);
    connect(this, &QSslSocket::encrypted, this, &KivRemoteSocket::KivStateChanged);
    // Queued: a start may run inside this socket's own signal handlers (a read
    // that completes a row hands the connection its next row at once), and a new
    // connection must not be opened from within them. It opens right after.
    connect(this, &KivRemoteSocket::KivSignalConnect, this, &KivRemoteSocket::KivConnect, Qt::QueuedConnection);
    connect(this, &QSslSocket::readyRead, this, [this] { ReadBinary(); });
    connect(this, &QAbstractSocket::errorOccurred, this, &KivRemoteSocket::KivRemoteSocketError);
    connect(this, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            &KivRemoteSocket::KivSslError);
}

KivRemoteSocket::~KivRemoteSocket()
{
    // The subclass is gone: none of the socket's last signals may reach it.
    disconnect(this, nullptr, this, nullptr);
    closeRowFile(); // the bytes already taken reach the disk: the next run resumes after them
    abort();
}

bool KivRemoteSocket::SetTargetServer(const QString& host, quint16 port)
{
    if (port < 1025 || host.isEmpty())
        return false;
    m_serverPort = port;
    m_serverAddress.setAddress(host);
    return true;
}

void KivRemoteSocket::KivSetSocketToken(const QString& token)
{
    m_sessionKey = token;
    KivStateChanged();
}

qint32 KivRemoteSocket::percentOf(qint64 receivedBytes, qint64 totalBytes)
{
    if (totalBytes < 1)
        return 100;
    if (receivedBytes <= 0)
        return 0;
    if (receivedBytes >= totalBytes)
        return 100;
    // received * 100 stays inside 64 bits for every size a disk can hold; past
    // that, divide first rather than wrap.
    constexpr qint64 kSafe = std::numeric_limits<qint64>::max() / 100;
    const qint64 percent
        = receivedBytes <= kSafe ? receivedBytes * 100 / totalBytes : receivedBytes / (totalBytes / 100);
    return qint32(qBound<qint64>(0, percent, 100));
}

qint32 KivRemoteSocket::speedOf(qint64 tickBytes)
{
    return qint32(qBound<qint64>(0, tickBytes, std::numeric_limits<qint32>::max()));
}

void KivRemoteSocket::KivStateChanged()
{
    switch (state()) {
    case QAbstractSocket::UnconnectedState:
        m_state = KivUnconnectedState;
        break;
    case QAbstractSocket::ConnectedState:
        m_retry.connected = true;
        if (!isEncrypted()) {
            // The connect timer keeps running: a handshake that never completes
            // counts as a failed attempt at its next tick.
            m_state = KivConnectedState;
        } else {
            stopConnectTimer();
            if (!KivIsLoggedIn()) {
                m_state = KivEncryptedState;
            } else if (m_state != KivLoggedState) {
                m_state = KivLoggedState;
                SendRequest();
            }
        }
        break;
    default:
        m_state = KivConnectingState;
        break;
    }
}

void KivRemoteSocket::KivConnect()
{
    if (!m_active) {
        // A request to connect that outlived its transfer.
        stopConnectTimer();
        return;
    }
    switch (state()) {
    case QAbstractSocket::UnconnectedState:
        dropConnection();
        m_retry.connected = false;
        m_retry.bytes = 0;
        connectToHostEncrypted(m_serverAddress.toString(), m_serverPort, QIODevice::ReadWrite,
                               QAbstractSocket::AnyIPProtocol);
        break;
    case QAbstractSocket::ConnectedState:
        if (isEncrypted())
            stopConnectTimer();
        break;
    default:
        break;
    }
}

void KivRemoteSocket::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_connectTimer) {
        if (m_retry.holdMs > 0) {
            // The wait is over: from here the attempts are retried at the usual interval.
            m_retry.holdMs = 0;
            stopConnectTimer();
            m_connectTimer = startTimer(m_timings.connectRetryMs, Qt::CoarseTimer);
        } else if (m_active && state() != QAbstractSocket::UnconnectedState && !isEncrypted()) {
            emitLog("%1:WARNING: The connection attempt was not encrypted within %2 ms. "
                    "Retrying\n",
                    QString::number(m_timings.connectRetryMs));
            dropConnection();
        }
        KivConnect();
        return;
    }
    if (event->timerId() == m_responseTimer) {
        const qint64 remaining = m_watchMs - m_watchClock.elapsed();
        if (remaining > 0) {
            // Data came meanwhile: the watch runs on from the last read.
            killTimer(m_responseTimer);
            m_responseTimer = startTimer(int(remaining), Qt::CoarseTimer);
            return;
        }
        stopResponseTimer();
        emitLog("%1:WARNING: No data from the server in time. Restarting from byte %2\n",
                QString::number(m_transfer.receivedBytes));
        if (m_retry.bytes == 0)
            holdBackAfterQuietAttempt();
        KivReset();
        return;
    }
    QSslSocket::timerEvent(event);
}

void KivRemoteSocket::startResponseTimer(int ms)
{
    // Reads come thousands of times a second: each one only moves the watch's
    // start, and the timer is re-armed for the rest when it fires early.
    m_watchMs = ms;
    m_watchClock.start();
    if (m_responseTimer == -1)
        m_responseTimer = startTimer(ms, Qt::CoarseTimer);
}

void KivRemoteSocket::stopResponseTimer()
{
    if (m_responseTimer != -1) {
        killTimer(m_responseTimer);
        m_responseTimer = -1;
    }
}

void KivRemoteSocket::stopConnectTimer()
{
    if (m_connectTimer != -1) {
        killTimer(m_connectTimer);
        m_connectTimer = -1;
    }
}

void KivRemoteSocket::KivReset()
{
    stopResponseTimer();
    dropConnection();
    closeRowFile();
    if (!m_active)
        return; // nothing to restart: the transfer had already ended
    m_restarting = true;
    KivStart(m_currentRow);
    m_restarting = false;
}

void KivRemoteSocket::resetAfterPeerClosed(quint64 generation)
{
    if (generation != m_generation || !m_active)
        return; // a new start has come in meanwhile
    // A peer that closes before sending anything must not be asked again at once,
    // or a server that closes every request keeps the client in a tight loop.
    if (m_retry.bytes == 0)
        holdBackAfterQuietAttempt();
    KivReset();
}

void KivRemoteSocket::holdBackAfterQuietAttempt()
{
    // Doubling from the retry interval: a server that keeps refusing a file (one
    // the account does not own) is asked a few times an hour, not every few seconds.
    ++m_retry.quietAttempts;
    const qint64 wait = qint64(m_timings.connectRetryMs) << qMin(m_retry.quietAttempts - 1, 20);
    m_retry.holdMs = int(qMin<qint64>(wait, qMax(m_timings.longestWaitMs, m_timings.connectRetryMs)));
    emitLog("%1:INFO: Nothing arrived on that connection. Next attempt in %2 ms\n", QString::number(m_retry.holdMs));
    showRowNote(QStringLiteral("The server sent nothing; next try in %1 s").arg((m_retry.holdMs + 999) / 1000));
}

void KivRemoteSocket::showRowNote(const QString& note)
{
    if (!rowHoldsItsAsset() || (note.isEmpty() && !m_noteShown))
        return;
    m_noteShown = !note.isEmpty();
    emit KivEmitSetData(m_currentRow, note, DownloadNoteRole);
}

void KivRemoteSocket::countReplyBytes(qint64 bytes)
{
    m_retry.bytes += bytes;
    if (m_retry.quietAttempts == 0)
        return;
    m_retry.quietAttempts = 0;
    showRowNote(QString());
}

void KivRemoteSocket::retryNow()
{
    if (!isWaitingToRetry())
        return;
    m_retry.quietAttempts = 0;
    m_retry.holdMs = 0;
    showRowNote(QString());
    stopConnectTimer();
    m_connectTimer = startTimer(m_timings.connectRetryMs, Qt::CoarseTimer);
    emit KivSignalConnect();
}

void KivRemoteSocket::abandonTransfer()
{
    stopTransfer();
    ++m_generation; // a deferred reset of this transfer finds it gone
}

void KivRemoteSocket::KivRemoteSocketError(QAbstractSocket::SocketError socketError)
{
    if (socketError != QAbstractSocket::RemoteHostClosedError) {
        emit KivDebugText(socketErrorLogText(m_socketName, socketError, errorString()));
        if (socketError == QAbstractSocket::ConnectionRefusedError)
            qDebug().noquote() << m_socketName << "connection refused";
        else if (socketError == QAbstractSocket::HostNotFoundError)
            qDebug().noquote() << m_socketName << "host not found";
        else
            qDebug().noquote() << m_socketName << "socket error" << int(socketError);
        return;
    }
    emitLog("%1:WARNING: Remote host closed connection. Reseting\n");
    if (m_active && m_retry.connected) {
        // After the socket has finished its own handling of the close.
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(this, [this, generation] { resetAfterPeerClosed(generation); },
                                  Qt::QueuedConnection);
    }
}

void KivRemoteSocket::KivSslError(QList<QSslError> sslErrors)
{
    for (const QString& text : sslErrorLogTexts(m_socketName, sslErrors))
        emit KivDebugText(text);
}

void KivRemoteSocket::takeRow(const QModelIndex& index)
{
    ++m_generation;
    m_active = false;
    if (!m_restarting || index != m_currentRow) {
        // A row started afresh (by the controller) owes nothing to earlier attempts.
        if (m_noteShown && m_currentRow != index)
            showRowNote(QString());
        m_retry = RetryState();
        m_noteShown = false;
    }
    m_fileProblem.clear();
    m_currentRow = index;
    m_rowAsset = index.isValid() ? index.data(AssetRole).value<AssetClass*>() : nullptr;
    m_rowMongoId = m_rowAsset ? m_rowAsset->getMongoId() : QString();
    if (index.isValid())
        watchModel(index.model());
    if (!m_tlsProblem.isEmpty()) {
        // Nobody listened at construction.
        emitLog("%1:WARNING: %2\n", m_tlsProblem);
        m_tlsProblem.clear();
    }
}

bool KivRemoteSocket::rowHoldsItsAsset() const
{
    if (!m_rowAsset || !m_currentRow.isValid())
        return false;
    return m_currentRow.data(AssetRole).value<AssetClass*>() == m_rowAsset
        && m_currentRow.data(MongoIdRole).toString() == m_rowMongoId;
}

void KivRemoteSocket::watchModel(const QAbstractItemModel* model)
{
    if (m_watchedModel == model)
        return;
    if (m_watchedModel)
        disconnect(m_watchedModel, nullptr, this, nullptr);
    m_watchedModel = model;
    if (!model)
        return;
    // A reset, a removal or a reordering may take the asset away from the row; the
    // transfer must not go on writing a file that another row may now claim.
    connect(model, &QAbstractItemModel::modelReset, this, &KivRemoteSocket::checkRowAfterModelChange);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &KivRemoteSocket::checkRowAfterModelChange);
    connect(model, &QAbstractItemModel::layoutChanged, this, &KivRemoteSocket::checkRowAfterModelChange);
}

void KivRemoteSocket::checkRowAfterModelChange()
{
    if (m_active && !rowHoldsItsAsset())
        finishBecauseAssetGone();
}

bool KivRemoteSocket::writePendingBytes()
{
    if (m_pendingBytes.isEmpty())
        return true;
    // A write that stops short (the disk filled up, the file reached the size the
    // system allows) sets no error; the next one fails and carries the reason.
    qint64 written = 0;
    while (written < m_pendingBytes.size()) {
        const qint64 step = m_file.write(m_pendingBytes.constData() + written, m_pendingBytes.size() - written);
        if (step <= 0)
            break;
        written += step;
    }
    const bool complete = written == m_pendingBytes.size();
    if (!complete)
        m_fileProblem = m_file.errorString();
    m_pendingBytes.resize(0); // keeps its capacity for the next batch
    return complete;
}

void KivRemoteSocket::closeRowFile()
{
    if (!m_file.isOpen()) {
        m_pendingBytes.resize(0);
        return;
    }
    writePendingBytes();
    m_file.flush();
    m_file.close();
}

bool KivRemoteSocket::openRowFile()
{
    closeRowFile();
    // The record builds the path through the safe path component, the same path
    // that its MD5 check and unpacking read.
    const QString path = m_rowAsset ? m_rowAsset->getAssetFilePath() : QString();
    if (path.isEmpty()) {
        const QString name = m_currentRow.data(FileFullNameRole).toString();
        emitLog("%1:ERROR: The file name %2 cannot name a file in the download folder\n", name);
        m_fileProblem = QStringLiteral("the name %1 cannot name a file in the download folder").arg(name);
        return false;
    }
    m_file.setFileName(path);
    // Unbuffered: every read goes straight to the file, and its size on disk is the
    // resume point of the next request.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_fileProblem = m_file.errorString();
        emitLog("%1:ERROR: Cannot open %2: %3\n", path, m_fileProblem);
        return false;
    }
    m_active = true;
    return true;
}

void KivRemoteSocket::beginConnecting()
{
    // A full interval for every attempt, the first one included.
    stopConnectTimer();
    if (m_retry.holdMs > 0) {
        // The first tick ends the wait and makes the attempt.
        m_connectTimer = startTimer(m_retry.holdMs, Qt::CoarseTimer);
        return;
    }
    m_connectTimer = startTimer(m_timings.connectRetryMs, Qt::CoarseTimer);
    emit KivSignalConnect();
}

void KivRemoteSocket::finishTransfer(bool errors)
{
    stopTransfer();
    const QModelIndex row = rowHoldsItsAsset() ? QModelIndex(m_currentRow) : QModelIndex();
    emit KivEmitComplete(m_callerNumber, row, errors);
}

void KivRemoteSocket::dropConnection()
{
    abort();
    m_state = KivUnconnectedState;
}

void KivRemoteSocket::stopTransfer()
{
    showRowNote(QString());
    stopResponseTimer();
    stopConnectTimer();
    dropConnection();
    closeRowFile();
    m_active = false;
    m_retry = RetryState();
}

void KivRemoteSocket::finishBecauseAssetGone()
{
    emitLog("%1:WARNING: The asset of this transfer left the catalogue. Transfer ended\n");
    finishTransfer(true);
}
