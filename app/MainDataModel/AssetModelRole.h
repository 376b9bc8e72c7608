#ifndef ASSETMODELROLE_H
#define ASSETMODELROLE_H

#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>
#include <Qt>

// The item roles through which the table model and its filters hand out an asset
// and its single values. The numbers are fixed: views, the download connections
// and the controller name them, and some are written back through setData.
enum AssetModelRole
{
    AssetRole = Qt::UserRole, // 256: the AssetClass* of the row
    PostIdRole,               // 257
    MongoIdRole,              // 258
    PreviewIconsRole,         // 259
    QueuedRole,               // 260
    PausedRole,               // 261
    ProgressRole,             // 262
    SpeedRole,                // 263
    OwnedRole,                // 264
    DownloadedRole,           // 265
    // 266: written by the tile editor after it changed the favourite flag, so that
    // the favourites list re-filters the row at once.
    FavoriteRole,
    SubscriptionRole = Qt::UserRole + 16, // 272 (267 to 271 are not assigned)
    PriceTextRole,            // 273
    PriceRole,                // 274
    TitleRole,                // 275
    FileSizeRole,             // 276
    PolycountRole,            // 277
    MeshRole,                 // 278
    DescriptionRole,          // 279
    TagNamesRole,             // 280
    CategoryNamesRole,        // 281
    EditDateRole = Qt::UserRole + 32, // 288 (282 to 287 are not assigned)
    PreviewFilesRole,         // 289
    InProgressRole,           // 290
    FileFullNameRole,         // 291
    TransferRole,             // 292
    DownloadNoteRole,         // 293: why a queued row waits or left the queue ("" when all is well)
};

// PreviewIconsRole and PreviewFilesRole hand out the asset's own lists.
Q_DECLARE_METATYPE(QList<QIcon> *)
Q_DECLARE_METATYPE(QList<QString> *)

#endif // ASSETMODELROLE_H
