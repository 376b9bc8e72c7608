#include "DataFilterMain.h"

#include "AssetClass.h"
#include "AssetModelRole.h"

DataFilterMain::DataFilterMain(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

DataFilterMain::~DataFilterMain() = default;

void DataFilterMain::setFilterOption(int option, const QString &text)
{
    if (option == m_option)
        return;
    m_option = option;
    m_optionText = text;
    invalidateFilter();
}

void DataFilterMain::setSearchPattern(const QString &text)
{
    m_searchPattern = text;
    invalidateFilter();
}

void DataFilterMain::setCategoriesList(const QList<qint64> &ids)
{
    m_categoryIds = QSet<qint64>(ids.begin(), ids.end());
    invalidateFilter();
}

void DataFilterMain::setTagsList(const QList<qint64> &ids)
{
    m_tagIds = QSet<qint64>(ids.begin(), ids.end());
    invalidateFilter();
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
    auto *asset = sourceModel()->index(sourceRow, 0, sourceParent).data(AssetRole).value<AssetClass *>();
    if (!asset)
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

    if (!m_searchPattern.isEmpty() && !asset->getPostTitle().contains(m_searchPattern, Qt::CaseInsensitive))
        return false;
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
    if (left.column() == right.column()) {
        switch (left.column()) {
        case 1: return left.data(PriceRole).toDouble() < right.data(PriceRole).toDouble();
        case 3: return left.data(FileSizeRole).toLongLong() < right.data(FileSizeRole).toLongLong();
        case 5: return left.data(EditDateRole).toLongLong() < right.data(EditDateRole).toLongLong();
        default: break;
        }
    }
    return QSortFilterProxyModel::lessThan(left, right);
}
