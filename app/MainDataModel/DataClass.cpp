#include "DataClass.h"

#include "AssetClass.h"
#include "JsonRead.h"
#include "RegistryHelperClass.h"
#include "TermTaxonomyClass.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace
{
// "FavoritesList" and "QueedList" elements: a number rounded to the nearest
// integer (0 beyond the 64-bit range), a string by its decimal value, true as 1, anything else 0.
qint64 postIdOf(const QJsonValue& value)
{
    qint64 whole = 0;
    if (readJsonWholeNumber(value, &whole))
        return whole;
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Near and beyond the 64-bit range the rounding would be undefined.
        return std::isfinite(number) && std::fabs(number) < 9.0e18 ? qRound64(number) : 0;
    }
    if (value.isString())
        return value.toString().toLongLong();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

void readPostIds(const QJsonArray& array, QList<qint64>* ids, QSet<qint64>* set)
{
    ids->clear();
    set->clear();
    for (const QJsonValue& value : array) {
        const qint64 id = postIdOf(value);
        ids->append(id);
        set->insert(id);
    }
}

// True when `item` is `ancestor` or lies somewhere below it.
bool isWithin(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor)
{
    for (const QTreeWidgetItem* walk = item; walk; walk = walk->parent()) {
        if (walk == ancestor)
            return true;
    }
    return false;
}

// Puts child below parent unless it has a parent already. A link that would close
// a cycle (the parent is the child itself or lies below it) is refused, so the
// child stays at the top level: Qt would accept the cycle, and every later walk
// of the tree would never end. The root "all" never moves below a term.
void linkTerm(QTreeWidgetItem* parent, QTreeWidgetItem* child, const QTreeWidgetItem* root)
{
    if (child->parent() || child == root || isWithin(parent, child))
        return;
    parent->addChild(child);
}
} // namespace

DataClass* DataClass::getSingleInstance()
{
    static DataClass instance;
    return &instance;
}

DataClass::DataClass(QObject* parent)
    : QObject(parent)
    , m_imageNames(new QList<QString>)
{
    // Nothing is connected yet: the signals of this load reach nobody, and the
    // main window fills its trees afterwards.
    if (HelperClass::wasCacheFileSet())
        loadWrappedModel(QString());
}

DataClass::~DataClass()
{
    delete m_imageNames;
}

void DataClass::appendAsset(AssetClass* asset)
{
    // An emptied list starts a new catalogue: no old position may stay indexed.
    if (m_assetsList.isEmpty()) {
        m_mongoIndex.clear();
        rebuildPostIndex();
    }
    const bool indexCurrent = postIndexCurrent();
    ++m_assetsAppended;
    const int position = m_assetsList.size();
    m_mongoIndex.insert(asset->getMongoId(), position);
    m_assetsList.append(asset);
    if (indexCurrent) {
        if (!m_postIndex.contains(asset->getPostId()))
            m_postIndex.insert(asset->getPostId(), position);
        m_postIndexLength = m_assetsList.size();
        m_postIndexFirst = m_assetsList.first();
        m_postIndexLast = asset;
    }
}

bool DataClass::postIndexCurrent() const
{
    if (m_assetsList.size() != m_postIndexLength)
        return false;
    return m_assetsList.isEmpty()
           || (m_assetsList.first() == m_postIndexFirst && m_assetsList.last() == m_postIndexLast);
}

void DataClass::rebuildPostIndex() const
{
    m_postIndex.clear();
    for (int i = 0; i < m_assetsList.size(); ++i) {
        if (!m_postIndex.contains(m_assetsList.at(i)->getPostId()))
            m_postIndex.insert(m_assetsList.at(i)->getPostId(), i);
    }
    m_postIndexLength = m_assetsList.size();
    m_postIndexFirst = m_assetsList.isEmpty() ? nullptr : m_assetsList.first();
    m_postIndexLast = m_assetsList.isEmpty() ? nullptr : m_assetsList.last();
}

int DataClass::getAssetPositionByPostId(qint64 postId) const
{
    if (!postIndexCurrent())
        rebuildPostIndex();
    return m_postIndex.value(postId, -1);
}

int DataClass::getAssetPositionByMongoId(const QString& mongoId) const
{
    const auto found = m_mongoIndex.constFind(mongoId);
    if (found == m_mongoIndex.constEnd())
        return -1;
    const int position = found.value();
    // A list changed behind the index's back must not hand out another asset.
    if (position < 0 || position >= m_assetsList.size() || m_assetsList.at(position)->getMongoId() != mongoId)
        return -1;
    return position;
}

AssetClass* DataClass::getAssetByPostId(quint64 postId) const
{
    const int position = getAssetPositionByPostId(qint64(postId));
    return position < 0 ? nullptr : m_assetsList.at(position);
}

AssetClass* DataClass::getAssetByMongoId(QString mongoId)
{
    const int position = getAssetPositionByMongoId(mongoId);
    return position < 0 ? nullptr : m_assetsList.at(position);
}

void DataClass::addClientOwnedAsset(quint64 postId, bool emitSignal)
{
    markOwned(getAssetByPostId(postId), emitSignal);
}

void DataClass::addClientOwnedAsset(const QString& mongoId, bool emitSignal)
{
    markOwned(getAssetByMongoId(mongoId), emitSignal);
}

void DataClass::markOwned(AssetClass* asset, bool emitSignal)
{
    if (!asset)
        return;
    asset->setFileOwnedStatus(true);
    if (emitSignal)
        emit itemBought(asset->getPostId());
}

void DataClass::assetsListLoaded()
{
    if (!m_assetsList.isEmpty())
        emit fillAssetsItemsList(&m_assetsList);
}

bool DataClass::unwrappTaxonomyList(const QJsonArray& array, QList<TermTaxonomyClass*>* list, bool buildTree)
{
    QList<TermTaxonomyClass*> scratch;
    if (!list)
        list = &scratch;
    list->clear(); // pointers only: the trees own the terms they were given

    auto* all = new TermTaxonomyClass();
    all->setName(QStringLiteral("all"));
    all->setDescription(QStringLiteral("The list of all avalible elements."));
    list->append(all);

    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        QJsonObject object = value.toObject();
        if (!object.contains(QStringLiteral("term_taxonomy_id")))
            continue;
        auto* term = new TermTaxonomyClass();
        term->dataUnwrapper(object);
        list->append(term);
        if (!buildTree)
            continue;
        for (TermTaxonomyClass* item : qAsConst(*list)) {
            if (item->getTermTaxonomyId() == term->getParentId())
                linkTerm(item, term, all);
            else if (term->getTermTaxonomyId() == item->getParentId())
                linkTerm(term, item, all);
        }
    }
    // Without a list to hand them to, nobody would ever adopt these terms.
    if (list == &scratch)
        deleteTerms(&scratch);
    return true;
}

void DataClass::deleteTerms(QList<TermTaxonomyClass*>* terms)
{
    // A term deletes its children with it: find the roots first.
    QList<TermTaxonomyClass*> roots;
    for (TermTaxonomyClass* term : qAsConst(*terms)) {
        if (!term->parent())
            roots.append(term);
    }
    terms->clear();
    qDeleteAll(roots);
}

void DataClass::categoriesListLoaded()
{
    if (!m_categoriesList.isEmpty())
        emit fillCategoriesTreeItems(0, &m_categoriesList);
}

void DataClass::tagsListLoaded()
{
    if (!m_tagsList.isEmpty())
        emit fillTagsTreeItems(0, &m_tagsList);
}

template <typename T>
DataClass::ListShape DataClass::shapeOf(const QList<T*>& list, quint64 revision)
{
    ListShape shape;
    shape.revision = revision;
    shape.length = list.size();
    shape.first = list.isEmpty() ? nullptr : list.first();
    shape.last = list.isEmpty() ? nullptr : list.last();
    return shape;
}

qint64 DataClass::getBundleTagId(const QString& title) const
{
    // A term made or renamed counts in the revision: a list refilled to the
    // same length may hold new terms where old ones were.
    const ListShape shape = shapeOf(m_tagsList, TermTaxonomyClass::termsRevision());
    if (!(shape == m_tagNameIndexShape)) {
        m_tagIdByName.clear();
        for (const TermTaxonomyClass* tag : m_tagsList) {
            const QString name = tag->getName().toCaseFolded();
            if (!m_tagIdByName.contains(name))
                m_tagIdByName.insert(name, tag->getTermTaxonomyId());
        }
        m_tagNameIndexShape = shape;
    }
    return m_tagIdByName.value(title.toCaseFolded(), -1);
}

QList<AssetClass*> DataClass::getAssetsTaggedWith(qint64 termTaxonomyId) const
{
    // The appends count in the revision: a list emptied and refilled to the
    // same length with the same first and last record is still another list.
    const ListShape shape = shapeOf(m_assetsList, AssetBasic::tagListsRevision() + m_assetsAppended);
    if (!(shape == m_taggedIndexShape) || !m_indexedTags.contains(termTaxonomyId)) {
        // One walk over the records (they lie all over memory: the walk is
        // what this costs) collects every tag of every record side by side.
        // Only the tags that name a bundle of the list, and any other that was
        // asked for, go into the index: most tags name none.
        m_indexedTags.insert(termTaxonomyId);
        QVector<QPair<qint64, AssetClass*>> tagged;
        tagged.reserve(m_assetsList.size() * 4);
        for (AssetClass* asset : m_assetsList) {
            if (asset->isModelABundle()) {
                const qint64 tag = getBundleTagId(asset->getPostTitle());
                if (tag != -1)
                    m_indexedTags.insert(tag);
            }
            for (qint64 id : asset->getTaxonomyTagsIdList())
                tagged.append({id, asset});
        }
        m_assetsByTag.clear();
        for (const QPair<qint64, AssetClass*>& entry : qAsConst(tagged)) {
            if (m_indexedTags.contains(entry.first))
                m_assetsByTag[entry.first].append(entry.second);
        }
        m_taggedIndexShape = shape;
    }
    return m_assetsByTag.value(termTaxonomyId);
}

QStringList DataClass::getTaxonomyNameById(const QList<qint64>& ids, QList<TermTaxonomyClass*>* list) const
{
    QStringList names;
    if (!list || ids.isEmpty())
        return names;
    for (const TermTaxonomyClass* term : qAsConst(*list)) {
        if (ids.contains(term->getTermTaxonomyId()))
            names.append(term->getName());
    }
    return names;
}

void DataClass::setClientBalance(double balance)
{
    m_balance = balance;
    emit balanceChanged(m_balance);
}

void DataClass::setAuthorisationKey(QString key, QString errorText)
{
    m_authorisationKey = key;
    m_loginErrorText = errorText;
}

void DataClass::imagesListLoaded(quint64 postId)
{
    emit fillImageList(postId, m_imageNames);
}

void DataClass::getimageList(quint64 postId)
{
    emit needForImageList(int(postId));
}

bool DataClass::tryAddingAssetToQuee(AssetClass* asset)
{
    if (!asset)
        return false;
    if (asset->getFileQueedStatus()) {
        emit statusMessage(QStringLiteral("File queed already"));
        return false;
    }
    if (asset->getFileDownloadedStatus()) {
        emit statusMessage(QStringLiteral("File is downloaded"));
        return false;
    }
    if (asset->isModelABundle()) {
        asset->setBundle();
        // Nothing could be downloaded, so nothing is bought on the way either.
        if (asset->getBundleAssets().isEmpty()) {
            emit statusMessage(bundleListsNoAssets());
            return false;
        }
    }
    if (!asset->getFileOwnedStatus()) {
        // A price that is not a number counts as a positive one.
        if (m_subscription || asset->getPrice() <= 0) {
            emit statusMessage(QStringLiteral("Adding asset to account"));
            tryToBuyTheAsset(asset, true, false);
        } else {
            emit statusMessage(QStringLiteral("Buy asset first"));
            return false;
        }
    }
    if (asset->isModelABundle()) {
        bool queued = false;
        for (AssetClass* member : asset->getBundleAssets()) {
            if (!member->getFileDownloadedStatus()) {
                member->setFileQueedStatus(true);
                queued = true;
            }
        }
        // The queue hears of the members as of a single asset, or they never start.
        if (queued)
            emit newItemInQuee();
    } else {
        asset->setFilePausedStatus(false);
        asset->setFileQueedStatus(true);
        emit newItemInQuee();
    }
    return true;
}

QString DataClass::bundleListsNoAssets()
{
    return QStringLiteral("The bundle lists no assets");
}

void DataClass::tryToBuyTheAsset(AssetClass* asset, bool addToQuee, bool quiet)
{
    if (!asset)
        return;
    if (asset->getFileOwnedStatus()) {
        if (!quiet)
            emit statusMessage(QStringLiteral("You already own the asset"));
        return;
    }
    if (m_subscription) {
        emit buyRequest(asset, addToQuee);
        return;
    }
    if (m_balance >= asset->getPrice()) { // false when either is not a number
        if (!quiet)
            emit statusMessage(QStringLiteral("Sending buy request for asset"));
        emit buyRequest(asset, addToQuee);
        return;
    }
    if (!quiet)
        emit statusMessage(QStringLiteral("Balance too low"));
}

bool DataClass::canClientBuyTheAsset(AssetClass* asset)
{
    if (!asset || asset->getFileOwnedStatus())
        return false;
    return m_subscription || m_balance >= asset->getPrice();
}

void DataClass::clearCache()
{
    QDir cache(HelperClass::getCacheDir());
    if (!cache.exists())
        return;
    const QStringList images = cache.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                                               QDir::Files | QDir::Writable | QDir::NoDotAndDotDot);
    if (images.isEmpty())
        return;
    for (const QString& name : images)
        cache.remove(name);
    for (AssetClass* asset : qAsConst(m_assetsList))
        asset->removeImages();
}

QString DataClass::defaultCacheFile()
{
    return HelperClass::getCacheDir() + QLatin1Char('/') + HelperClass::getCacheFullFileName();
}

QJsonDocument* DataClass::wrappDataModel()
{
    QJsonArray assets;
    QJsonArray favourites;
    QJsonArray queued;
    for (AssetClass* asset : qAsConst(m_assetsList)) {
        assets.append(asset->dataWrapper());
        if (asset->getFileFavoriteStatus())
            favourites.append(asset->getPostId());
        if (asset->getFileQueedStatus())
            queued.append(asset->getPostId());
    }
    QJsonObject top;
    if (!m_assetsList.isEmpty() && !assets.isEmpty())
        top.insert(QStringLiteral("AssetsList"), assets);
    auto terms = [](const QList<TermTaxonomyClass*>& list) {
        QJsonArray array;
        for (int i = 1; i < list.size(); ++i) // item 0 is "all", never written
            array.append(list.at(i)->dataWrapper());
        return array;
    };
    const QJsonArray categories = terms(m_categoriesList);
    if (!categories.isEmpty())
        top.insert(QStringLiteral("CategoriesList"), categories);
    const QJsonArray tags = terms(m_tagsList);
    if (!tags.isEmpty())
        top.insert(QStringLiteral("TagsList"), tags);
    top.insert(QStringLiteral("FavoritesList"), favourites);
    top.insert(QStringLiteral("QueedList"), queued);
    m_document = QJsonDocument(top);
    return &m_document;
}

bool DataClass::saveWrappedModel(const QString& path)
{
    // The cache file is the only home of the favourites and the queue: a write
    // that fails halfway must leave the previous file whole.
    QSaveFile file(path.isEmpty() ? defaultCacheFile() : path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    wrappDataModel();
    if (!m_document.isNull()) {
        // A full disk may take part of the text without reporting an error.
        const QByteArray text = m_document.toJson(QJsonDocument::Indented);
        if (file.write(text) != text.size())
            file.cancelWriting();
    }
    return file.commit();
}

bool DataClass::loadWrappedModel(const QString& path)
{
    QFile file(path.isEmpty() ? defaultCacheFile() : path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    m_document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    return unwrappDataModel(m_document);
}

bool DataClass::unwrappDataModel(const QJsonDocument& document)
{
    if (document.isNull() || document.isEmpty() || document.object().isEmpty())
        return false;
    const QJsonObject top = document.object();

    const QJsonValue favourites = top.value(QStringLiteral("FavoritesList"));
    if (favourites.isArray())
        readPostIds(favourites.toArray(), &m_favoriteIds, &m_favoriteSet);
    const QJsonValue queued = top.value(QStringLiteral("QueedList"));
    if (queued.isArray())
        readPostIds(queued.toArray(), &m_queedIds, &m_queedSet);

    const QJsonValue categories = top.value(QStringLiteral("CategoriesList"));
    if (categories.isArray()) {
        unwrappTaxonomyList(categories.toArray(), &m_categoriesList, true);
        categoriesListLoaded();
    }
    const QJsonValue tags = top.value(QStringLiteral("TagsList"));
    if (tags.isArray()) {
        unwrappTaxonomyList(tags.toArray(), &m_tagsList, false);
        tagsListLoaded();
    }

    const QJsonValue assets = top.value(QStringLiteral("AssetsList"));
    if (assets.isArray()) {
        // Every record asks for the folders while it re-derives its file state.
        const HelperClass::ReadBurst burst;
        // An unpack cut short by the last quit left a half package: not one.
        AssetFile::removeUnfinishedUnpacks();
        const AssetFile::ExtractFolderScan scan;
        resetMongoHashList();
        const QJsonArray array = assets.toArray();
        for (const QJsonValue& value : array) {
            if (!value.isObject())
                continue;
            auto* asset = new AssetClass(this);
            asset->dataUnwrapper(value.toObject());
            appendAsset(asset);
            if (wasInFavoriteList(asset->getPostId()))
                asset->setFileFavoriteStatus(true);
        }
        assetsListLoaded();
    }
    return true;
}
