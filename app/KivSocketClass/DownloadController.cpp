#include "DownloadController.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "DataFilterPeriphery.h"
#include "KivRemoteBinarySocket.h"

#include <QTimerEvent>

namespace
{
// Columns of the queue filter that no view shows but the choice of rows reads.
constexpr int kPausedColumn = 5;
constexpr int kInProgressColumn = 6;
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
    const bool first = m_sessionKey.isEmpty();
    // A later login replaces the stored key only; the connections keep theirs.
    m_sessionKey = newToken;
    if (first)
        createConnections();
}

void DownloadController::createConnections()
{
    if (m_queueFilter) {
        if (QAbstractItemModel* table = m_queueFilter->sourceModel())
            connect(table, &QAbstractItemModel::dataChanged, this, &DownloadController::downloaderDataChanged);
        connect(m_queueFilter, &QAbstractItemModel::dataChanged, this, &DownloadController::downloaderDataChanged);
    }
    // Without a parent of its own the controller keeps its connections.
    QObject* owner = parent() ? parent() : this;
    for (quint16 i = 0; i < m_connectionCount; ++i) {
        auto* connection = new KivRemoteBinarySocket(owner, i, QStringLiteral("DownloadSocket_%1").arg(i));
        connection->setTimingsForTesting(m_connectionTimings);
        m_connections.append(connection);
        connection->SetTargetServer(m_serverHost, m_serverPort);
        connection->KivSetSocketToken(m_sessionKey);
        connect(connection, &KivRemoteSocket::KivEmitComplete, this, &DownloadController::downloaderSocketUpdate);
        connect(connection, &KivRemoteSocket::KivDebugText, this, &DownloadController::ControllerSocketText);
        if (m_queueFilter)
            connect(connection, &KivRemoteSocket::KivEmitSetData, m_queueFilter, &DataFilterPeriphery::setData);
        // The idle flag exists before the first row starts: a row that cannot
        // start reports back inside its start and sets it.
        const QModelIndex row = getNextDownload();
        m_idle.append(!row.isValid());
        if (row.isValid())
            startRow(i, row);
    }
    if (m_queueFilter)
        m_queueFilter->invalidate();
}

QModelIndex DownloadController::getNextDownload()
{
    if (!m_queueFilter || m_queueFilter->rowCount() == 0)
        return QModelIndex();
    for (int row = 0; row < m_queueFilter->rowCount(); ++row) {
        if (m_queueFilter->filterElementAt(row, kPausedColumn).toBool()
            || m_queueFilter->filterElementAt(row, kInProgressColumn).toBool())
            continue;
        if (m_tickTimer == -1)
            m_tickTimer = startTimer(m_tickIntervalMs, Qt::CoarseTimer);
        // The connections keep and address rows of the table model.
        return m_queueFilter->mapToSource(m_queueFilter->index(row, 0));
    }
    return QModelIndex();
}

int DownloadController::getNextIdleSocketNumber() const
{
    const int idle = m_idle.indexOf(true);
    return idle < m_connections.size() ? idle : -1;
}

void DownloadController::startRow(int number, const QModelIndex& row)
{
    // Set first, so that the next search skips the row.
    if (AssetClass* asset = assetOf(row))
        asset->setFileInProgressStatus(true);
    m_idle[number] = false;
    m_connections[number]->KivStart(row);
}

void DownloadController::downloaderDataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles)
{
    if (m_sessionKey.isEmpty() || !topLeft.isValid() || !bottomRight.isValid() || !roles.contains(QueuedRole))
        return;
    if (m_queueFilter)
        m_queueFilter->invalidate();
    const int number = getNextIdleSocketNumber();
    if (number < 0)
        return;
    const QModelIndex row = getNextDownload();
    if (!row.isValid())
        return;
    AssetClass* asset = assetOf(row);
    if (!asset || asset->getFileSize() <= 0) {
        // Nothing to transfer, ever.
        if (asset)
            asset->setFileQueedStatus(false);
        if (m_queueFilter)
            m_queueFilter->invalidate();
        return;
    }
    startRow(number, row);
}

void DownloadController::downloaderSocketUpdate(ushort callerNumber, QModelIndex index, bool errors)
{
    if (AssetClass* asset = assetOf(index)) {
        asset->setFileInProgressStatus(false);
        if (!asset->getFilePausedStatus())
            asset->setFileQueedStatus(false); // a paused asset stays in the queue
        if (!errors && asset->getFileDownloadedStatus()) {
            // The unpacking goes on only when the digest matches.
            asset->checkDownloadedMd5();
            asset->checkFileExtractedStatus(true);
        }
        // The row's change reaches downloaderDataChanged at once, which may give
        // an idle connection the next row.
        auto* table = const_cast<QAbstractItemModel*>(index.model());
        emit table->dataChanged(table->index(index.row(), 0), table->index(index.row(), kLastTableColumn),
                                {Qt::DisplayRole, QueuedRole});
    }
    if (m_queueFilter)
        m_queueFilter->invalidate();
    if (m_sessionKey.isEmpty() || callerNumber >= m_connections.size())
        return;
    const QModelIndex next = getNextDownload();
    if (!next.isValid())
        m_idle[callerNumber] = true;
    else
        startRow(callerNumber, next);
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
    if (m_queueFilter)
        m_queueFilter->invalidate();
}
