#include "KivRemoteBinarySocket.h"

#include "AssetModelRole.h"
#include "SocketLogText.h"

#include <QJsonDocument>

namespace
{
// The most taken from the socket in one step.
constexpr int kReadBlockBytes = 256 * 1024;
} // namespace

KivRemoteBinarySocket::KivRemoteBinarySocket(QObject* parent, quint16 callerNumber, const QString& socketName)
    : KivRemoteSocket(parent, callerNumber, socketName)
{
}

void KivRemoteBinarySocket::KivStart(QModelIndex index)
{
    // Every transfer runs on a fresh connection.
    stopResponseTimer();
    dropConnection();
    m_extraBytesReported = false;

    takeRow(index);
    if (!index.isValid() || !rowAsset()) {
        finishTransfer(true);
        return;
    }
    m_transfer = kivFileTransfer();
    m_transfer.totalBytes = index.data(FileSizeRole).toLongLong();
    if (m_transfer.totalBytes <= 0) {
        finishTransfer(true);
        return;
    }
    emit KivEmitSetData(index, true, InProgressRole);
    if (!openRowFile()) {
        finishTransfer(true);
        return;
    }
    // Until the request goes out the ticks show what lies on disk, not 0.
    m_transfer.receivedBytes = m_file.size();
    m_transfer.percent = percentOf(m_transfer.receivedBytes, m_transfer.totalBytes);
    beginConnecting();
}

QJsonObject KivRemoteBinarySocket::downloadRequest(const QModelIndex& row, qint64 start, qint64 end,
                                                   const QString& sessionKey)
{
    const QString mongoId = row.data(MongoIdRole).toString();
    return QJsonObject{{QStringLiteral("cmd"), QStringLiteral("dlFile")},
                       {QStringLiteral("file_id"), mongoId},
                       {QStringLiteral("asset_id"), mongoId},
                       {QStringLiteral("start"), start},
                       {QStringLiteral("end"), end},
                       {QStringLiteral("auth"), sessionKey},
                       {QStringLiteral("asset_name"), row.data(TitleRole).toString()},
                       {QStringLiteral("file_name"), row.data(FileFullNameRole).toString()},
                       {QStringLiteral("post_id"), row.data(PostIdRole).toLongLong()}};
}

bool KivRemoteBinarySocket::SendRequest()
{
    if (!m_file.isOpen() || !m_file.isWritable())
        return false;
    if (!rowHoldsItsAsset()) {
        finishBecauseAssetGone();
        return false;
    }
    const qint64 fileSize = m_file.size();
    if (fileSize >= m_transfer.totalBytes) {
        // Complete already: no request for it.
        emit KivEmitSetData(m_currentRow, true, DownloadedRole);
        finishTransfer(false);
        return true;
    }
    m_file.flush();
    m_transfer.receivedBytes = fileSize;
    m_transfer.tickBytes = 0;
    m_transfer.speed = 0;
    m_transfer.readBytes = 0;
    m_transfer.percent = percentOf(m_transfer.receivedBytes, m_transfer.totalBytes);

    QJsonObject request = downloadRequest(m_currentRow, m_transfer.receivedBytes, m_transfer.totalBytes, m_sessionKey);
    const QByteArray bytes = QJsonDocument(request).toJson(QJsonDocument::Compact);
    if (isWritable()) {
        // The log's copy leaves the session key out altogether.
        request.remove(QStringLiteral("auth"));
        emitLog("%1:KivDownloadSocket:: %2.\n",
                QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        write(bytes);
        flush();
    }
    startResponseTimer(m_timings.firstByteMs);
    return true;
}

KivRemoteBinarySocket::ReadResult KivRemoteBinarySocket::takeAvailableBytes()
{
    if (m_pendingBytes.capacity() < kWriteBatchBytes + kReadBlockBytes)
        m_pendingBytes.reserve(kWriteBatchBytes + kReadBlockBytes);
    // The file never grows past its catalogue size: bytes beyond the requested
    // end are read and dropped.
    const qint64 room = m_transfer.totalBytes - m_transfer.receivedBytes;
    ReadResult result;
    while (bytesAvailable() > 0 && !result.writeFailed) {
        const int before = m_pendingBytes.size();
        const int wanted = int(qMin<qint64>(bytesAvailable(), kReadBlockBytes));
        m_pendingBytes.resize(before + wanted);
        const qint64 got = read(m_pendingBytes.data() + before, wanted);
        if (got <= 0) {
            m_pendingBytes.resize(before);
            break;
        }
        countReplyBytes(got);
        const qint64 keep = qBound<qint64>(0, room - m_transfer.readBytes, got);
        m_pendingBytes.resize(before + int(keep));
        m_transfer.readBytes += keep;
        result.dropped += got - keep;
        if (m_pendingBytes.size() >= kWriteBatchBytes)
            result.writeFailed = !writePendingBytes();
    }
    m_transfer.receivedBytes += m_transfer.readBytes;
    m_transfer.tickBytes += m_transfer.readBytes;
    m_transfer.readBytes = 0;
    result.complete = m_transfer.receivedBytes >= m_transfer.totalBytes;
    // A complete file reaches the disk before the transfer ends.
    if (result.complete && !result.writeFailed)
        result.writeFailed = !writePendingBytes();
    return result;
}

void KivRemoteBinarySocket::ReadBinary()
{
    // The watch for the next bytes restarts at the end of this read.
    if (!isTransferring() || !m_file.isOpen()) {
        stopResponseTimer();
        skip(bytesAvailable()); // nothing is waiting for these bytes
        return;
    }
    if (!rowHoldsItsAsset()) {
        finishBecauseAssetGone();
        return;
    }
    const ReadResult result = takeAvailableBytes();
    if (result.writeFailed) {
        emitLog("%1:ERROR: Cannot write to %2: %3\n", m_file.fileName(), fileProblem());
        finishTransfer(true);
        return;
    }
    if (result.dropped > 0 && !m_extraBytesReported) {
        m_extraBytesReported = true;
        emitLog("%1:WARNING: The server sent bytes beyond the end of %2. Dropped\n",
                m_currentRow.data(FileFullNameRole).toString());
    }
    if (result.complete)
        emit KivEmitSetData(m_currentRow, true, DownloadedRole);

    // The queue filter has just cleared the queued flag of a complete file; a
    // complete file ends the transfer in any case, since no byte is left to come.
    const bool queued = m_currentRow.data(QueuedRole).toBool();
    const bool paused = m_currentRow.data(PausedRole).toBool();
    if (result.complete || !queued || paused) {
        finishTransfer(false);
        return;
    }
    startResponseTimer(m_timings.betweenReadsMs);
}

int KivRemoteBinarySocket::KivUpdateSpeedData()
{
    m_transfer.percent = percentOf(m_transfer.receivedBytes, m_transfer.totalBytes);
    m_transfer.speed = speedOf(m_transfer.tickBytes);
    m_transfer.tickBytes = 0;
    if (rowHoldsItsAsset())
        emit KivEmitSetData(m_currentRow, QVariant::fromValue(m_transfer), TransferRole);
    return m_transfer.percent;
}
