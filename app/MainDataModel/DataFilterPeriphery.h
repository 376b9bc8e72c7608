#ifndef DATAFILTERPERIPHERY_H
#define DATAFILTERPERIPHERY_H

#include <QSortFilterProxyModel>

class DataModel;

// What a side list shows.
enum PeripheryMode
{
    PeripheryFavorites = 0,
    PeripheryQueue = 1,
    PeripheryDownloaded = 2,
};

// The proxy behind the favourites list and the download queue. In queue mode it
// has columns of its own, and it applies the download connections' progress and
// transfer reports to the asset records.
class DataFilterPeriphery : public QSortFilterProxyModel
{
public:
    DataFilterPeriphery(QObject *parent, int mode);

    int getMode() const { return m_mode; }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Also reads columns 5 (paused) and 6 (in progress) of the queue, which no
    // view shows but the download controller needs.
    QVariant filterElementAt(int row, int column) const;
    // Takes an index of this proxy or of its source table.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // A new asset in the queue: re-filter and tell the controller.
    void newDownloadItem();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void emitAssetChanged(const QModelIndex &proxyRow, int role);

    const int m_mode;
    // The source when it is the table model: its records are read directly,
    // not through an index and a variant per row (a reset re-filters them all).
    const DataModel *m_table = nullptr;
};

#endif // DATAFILTERPERIPHERY_H
