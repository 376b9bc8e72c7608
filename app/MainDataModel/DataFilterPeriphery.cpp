/*
 * Narrows the asset table to one side list, chosen by the mode, and gives that list its own
 * headers and cell values. The mode picks the flag on the asset record that admits a row, the
 * header texts and the meaning of each column. Display reads run from data() to filterElementAt(),
 * which fetches the record through AssetRole and asks it directly. Writes arrive in setData(),
 * which for the download roles changes the record itself and, for most of them, announces the row
 * from this proxy rather than from the source.
 */
#include "DataFilterPeriphery.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "DataModel.h"
#include "kivFileTransfer.h"

namespace
{
// The proxy shows five columns; its change signals cover them all.
constexpr int kLastColumn = 4;
} // namespace

DataFilterPeriphery::DataFilterPeriphery(QObject *parent, int mode)
    : QSortFilterProxyModel(parent)
    , m_mode(mode)
{
    // For a source that is not a DataModel the cast gives null, and filterAcceptsRow then takes
    // the slower way through an index and a variant.
    connect(this, &QAbstractProxyModel::sourceModelChanged, this,
            [this] { m_table = qobject_cast<const DataModel *>(sourceModel()); });
}

int DataFilterPeriphery::columnCount(const QModelIndex &) const
{
    // Fixed for every mode and independent of the source, whose table has six columns of a
    // different meaning.
    return 5;
}

QVariant DataFilterPeriphery::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0)
        return QVariant();
    // The default case answers for section 4 and for anything above it; negative sections were
    // turned away earlier.
    if (m_mode == PeripheryFavorites || m_mode == PeripheryDownloaded) {
        switch (section) {
        case 0: return tr("Name:");
        case 1: return tr("Polycount:");
        case 2: return tr("Type:");
        case 3: return tr("Size:");
        default: return tr("Downloaded:");
        }
    }
    if (m_mode == PeripheryQueue) {
        switch (section) {
        case 0: return tr("Filename:");
        case 1: return tr("Filesize:");
        case 2: return tr("Paused:");
        case 3: return tr("Progress:");
        case 4: return tr("Speed:");
        default: return tr("Paused:");
        }
    }
    return QVariant();
}

QVariant DataFilterPeriphery::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Only the display role is worked out here. filterElementAt itself asks for AssetRole, which
    // takes the other way to the source's data, so the two methods do not call each other
    // endlessly.
    if (role == Qt::DisplayRole)
        return filterElementAt(index.row(), index.column());
    return QSortFilterProxyModel::data(index, role);
}

QVariant DataFilterPeriphery::filterElementAt(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return QVariant();
    auto *asset = index(row, 0).data(AssetRole).value<AssetClass *>();
    if (!asset)
        return QVariant();
    if (m_mode == PeripheryFavorites || m_mode == PeripheryDownloaded) {
        switch (column) {
        case 0: return asset->getPostTitle();
        case 1: return asset->getModelPolys();
        // Gives the number of the type, whereas the main table shows its text.
        case 2: return qint64(asset->getModelType());
        case 3: return AssetClass::getBytesSufiks(asset->getFileSize());
        case 4: return asset->getFileDownloadedStatus();
        default: return QVariant();
        }
    }
    if (m_mode == PeripheryQueue) {
        switch (column) {
        case 0: return asset->getFileName();
        case 1: return AssetClass::getBytesSufiks(asset->getFileSize());
        case 2: return asset->getFilePausedStatus();
        case 3: return uint(asset->getProgress());
        case 4: return AssetClass::getBytesSufiks(asset->getDlSpeed()) + QStringLiteral("/s");
        case 5: return asset->getFilePausedStatus();
        case 6: return asset->getFileInProgressStatus();
        default: return QVariant();
        }
    }
    return QVariant();
}

bool DataFilterPeriphery::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    AssetClass *asset = nullptr;
    // The table model has top-level rows only, so a row number alone identifies a record just when
    // there is no parent.
    if (m_table && !sourceParent.isValid())
        asset = m_table->getAssetByRowNr(sourceRow);
    else
        asset = sourceModel()->index(sourceRow, 0, sourceParent).data(AssetRole).value<AssetClass *>();
    if (!asset)
        return false;
    switch (m_mode) {
    case PeripheryFavorites: return asset->getFileFavoriteStatus();
    case PeripheryQueue: return asset->getFileQueedStatus();
    case PeripheryDownloaded: return asset->getFileDownloadedStatus();
    default: return false;
    }
}

void DataFilterPeriphery::emitAssetChanged(const QModelIndex &proxyRow, int role)
{
    if (!proxyRow.isValid())
        return; // the change itself took the asset out of this list
    // Covers the whole row, because one write can alter several cells: a progress of 100 also
    // changes the downloaded and queued flags.
    emit dataChanged(index(proxyRow.row(), 0), index(proxyRow.row(), kLastColumn), {Qt::DisplayRole, Qt::EditRole, role});
}

bool DataFilterPeriphery::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Works for an index of either model, since the table answers AssetRole and the proxy passes
    // that role on to it.
    auto *asset = index.data(AssetRole).value<AssetClass *>();
    if (!asset)
        return false;
    // The download connections address rows of the table model; views address ours.
    QModelIndex sourceIndex;
    if (index.model() == this)
        sourceIndex = mapToSource(index);
    else if (index.model() == sourceModel())
        sourceIndex = index;
    // Maps when it is called, not here: after a re-filter the asset may have left the list, and
    // the mapping then gives an invalid index that emitAssetChanged ignores.
    auto proxyRow = [this, &sourceIndex] { return sourceIndex.isValid() ? mapFromSource(sourceIndex) : QModelIndex(); };

    switch (role) {
    case ProgressRole:
        asset->setProgress(quint32(value.toInt()));
        // The flags are set before the re-filter because filterAcceptsRow reads them. In queue
        // mode the finished asset drops out here, so no change signal follows; at 99 the row stays
        // and is announced.
        if (value.toInt() == 100) {
            asset->setFileDownloadedStatus(true);
            asset->setFileQueedStatus(false);
            invalidateFilter();
        }
        emitAssetChanged(proxyRow(), ProgressRole);
        return true;
    case SpeedRole:
        asset->setDlSpeed(quint32(value.toInt()));
        asset->setTimerBytes(0);
        emitAssetChanged(proxyRow(), SpeedRole);
        return true;
    case TransferRole: {
        // A variant of another type would convert to a default transfer and overwrite the real
        // progress, so it is refused.
        if (value.userType() != qMetaTypeId<kivFileTransfer>())
            return false;
        const kivFileTransfer transfer = value.value<kivFileTransfer>();
        asset->setProgress(quint32(transfer.percent));
        asset->setBytesRead(quint64(transfer.receivedBytes));
        asset->setDlSpeed(quint32(transfer.speed));
        // Emits no change signal: the numbers are stored, and views see them when they next read
        // the row.
        return true;
    }
    case InProgressRole:
        asset->setFileInProgressStatus(value.toBool());
        return true;
    case DownloadNoteRole:
        asset->setDownloadNote(value.toString());
        emitAssetChanged(proxyRow(), DownloadNoteRole);
        return true;
    // The value is not looked at; any write with this role marks the asset as downloaded.
    case DownloadedRole:
        asset->setFileDownloadedStatus(true);
        asset->setFilePausedStatus(false);
        asset->setFileQueedStatus(false);
        asset->setFileInProgressStatus(false);
        asset->setProgress(100);
        emitAssetChanged(proxyRow(), SpeedRole);
        return true;
    default:
        // The base class maps our own index itself. A source index is handed on as it is, and an
        // index of any third model left sourceIndex invalid and gets false.
        if (index.model() == this)
            return QSortFilterProxyModel::setData(index, value, role);
        return sourceIndex.isValid() && sourceModel()->setData(sourceIndex, value, role);
    }
}

void DataFilterPeriphery::newDownloadItem()
{
    invalidate();
    // The signal names the first row wherever the new asset was sorted; with an empty list there
    // is no row to name and nothing is sent.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(0, kLastColumn), {Qt::DisplayRole, QueuedRole});
}
