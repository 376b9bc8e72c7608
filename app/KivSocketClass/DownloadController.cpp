#include "DownloadController.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "DataClass.h"
#include "DataFilterPeriphery.h"
#include "KivRemoteBinarySocket.h"

#include <QTimerEvent>

namespace
{
// The table model's display columns, as its change signals cover them.
constexpr int kLastTableColumn = 5;

AssetClass* assetOf(const QModelIndex& index)
{
    return index.isValid() ? index.data(AssetRole).value<AssetClass*>() : nullptr;
}
} // namespace

DownloadController::DownloadController(QObject* parent, quint16 connectionCount, const QString& host, quint16 port,
                                       DataFilterPeriphery* queueFilter)
    : QObject(parent)
    , m_serverHost(host)
    , m_serverPort(port)
    , m_connectionCount(connectionCount)
    , m_queueFilter(queueFilter)
{
}

void DownloadController::setSocketToken(QString newToken)
{
    if (newToken.isEmpty())
        return;
    const bool first = m_connections.isEmpty();
    m_sessionKey = newToken;
    m_refusalReported = false;
    if (first) {
        createConnections();
        return;
    }
    // The key the server gave last is the one it knows: the connections take it for
    // their next request, and a row that waits after refusals is tried again now.
    for (KivRemoteSocket* connection : qAsConst(m_connections)) {
        connection->KivSetSocketToken(newToken);
        connection->retryNow();
    }
    // The file list came with this key: rows that waited for their file record may start.
    fillIdleConnections();
}

void DownloadController::endSession()
{
    m_sessionKey.clear();
    for (int i = 0; i < m_connections.size(); ++i) {
        KivRemoteSocket* connection = m_connections[i];
        if (!m_idle[i]) {
            const QModelIndex row = connection->getCurrentRow();
            connection->abandonTransfer();
            if (AssetClass* asset = assetOf(row))
                asset->setFileInProgressStatus(false);
            m_idle[i] = true;
        }
        connection->KivSetSocketToken(QString());
    }
    log(QStringLiteral("DownloadController:WARNING: The session ended. Downloads wait for the next login\n"));
    if (m_queueFilter)
        m_queueFilter->invalidate();
}

void DownloadController::watchForRefusals(const QList<int>& busy)
{
    if (m_sessionKey.isEmpty())
        return;
    for (int i : busy)
        if (!m_connections[i]->isRefused()) {
            m_refusalReported = false;
            return;
        }
    if (m_refusalReported)
        return;
    m_refusalReported = true;
    log(QStringLiteral("DownloadController:WARNING: The server refuses every running download. Checking the "
                       "session\n"));
    emit downloadsRefused();
}

void DownloadController::log(const QString& text)
{
    emit ControllerDebugText(text);
}

void DownloadController::createConnections()
{
    if (m_queueFilter) {
        if (QAbstractItemModel* table = m_queueFilter->sourceModel())
            connect(table, &QAbstractItemModel::dataChanged, this, &DownloadController::downloaderDataChanged,
                    Qt::UniqueConnection);
        connect(m_queueFilter, &QAbstractItemModel::dataChanged, this, &DownloadController::downloaderDataChanged,
                Qt::UniqueConnection);
    }
    // Without a parent of its own the controller keeps its connections.
    QObject* owner = parent() ? parent() : this;
    for (quint16 i = 0; i < m_connectionCount; ++i) {
        auto* connection = new KivRemoteBinarySocket(owner, i, QStringLiteral("DownloadSocket_%1").arg(i));
        connection->setTimingsForTesting(m_connectionTimings);
        m_connections.append(connection);
        m_idle.append(true);
        connection->SetTargetServer(m_serverHost, m_serverPort);
        connection->KivSetSocketToken(m_sessionKey);
        connect(connection, &KivRemoteSocket::KivEmitComplete, this, &DownloadController::downloaderSocketUpdate);
        connect(connection, &KivRemoteSocket::KivDebugText, this, &DownloadController::ControllerSocketText);
        if (m_queueFilter)
            connect(connection, &KivRemoteSocket::KivEmitSetData, m_queueFilter, &DataFilterPeriphery::setData);
    }
    fillIdleConnections();
}

QList<QModelIndex> DownloadController::waitingRows() const
{
    QList<QModelIndex> rows;
    if (!m_queueFilter)
        return rows;
    const int count = m_queueFilter->rowCount();
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = m_queueFilter->index(row, 0);
        AssetClass* asset = assetOf(index);
        if (!asset || asset->getFilePausedStatus() || asset->getFileInProgressStatus() || asset->getFileSize() <= 0)
            continue;
        // What counts as downloaded is never fetched again.
        if (asset->getFileDownloadedStatus())
            continue;
        // The connections keep and address rows of the table model.
        rows.append(m_queueFilter->mapToSource(index));
    }
    return rows;
}

int DownloadController::getNextIdleSocketNumber() const
{
    const int idle = m_idle.indexOf(true);
    return idle < m_connections.size() ? idle : -1;
}

void DownloadController::startRow(int number, const QModelIndex& row)
{
    // Set first, so that the next search skips the row.
    if (AssetClass* asset = assetOf(row)) {
        asset->setFileInProgressStatus(true);
        asset->setDownloadNote(QString());
    }
    m_idle[number] = false;
    if (m_tickTimer == -1)
        m_tickTimer = startTimer(m_tickIntervalMs, Qt::CoarseTimer);
    m_connections[number]->KivStart(row);
}

void DownloadController::fillIdleConnections()
{
    if (m_filling || m_sessionKey.isEmpty() || m_connections.isEmpty())
        return;
    m_filling = true;
    if (m_queueFilter)
        m_queueFilter->invalidate();
    if (getNextIdleSocketNumber() >= 0) {
        // A row that cannot start reports back inside its start; the connection is
        // then idle again and takes the next row of the same list.
        const QList<QModelIndex> rows = waitingRows();
        for (const QModelIndex& row : rows) {
            const int number = getNextIdleSocketNumber();
            if (number < 0)
                break;
            AssetClass* asset = assetOf(row);
            if (!asset || !asset->getFileQueedStatus() || asset->getFilePausedStatus()
                || asset->getFileInProgressStatus() || asset->getFileDownloadedStatus())
                continue; // changed by a start before it in this pass
            startRow(number, row);
        }
    }
    m_filling = false;
}

void DownloadController::releaseRowsThatLeftTheQueue()
{
    for (int i = 0; i < m_connections.size(); ++i) {
        KivRemoteSocket* connection = m_connections[i];
        if (m_idle[i] || !connection->isWaitingToRetry())
            continue;
        // A transfer that receives finds out at its next read; one that waits would
        // hold its row until the wait is over.
        const QModelIndex row = connection->getCurrentRow();
        AssetClass* asset = assetOf(row);
        if (asset && asset->getFileQueedStatus() && !asset->getFilePausedStatus())
            continue;
        connection->abandonTransfer();
        if (asset)
            asset->setFileInProgressStatus(false);
        m_idle[i] = true;
    }
}

void DownloadController::downloaderDataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles)
{
    if (m_filling || m_sessionKey.isEmpty() || !topLeft.isValid() || !bottomRight.isValid()
        || !roles.contains(QueuedRole))
        return;
    releaseRowsThatLeftTheQueue();
    fillIdleConnections();
}

void DownloadController::takeBack(const QModelIndex& index, bool errors, const QString& fileProblem)
{
    AssetClass* asset = assetOf(index);
    if (!asset)
        return;
    asset->setFileInProgressStatus(false);
    if (errors) {
        // A row that cannot start keeps its place in the queue. Without a file record
        // it waits for the file list; otherwise (its file cannot be opened or written,
        // the connection has logged why) it is paused until the user resumes it.
        if (asset->getFileQueedStatus() && asset->getFileSize() > 0 && !asset->getFilePausedStatus()) {
            asset->setFilePausedStatus(true);
            const QString problem = fileProblem.isEmpty()
                                        ? QStringLiteral("the file cannot be written")
                                        : QStringLiteral("the file cannot be written (%1)").arg(fileProblem);
            asset->setDownloadNote(QStringLiteral("Paused: ") + problem);
            emit DataClass::getSingleInstance()->statusMessage(
                QStringLiteral("Download paused: %1: %2").arg(asset->getPostTitle(), problem));
        }
    } else {
        if (!asset->getFilePausedStatus())
            asset->setFileQueedStatus(false); // a paused asset stays in the queue
        if (asset->getFileDownloadedStatus()) {
            const bool checked = asset->checkDownloadedMd5();
            if (!checked && !asset->getSingleFileDownloadedStatus()) {
                // The check emptied the file: the asset is out of the queue, and the
                // user sees why and may queue it again.
                asset->setDownloadNote(QStringLiteral("MD5 check failed"));
                log(QStringLiteral("DownloadController:ERROR: MD5 check failed for %1. The file was emptied; queue it "
                                   "again to download it anew\n")
                        .arg(asset->getFileFullName()));
                emit DataClass::getSingleInstance()->statusMessage(
                    QStringLiteral("MD5 check failed: %1").arg(asset->getPostTitle()));
            } else if (checked) {
                // The unpacking goes on only when the digest matches (a file without a
                // digest stays unchecked and packed); it was just checked, not again.
                asset->checkFileExtractedStatus(false);
            }
        }
    }
    auto* table = const_cast<QAbstractItemModel*>(index.model());
    emit table->dataChanged(table->index(index.row(), 0), table->index(index.row(), kLastTableColumn),
                            {Qt::DisplayRole, QueuedRole});
}

void DownloadController::downloaderSocketUpdate(ushort callerNumber, QModelIndex index, bool errors)
{
    // The row's change inside must not start a pass of its own: one follows below,
    // or the pass that started this row goes on with the next one.
    const bool nested = m_filling;
    m_filling = true;
    const QString problem = callerNumber < m_connections.size() ? m_connections[callerNumber]->fileProblem() : QString();
    takeBack(index, errors, problem);
    if (callerNumber < m_idle.size())
        m_idle[callerNumber] = true;
    m_filling = nested;
    fillIdleConnections();
}

void DownloadController::ControllerSocketText(QString text)
{
    emit ControllerDebugText(text);
}

void DownloadController::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_tickTimer) {
        QObject::timerEvent(event);
        return;
    }
    if (m_connections.isEmpty())
        return;
    QList<int> busy;
    for (int i = 0; i < m_idle.size(); ++i)
        if (!m_idle[i])
            busy.append(i);
    if (busy.isEmpty()) {
        killTimer(m_tickTimer);
        m_tickTimer = -1;
        emit progress(0);
        return;
    }
    qint64 sum = 0;
    for (int i : busy)
        sum += m_connections[i]->KivUpdateSpeedData();
    emit progress(short(sum / busy.size()));
    watchForRefusals(busy);
    // The pass re-filters the queue, which refreshes its progress and speed columns.
    fillIdleConnections();
}
