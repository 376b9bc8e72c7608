#ifndef DATACLASS_H
#define DATACLASS_H

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;
#include <vector>

class AssetClass;
class TermTaxonomyClass;
struct AssetFields;
struct CacheFileContent;

// The process-wide catalogue store: every asset record and taxonomy term of
// the running program lives here, reached through getSingleInstance(). It holds
// the two purchase rules (may an asset be queued, may a purchase be sent) and
// the catalogue cache file, and announces every change by a signal.
class DataClass : public QObject
{
    Q_OBJECT
public:
    enum UserType { RegularUser = 0, AdminUser = 1 };

    static DataClass* getSingleInstance();

    // The lists themselves; callers may change them.
    QList<AssetClass*>* getAssetsList() { return &m_assetsList; }
    QList<TermTaxonomyClass*>* getCategoriesList() { return &m_categoriesList; }
    QList<TermTaxonomyClass*>* getTagsList() { return &m_tagsList; }

    // Indexes the asset by its mongo id (a later asset with the same id wins),
    // then appends it.
    void appendAsset(AssetClass* asset);
    void resetMongoHashList() { m_mongoIndex.clear(); }

    // The first asset with that post id; null when none.
    AssetClass* getAssetByPostId(quint64 postId) const;
    // The newest asset appended with that mongo id; null when none.
    AssetClass* getAssetByMongoId(QString mongoId);
    // Their positions in the asset list, -1 when none. The server's replies look
    // up one asset per entry, so these never walk the list.
    int getAssetPositionByPostId(qint64 postId) const;
    int getAssetPositionByMongoId(const QString& mongoId) const;

    void addClientOwnedAsset(quint64 postId, bool emitSignal);
    void addClientOwnedAsset(const QString& mongoId, bool emitSignal);
    void assetsListLoaded();

    // Favourites and queue of the last run, read from the cache file.
    bool wasInFavoriteList(qint64 postId) const { return m_favoriteSet.contains(postId); }
    bool wasInQueedList(qint64 postId) const { return m_queedSet.contains(postId); }

    // Rebuilds a term list from the server's (or the cache file's) term objects,
    // item 0 being the synthetic term "all"; with buildTree the terms are linked
    // under their parents. Always true.
    bool unwrappTaxonomyList(const QJsonArray& array, QList<TermTaxonomyClass*>* list, bool buildTree);
    void categoriesListLoaded();
    void tagsListLoaded();
    // Deletes terms that no tree adopted (a term takes its children with it)
    // and empties the list.
    static void deleteTerms(QList<TermTaxonomyClass*>* terms);
    // Bundle membership, from one index of the tag terms and the records' tag
    // lists, rebuilt when either changed: the term taxonomy id of the first tag
    // whose name equals the title (letter case ignored), -1 when none; and the
    // records whose tag lists hold that id, in list order.
    qint64 getBundleTagId(const QString& title) const;
    QList<AssetClass*> getAssetsTaggedWith(qint64 termTaxonomyId) const;
    // Names of the terms of the list, in list order, whose term taxonomy id is in ids.
    QStringList getTaxonomyNameById(const QList<qint64>& ids, QList<TermTaxonomyClass*>* list) const;

    void setClientBalance(double balance);
    double getClientBalance() const { return m_balance; }
    void setClientSubscription(bool subscription) { m_subscription = subscription; }
    bool getClientSubscription() const { return m_subscription; }
    void setUserType(int type) { m_userType = type; }
    int getUserType() const { return m_userType; }

    void setAuthorisationKey(QString key, QString errorText);
    QString getAuthorisationKey() const { return m_authorisationKey; }
    QString getLoginErrorText() const { return m_loginErrorText; }
    // Called by the command client after a login reply; nothing to do here.
    void socketAuthorisationFinished() {}

    void setLoadStatus(bool loaded) { m_loaded = loaded; }
    bool getLoadStatus() const { return m_loaded; }

    void clearImageList() { m_imageNames->clear(); }
    void pushImageNameToList(const QString& name) { m_imageNames->append(name); }
    void imagesListLoaded(quint64 postId);
    void getimageList(quint64 postId);

    // Queue rule: refuses (with one status text) what is queued, downloaded or
    // neither owned nor obtainable; a free or subscribed asset is bought on the way.
    bool tryAddingAssetToQuee(AssetClass* asset);
    // The status text for a bundle without members, whether queued or merged.
    static QString bundleListsNoAssets();
    // Purchase rule: asks for a purchase when the asset is not owned and the
    // subscription or the balance allows it.
    void tryToBuyTheAsset(AssetClass* asset, bool addToQuee, bool quiet);
    bool canClientBuyTheAsset(AssetClass* asset);

    // The catalogue cache file. An empty path means the default place.
    QJsonDocument* wrappDataModel();
    bool unwrappDataModel(const QJsonDocument& document);
    // Writes atomically: the file holds either the old or the whole new
    // catalogue; false when the new one could not be written completely.
    bool saveWrappedModel(const QString& path);
    // A file that cannot be read whole is kept aside under a name of its own
    // (cacheFileProblem says which and why) and what could be read of it is
    // applied; the result is then false.
    bool loadWrappedModel(const QString& path);
    static QString defaultCacheFile();
    // The user's own lists (favourites, queue) changed since the cache file was
    // written go to this small file beside it, a second after the change, so that
    // an end without a close keeps them; the next load of the cache folds it in,
    // and the next write of the cache makes it redundant (it is removed then).
    static QString userListsFile();
    // Writes the user lists file now when they differ from what the cache file
    // and the lists file hold; true when it wrote. Runs once a second while the
    // store has a catalogue of the default cache file.
    bool saveUserListsIfChanged();
    // Empty while the last load read its file whole (or found none); otherwise
    // what happened, for the debug log, and its short form for the status line
    // (the store says the short form by statusMessage too).
    QString cacheFileProblem() const { return m_cacheFileProblem; }
    QString cacheFileNote() const { return m_cacheFileNote; }

signals:
    void fillAssetsItemsList(QList<AssetClass*>* items);
    void fillCategoriesTreeItems(int index, const QList<TermTaxonomyClass*>* items);
    void fillTagsTreeItems(int index, const QList<TermTaxonomyClass*>* items);
    void fillImageList(qulonglong pt, const QList<QString>* list);
    void needForImageList(int assetPostId);
    void balanceChanged(double balance);
    void itemBought(qlonglong thePostId);
    void statusMessage(QString statusMsg);
    void buyRequest(AssetClass* pt, bool addToQuee = false);
    void newItemInQuee();

public slots:
    void clearCache();

private:
    explicit DataClass(QObject* parent = nullptr);
    ~DataClass() override;

    // Both ways of naming an owned asset end here.
    void markOwned(AssetClass* asset, bool emitSignal);

    // The favourite and the queued post ids of the asset records, in list order.
    QJsonObject currentUserLists() const;
    // After a load of the default cache file: a newer user lists file overrides
    // the favourites and queue it holds. Then the lists are watched.
    void foldUserLists();
    // What is on disk now is what the records hold; from here a change is written
    // to the user lists file within a second.
    void watchUserLists();
    // Steps 2 to 6 of applying a cache file, whichever reader read it: the
    // lists, then the asset objects (appended while a CacheAssetsScope of
    // DataClass.cpp stands).
    bool applyCacheContent(CacheFileContent&& content);
    void applyCacheLists(const CacheFileContent& content);
    int appendCacheAssets(std::vector<AssetFields>& assets);
    void keepUnreadableCacheFile(const QString& path, const QString& reason, int assetsRead);

    bool postIndexCurrent() const;
    void rebuildPostIndex() const;

    QJsonDocument m_document;
    QString m_cacheFileProblem;
    QString m_cacheFileNote;
    QString m_authorisationKey;
    QString m_loginErrorText;
    QList<AssetClass*> m_assetsList;
    QHash<QString, int> m_mongoIndex;
    QList<TermTaxonomyClass*> m_categoriesList;
    QList<TermTaxonomyClass*> m_tagsList;
    QList<QString>* m_imageNames;
    QList<qint64> m_favoriteIds;
    QList<qint64> m_queedIds;
    QSet<qint64> m_favoriteSet;
    QSet<qint64> m_queedSet;
    bool m_loaded = false;
    double m_balance = 0.0;
    bool m_subscription = false;
    int m_userType = RegularUser;
    // What the cache file or the user lists file holds of the user's lists.
    QJsonObject m_keptUserLists;
    QTimer* m_userListsTimer = nullptr;

    // First position of each post id. Callers may change the asset list through
    // its pointer, so the index remembers which list it describes (length, first
    // and last record) and is rebuilt when the list no longer matches.
    mutable QHash<qint64, int> m_postIndex;
    mutable int m_postIndexLength = 0;
    mutable AssetClass* m_postIndexFirst = nullptr;
    mutable AssetClass* m_postIndexLast = nullptr;

    // The bundle index. Like the post index it remembers what it describes:
    // the tag list (length, first and last term, the terms' revision) and the
    // asset list (length, first and last record, its appends and the tag
    // lists' revision).
    struct ListShape
    {
        quint64 revision = 0;
        int length = -1;
        const void* first = nullptr;
        const void* last = nullptr;
        bool operator==(const ListShape& other) const
        {
            return revision == other.revision && length == other.length && first == other.first && last == other.last;
        }
    };
    template <typename T>
    static ListShape shapeOf(const QList<T*>& list, quint64 revision);
    quint64 m_assetsAppended = 0;
    mutable ListShape m_tagNameIndexShape;
    mutable QHash<QString, qint64> m_tagIdByName;
    mutable ListShape m_taggedIndexShape;
    mutable QSet<qint64> m_indexedTags;
    mutable QHash<qint64, QList<AssetClass*>> m_assetsByTag;
};

#endif // DATACLASS_H
