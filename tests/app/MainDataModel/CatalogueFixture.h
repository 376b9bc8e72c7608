#ifndef CATALOGUEFIXTURE_H
#define CATALOGUEFIXTURE_H

// Builds small catalogues in the store for the tests of the store, the cache
// file, the table model and the filters, and empties the store between tests
// (it is a process-wide singleton).
#include "AssetClass.h"
#include "DataClass.h"
#include "TermTaxonomyClass.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace fixture
{
inline AssetClass *addAsset(qint64 postId, const QString &title, double price = 10.0,
                            AssetBasic::ModelType type = AssetBasic::MODEL, const QString &mongoId = QString())
{
    DataClass *store = DataClass::getSingleInstance();
    auto *asset = new AssetClass(store);
    asset->setPostId(postId);
    asset->setMongoId(mongoId.isEmpty() ? QStringLiteral("doc%1").arg(postId) : mongoId);
    asset->setPostTitle(title);
    asset->setPrice(price);
    asset->setModelType(qint64(type));
    // An archive whose package is not unpacked: the file checks leave it undownloaded.
    asset->setFileFullName(QStringLiteral("file%1.zip").arg(postId), true);
    store->appendAsset(asset);
    return asset;
}

inline QJsonObject termObject(qint64 termTaxonomyId, qint64 parent, const QString &name, qint64 termId = 0)
{
    return QJsonObject{{"term_id", termId ? termId : termTaxonomyId + 1000},
                       {"term_taxonomy_id", termTaxonomyId},
                       {"parent", parent},
                       {"name", name},
                       {"description", name + " terms"}};
}

// Back to an empty store: no assets, terms, remembered favourites or queue,
// balance 0, no subscription, regular user.
inline void clearStore()
{
    DataClass *store = DataClass::getSingleInstance();
    qDeleteAll(*store->getAssetsList());
    store->getAssetsList()->clear();
    store->resetMongoHashList();
    DataClass::deleteTerms(store->getCategoriesList());
    DataClass::deleteTerms(store->getTagsList());
    store->unwrappDataModel(QJsonDocument(QJsonObject{{"FavoritesList", QJsonArray()}, {"QueedList", QJsonArray()}}));
    const QSignalBlocker blocker(store);
    store->setClientBalance(0.0);
    store->setClientSubscription(false);
    store->setUserType(DataClass::RegularUser);
    store->clearImageList();
}
} // namespace fixture

#endif // CATALOGUEFIXTURE_H
