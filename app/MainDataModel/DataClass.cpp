#include "DataClass.h"

#include "AssetClass.h"
#include "CacheFileReader.h"
#include "JsonRead.h"
#include "RegistryHelperClass.h"
#include "TermTaxonomyClass.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <cmath>
#include <memory>
#include <optional>

namespace
{
// How often the user's lists are compared with what is on disk.
constexpr int kUserListsCheckMs = 1000;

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

// While asset records are made from the cache file: every record asks for the
// folders while it re-derives its file state (one read of the store), and finds
// its package in one listing of the extract folder.
struct CacheAssetsScope
{
    CacheAssetsScope()
    {
        // An unpack cut short by the last quit left a half package: not one.
        AssetFile::removeUnfinishedUnpacks();
        scan = std::make_unique<AssetFile::ExtractFolderScan>();
    }
    HelperClass::ReadBurst burst;
    std::unique_ptr<AssetFile::ExtractFolderScan> scan;
};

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
    for (AssetClass* asset : qAsConst(m_assetsList))
        assets.append(asset->dataWrapper());
    // "FavoritesList" and "QueedList", as the user lists file has them.
    QJsonObject top = currentUserLists();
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
    m_document = QJsonDocument(top);
    return &m_document;
}

bool DataClass::saveWrappedModel(const QString& path)
{
    // The cache file is the home of the favourites and the queue (the user lists
    // file only bridges the time to its next write): a write that fails halfway
    // must leave the previous file whole.
    const QString target = path.isEmpty() ? defaultCacheFile() : path;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    wrappDataModel();
    if (!m_document.isNull()) {
        // A full disk may take part of the text without reporting an error.
        const QByteArray text = m_document.toJson(QJsonDocument::Indented);
        if (file.write(text) != text.size())
            file.cancelWriting();
    }
    if (!file.commit())
        return false;
    if (target == defaultCacheFile()) {
        // The cache file holds the user's lists now.
        QFile::remove(userListsFile());
        watchUserLists();
    }
    return true;
}

bool DataClass::loadWrappedModel(const QString& path)
{
    const QString fileName = path.isEmpty() ? defaultCacheFile() : path;
    m_cacheFileProblem.clear();
    m_cacheFileNote.clear();
    // The store keeps no document of a read file: at tens of thousands of assets
    // it would hold several times the file's size for nothing.
    m_document = QJsonDocument();
    if (!QFileInfo::exists(fileName))
        return false;
    CacheFileContent content;
    QString problem;
    bool whole = false;
    int delivered = 0;
    {
        // A file read in parts is applied part by part while the next are read.
        std::optional<CacheAssetsScope> scope;
        CacheFileSink sink;
        sink.listsRead = [this, &scope](CacheFileContent& lists) {
            applyCacheLists(lists);
            scope.emplace();
            resetMongoHashList();
        };
        sink.assetsRead = [this, &delivered](std::vector<AssetFields>& assets) {
            delivered += appendCacheAssets(assets);
        };
        CacheFileText text;
        whole = text.load(fileName, &problem) && text.read(&content, &problem, &sink);
    }
    if (content.assetsDelivered) {
        if (!whole)
            keepUnreadableCacheFile(fileName, problem, delivered);
        assetsListLoaded();
        if (fileName == defaultCacheFile())
            foldUserLists();
        return whole;
    }
    if (!whole)
        keepUnreadableCacheFile(fileName, problem, int(content.assets.size()));
    if (content.emptyObject)
        return false;
    const bool applied = applyCacheContent(std::move(content));
    if (fileName == defaultCacheFile() && applied)
        foldUserLists();
    return whole && applied;
}

void DataClass::keepUnreadableCacheFile(const QString& path, const QString& reason, int assetsRead)
{
    // The next save would overwrite the favourites and the queue it holds.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString kept = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    const QString name = QFileInfo(path).fileName();
    if (QFile::rename(path, kept)) {
        const QString keptName = QFileInfo(kept).fileName();
        m_cacheFileProblem = QStringLiteral("The cache file %1 could not be read (%2): kept as %3; started with the %4 "
                                            "assets that could be read.")
                                 .arg(name, reason, keptName)
                                 .arg(assetsRead);
        m_cacheFileNote = QStringLiteral("Cache file unreadable, kept as %1").arg(keptName);
    } else {
        m_cacheFileProblem = QStringLiteral("The cache file %1 could not be read (%2) nor be kept aside; started with "
                                            "the %3 assets that could be read.")
                                 .arg(name, reason)
                                 .arg(assetsRead);
        m_cacheFileNote = QStringLiteral("Cache file unreadable, not kept aside");
    }
    emit statusMessage(m_cacheFileNote);
}

QString DataClass::userListsFile()
{
    return defaultCacheFile() + QStringLiteral(".lists");
}

QJsonObject DataClass::currentUserLists() const
{
    QJsonArray favourites;
    QJsonArray queued;
    for (const AssetClass* asset : m_assetsList) {
        if (asset->getFileFavoriteStatus())
            favourites.append(asset->getPostId());
        if (asset->getFileQueedStatus())
            queued.append(asset->getPostId());
    }
    return QJsonObject{{QStringLiteral("FavoritesList"), favourites}, {QStringLiteral("QueedList"), queued}};
}

void DataClass::foldUserLists()
{
    QFile file(userListsFile());
    const QFileInfo cache(defaultCacheFile());
    const QFileInfo lists(userListsFile());
    // A lists file older than the cache file was written before it: the cache
    // holds what it says (an end came between the cache's write and the removal).
    if (lists.exists() && lists.lastModified() >= cache.lastModified() && file.open(QIODevice::ReadOnly)) {
        const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonValue favourites = top.value(QStringLiteral("FavoritesList"));
        const QJsonValue queued = top.value(QStringLiteral("QueedList"));
        if (favourites.isArray() && queued.isArray()) {
            readPostIds(favourites.toArray(), &m_favoriteIds, &m_favoriteSet);
            readPostIds(queued.toArray(), &m_queedIds, &m_queedSet);
            for (AssetClass* asset : qAsConst(m_assetsList)) {
                asset->setFileFavoriteStatus(m_favoriteSet.contains(asset->getPostId()));
                // What counts as downloaded left the queue when it was read.
                asset->setFileQueedStatus(m_queedSet.contains(asset->getPostId()) && !asset->getFileDownloadedStatus());
            }
        }
    }
    watchUserLists();
}

void DataClass::watchUserLists()
{
    m_keptUserLists = currentUserLists();
    if (m_userListsTimer)
        return;
    m_userListsTimer = new QTimer(this);
    m_userListsTimer->setInterval(kUserListsCheckMs);
    connect(m_userListsTimer, &QTimer::timeout, this, &DataClass::saveUserListsIfChanged);
    m_userListsTimer->start();
}

bool DataClass::saveUserListsIfChanged()
{
    // An emptied catalogue (a login's reload under way) says nothing about the lists.
    if (m_assetsList.isEmpty())
        return false;
    const QJsonObject lists = currentUserLists();
    if (lists == m_keptUserLists)
        return false;
    QSaveFile file(userListsFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(lists).toJson(QJsonDocument::Compact);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    m_keptUserLists = lists;
    return true;
}

bool DataClass::unwrappDataModel(const QJsonDocument& document)
{
    if (document.isNull() || document.isEmpty() || document.object().isEmpty())
        return false;
    CacheFileContent content = cacheFileContentOf(document.object());
    return applyCacheContent(std::move(content));
}

void DataClass::applyCacheLists(const CacheFileContent& content)
{
    if (content.favourites)
        readPostIds(*content.favourites, &m_favoriteIds, &m_favoriteSet);
    if (content.queued)
        readPostIds(*content.queued, &m_queedIds, &m_queedSet);

    if (content.categories) {
        unwrappTaxonomyList(*content.categories, &m_categoriesList, true);
        categoriesListLoaded();
    }
    if (content.tags) {
        unwrappTaxonomyList(*content.tags, &m_tagsList, false);
        tagsListLoaded();
    }
}

int DataClass::appendCacheAssets(std::vector<AssetFields>& assets)
{
    m_assetsList.reserve(m_assetsList.size() + int(assets.size()));
    for (AssetFields& fields : assets) {
        auto* asset = new AssetClass(this);
        asset->dataUnwrapper(std::move(fields));
        appendAsset(asset);
        if (wasInFavoriteList(asset->getPostId()))
            asset->setFileFavoriteStatus(true);
    }
    const int count = int(assets.size());
    // The read fields go as soon as they are applied.
    std::vector<AssetFields>().swap(assets);
    return count;
}

bool DataClass::applyCacheContent(CacheFileContent&& content)
{
    applyCacheLists(content);
    if (content.hasAssets) {
        {
            const CacheAssetsScope scope;
            resetMongoHashList();
            appendCacheAssets(content.assets);
        }
        assetsListLoaded();
    }
    return true;
}
