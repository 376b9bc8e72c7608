#include "DataFilterMain.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "DataModel.h"

#include <algorithm>
#include <climits>

DataFilterMain::DataFilterMain(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

DataFilterMain::~DataFilterMain() = default;

void DataFilterMain::setSourceModel(QAbstractItemModel *sourceModel)
{
    for (const QMetaObject::Connection &connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    forgetTitles(0, INT_MAX);
    m_table = qobject_cast<const DataModel *>(sourceModel);
    if (sourceModel) {
        // Connected before the proxy's own handlers, so that they re-filter with fresh titles.
        auto forgetAll = [this] { forgetTitles(0, INT_MAX); };
        m_sourceConnections << connect(sourceModel, &QAbstractItemModel::modelReset, this, forgetAll)
                            << connect(sourceModel, &QAbstractItemModel::layoutChanged, this, forgetAll)
                            << connect(sourceModel, &QAbstractItemModel::rowsInserted, this, forgetAll)
                            << connect(sourceModel, &QAbstractItemModel::rowsRemoved, this, forgetAll)
                            << connect(sourceModel, &QAbstractItemModel::rowsMoved, this, forgetAll)
                            << connect(sourceModel, &QAbstractItemModel::dataChanged, this,
                                       [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                                           forgetTitles(topLeft.row(), bottomRight.row());
                                       });
    }
    QSortFilterProxyModel::setSourceModel(sourceModel);
}

void DataFilterMain::forgetTitles(int firstRow, int lastRow)
{
    if (firstRow <= 0 && lastRow == INT_MAX) {
        m_nameRanks.clear();
        m_titleOwners.clear();
        m_titles.clear();
        return;
    }
    // Most changes leave the titles as they were (an image arrived, a flag was
    // set); the order by name stays then, since building it again is a whole sort.
    for (int row = qMax(firstRow, 0); row <= lastRow && row < m_titleOwners.size(); ++row) {
        const AssetClass *record = m_table ? m_table->getAssetByRowNr(row) : nullptr;
        if (record && m_titleOwners.at(row) == record && m_titles.at(row) == record->getPostTitle())
            continue;
        m_titleOwners[row] = nullptr;
        m_nameRanks.clear();
    }
}

const QString &DataFilterMain::titleAt(int sourceRow, const AssetClass *asset) const
{
    if (sourceRow >= m_titles.size()) {
        m_titles.resize(sourceRow + 1);
        m_titleOwners.resize(sourceRow + 1);
    }
    if (m_titleOwners.at(sourceRow) != asset) {
        m_titles[sourceRow] = asset->getPostTitle();
        m_titleOwners[sourceRow] = asset;
    }
    return m_titles.at(sourceRow);
}

bool DataFilterMain::shownTitleLess(const QString &left, const QString &right) const
{
    // The titles as column 0 shows them, compared as the proxy compares texts,
    // without building the shown texts.
    bool cutLeft = false;
    bool cutRight = false;
    const int order = m_table->shownTitle(left, &cutLeft).compare(m_table->shownTitle(right, &cutRight), sortCaseSensitivity());
    // Equal shown parts: "..." after a cut title makes it the greater text.
    return order != 0 ? order < 0 : (!cutLeft && cutRight);
}

int DataFilterMain::nameRank(int sourceRow, const AssetClass *asset) const
{
    const int rows = sourceModel()->rowCount();
    const bool current = m_nameRanks.size() == rows && m_rankTitleLength == m_table->getTitleLength()
                         && m_rankCase == sortCaseSensitivity() && m_titleOwners.value(sourceRow) == asset;
    if (!current) {
        QVector<int> order(rows);
        for (int row = 0; row < rows; ++row) {
            order[row] = row;
            if (const AssetClass *record = m_table->getAssetByRowNr(row))
                titleAt(row, record);
        }
        m_titles.resize(qMax(m_titles.size(), rows));
        m_titleOwners.resize(qMax(m_titleOwners.size(), rows));
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return shownTitleLess(m_titles.at(a), m_titles.at(b)); });
        // Equal shown texts share a place: they must compare equal, so that the
        // proxy's stable sort keeps them in table order in both directions.
        m_nameRanks.resize(rows);
        int rank = 0;
        for (int place = 0; place < rows; ++place) {
            if (place > 0 && shownTitleLess(m_titles.at(order.at(place - 1)), m_titles.at(order.at(place))))
                rank = place;
            m_nameRanks[order.at(place)] = rank;
        }
        m_rankTitleLength = m_table->getTitleLength();
        m_rankCase = sortCaseSensitivity();
    }
    return m_nameRanks.at(sourceRow);
}

AssetClass *DataFilterMain::assetAt(const QModelIndex &sourceIndex) const
{
    if (m_table)
        return m_table->getAssetByRowNr(sourceIndex.row());
    return sourceIndex.data(AssetRole).value<AssetClass *>();
}

void DataFilterMain::refilter()
{
    // A keystroke can hide or show tens of thousands of rows scattered over the
    // sorted list; the proxy's incremental update moves its mapping once per
    // scattered run of rows, which costs far more than filtering and sorting
    // every row afresh.
    invalidate();
}

void DataFilterMain::setFilterOption(int option, const QString &text)
{
    if (option == m_option)
        return;
    m_option = option;
    m_optionText = text;
    refilter();
}

void DataFilterMain::setSearchPattern(const QString &text)
{
    m_searchPattern = text;
    refilter();
}

void DataFilterMain::setCategoriesList(const QList<qint64> &ids)
{
    m_categoryIds = QSet<qint64>(ids.begin(), ids.end());
    refilter();
}

void DataFilterMain::setTagsList(const QList<qint64> &ids)
{
    m_tagIds = QSet<qint64>(ids.begin(), ids.end());
    refilter();
}

namespace
{
bool anyIn(const QList<qint64> &ids, const QSet<qint64> &selected)
{
    for (qint64 id : ids) {
        if (selected.contains(id))
            return true;
    }
    return false;
}
} // namespace

bool DataFilterMain::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    AssetClass *asset = m_table ? m_table->getAssetByRowNr(sourceRow)
                                : sourceModel()->index(sourceRow, 0, sourceParent).data(AssetRole).value<AssetClass *>();
    if (!asset)
        return false;

    // The search first: it needs only the titles kept beside the rows.
    if (!m_searchPattern.isEmpty() && !titleAt(sourceRow, asset).contains(m_searchPattern, Qt::CaseInsensitive))
        return false;

    switch (m_option) {
    case FilterOff: break;
    case FilterPurchased:
        if (!asset->getFileOwnedStatus())
            return false;
        break;
    case FilterDownloaded:
        if (!asset->getFileDownloadedStatus())
            return false;
        break;
    case FilterQueued:
        if (!asset->getFileQueedStatus())
            return false;
        break;
    case FilterScans:
        if (asset->getModelType() != AssetBasic::SCAN)
            return false;
        break;
    case FilterModels:
        if (asset->getModelType() != AssetBasic::MODEL)
            return false;
        break;
    default: return false;
    }

    // An asset without categories passes every category selection; one without
    // tags fails every tag selection.
    const QList<qint64> &categories = asset->getTaxonomyIdList();
    if (!m_categoryIds.isEmpty() && !categories.isEmpty() && !anyIn(categories, m_categoryIds))
        return false;
    if (!m_tagIds.isEmpty() && !anyIn(asset->getTaxonomyTagsIdList(), m_tagIds))
        return false;
    return true;
}

bool DataFilterMain::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (left.column() == right.column() && (left.column() == 1 || left.column() == 3 || left.column() == 5)) {
        AssetClass *a = assetAt(left);
        AssetClass *b = assetAt(right);
        if (a && b) {
            switch (left.column()) {
            case 1: return a->getPrice() < b->getPrice();
            case 3: return a->getFileSize() < b->getFileSize();
            default: return a->getPostEditDateInt() < b->getPostEditDateInt();
            }
        }
        // Without an asset a row has no values: it sorts as the roles give it.
        switch (left.column()) {
        case 1: return left.data(PriceRole).toDouble() < right.data(PriceRole).toDouble();
        case 3: return left.data(FileSizeRole).toLongLong() < right.data(FileSizeRole).toLongLong();
        default: return left.data(EditDateRole).toLongLong() < right.data(EditDateRole).toLongLong();
        }
    }
    if (left.column() == 0 && right.column() == 0 && m_table && sortRole() == Qt::DisplayRole && !isSortLocaleAware()) {
        AssetClass *a = assetAt(left);
        AssetClass *b = assetAt(right);
        if (a && b)
            return nameRank(left.row(), a) < nameRank(right.row(), b);
    }
    return QSortFilterProxyModel::lessThan(left, right);
}
